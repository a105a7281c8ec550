/*
 * Converts blocks of text between UTF-8, UTF-16 and UTF-32, one code point at a time. readUTF16 or
 * readUTF8 takes a character from the source, admit vets those from UTF-32 and UTF-8, and putUTF8
 * or the converter itself writes it. A converter stops at the first character it cannot read or
 * has no room for, and moves both start pointers past exactly what was converted. Nothing is kept
 * between calls, so a caller can add input or room and continue from those pointers.
 */
#include "foundation/ConvertUTF.h"

namespace {

// The high and low ranges touch (DBFF, DC00), which lets isSurrogate test both with one pair of
// bounds.
constexpr UTF32 kHighSurrogateStart = 0xD800;
constexpr UTF32 kHighSurrogateEnd = 0xDBFF;
constexpr UTF32 kLowSurrogateStart = 0xDC00;
constexpr UTF32 kLowSurrogateEnd = 0xDFFF;

bool isSurrogate(UTF32 ch) { return ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd; }
bool isHigh(UTF32 ch) { return ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd; }
bool isLow(UTF32 ch) { return ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd; }

// Expects a checked high and low surrogate. Each gives ten bits: D83D and DE00 give 0xF400 + 0x200
// + 0x10000 = 0x1F600.
UTF32 combine(UTF32 high, UTF32 low) {
    return ((high - kHighSurrogateStart) << 10) + (low - kLowSurrogateStart) + 0x10000;
}

// Must agree with the bytes putUTF8 writes, because converters use it to check the room. A
// surrogate counts as 3 bytes.
int utf8Length(UTF32 ch) {
    if (ch < 0x80) return 1;
    if (ch < 0x800) return 2;
    if (ch < 0x10000) return 3;
    return 4;
}

// Writes ch (at most U+10FFFF) as UTF-8; the caller has checked the room.
UTF8* putUTF8(UTF8* out, UTF32 ch) {
    // The lead byte's high bits state the length and each following byte carries six bits: U+20AC
    // takes the three-byte case and becomes E2 82 AC.
    switch (utf8Length(ch)) {
        case 1:
            *out++ = static_cast<UTF8>(ch);
            break;
        case 2:
            *out++ = static_cast<UTF8>(0xC0 | (ch >> 6));
            *out++ = static_cast<UTF8>(0x80 | (ch & 0x3F));
            break;
        case 3:
            *out++ = static_cast<UTF8>(0xE0 | (ch >> 12));
            *out++ = static_cast<UTF8>(0x80 | ((ch >> 6) & 0x3F));
            *out++ = static_cast<UTF8>(0x80 | (ch & 0x3F));
            break;
        default:
            *out++ = static_cast<UTF8>(0xF0 | (ch >> 18));
            *out++ = static_cast<UTF8>(0x80 | ((ch >> 12) & 0x3F));
            *out++ = static_cast<UTF8>(0x80 | ((ch >> 6) & 0x3F));
            *out++ = static_cast<UTF8>(0x80 | (ch & 0x3F));
            break;
    }
    return out;
}

// Reads one UTF-16 character at *src; returns the result code for it.
// On success *src is advanced and ch holds the character (a lone surrogate
// in lenient mode).
ConversionResult readUTF16(const UTF16** src, const UTF16* end, ConversionFlags flags, UTF32& ch) {
    // Works on a copy, so *src still points at the character when an error is returned. The caller
    // must make sure that at least one unit is left.
    const UTF16* s = *src;
    ch = *s++;
    if (isHigh(ch)) {
        // A high surrogate at the end of the input may have its partner in the next block, so this
        // is reported as exhausted in lenient mode too.
        if (s >= end) return sourceExhausted;
        UTF32 ch2 = *s;
        if (isLow(ch2)) {
            ch = combine(ch, ch2);
            ++s;
        } else if (flags == strictConversion) {
            // In lenient mode the high surrogate is instead returned alone, and the unit after it
            // stays in the source for the next read.
            return sourceIllegal;
        }
    } else if (isLow(ch) && flags == strictConversion) {
        return sourceIllegal;
    }
    *src = s;
    return conversionOK;
}

// Reads one UTF-8 sequence at *src and decodes it.
ConversionResult readUTF8(const UTF8** src, const UTF8* end, UTF32& ch) {
    const UTF8* s = *src;
    int extra = trailingBytesForUTF8(*s);
    // Comes before the legality check so that no byte beyond end is read. With only E2 82 left,
    // extra is 2 and two bytes remain, so the sequence is incomplete.
    if (extra >= end - s) return sourceExhausted;
    if (!isLegalUTF8(s, extra + 1)) return sourceIllegal;
    // Indexed by the number of trailing bytes, which is at most 3 here because isLegalUTF8 refuses
    // longer sequences. The mask strips the length bits from the lead.
    static const UTF8 leadMask[4] = {0x7F, 0x1F, 0x0F, 0x07};
    ch = *s++ & leadMask[extra];
    for (int i = 0; i < extra; ++i) ch = (ch << 6) | (*s++ & 0x3F);
    *src = s;
    return conversionOK;
}

// Checks a code point taken from UTF-32 or decoded UTF-8 for use as output.
// Returns false in strict mode for a surrogate or an out-of-range value; in
// lenient mode such values become U+FFFD.
bool admit(UTF32& ch, ConversionFlags flags) {
    // ch is changed in place, so callers must measure the output length after this call, not
    // before.
    if (isSurrogate(ch) || ch > UNI_MAX_LEGAL_UTF32) {
        if (flags == strictConversion) return false;
        ch = UNI_REPLACEMENT_CHAR;
    }
    return true;
}

}  // namespace

// Looks at the lead's range only and does not judge it: a continuation byte such as 0x80 gives 0,
// and F8 and up give 4 or 5. isLegalUTF8 turns those down.
int trailingBytesForUTF8(UTF8 lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

// The caller must have length readable bytes at source. Lengths of 5 and 6, which
// trailingBytesForUTF8 can lead to, are refused at once.
Boolean isLegalUTF8(const UTF8* source, int length) {
    if (length < 1 || length > 4) return false;
    // The third and fourth bytes have the same range under any lead, so they are checked first and
    // apart from the second.
    for (int i = length - 1; i >= 2; --i)
        if (source[i] < 0x80 || source[i] > 0xBF) return false;
    UTF8 lead = source[0];
    if (length >= 2) {
        UTF8 second = source[1];
        // The shared upper limit; the cases below add the lower limit or a tighter upper one for
        // the lead.
        if (second > 0xBF) return false;
        switch (lead) {
            case 0xE0:
                if (second < 0xA0) return false;
                break;  // overlong
            case 0xED:
                if (second > 0x9F) return false;
                break;  // surrogates
            case 0xF0:
                if (second < 0x90) return false;
                break;  // overlong
            case 0xF4:
                if (second > 0x8F) return false;
                break;  // above U+10FFFF
            default:
                if (second < 0x80) return false;
                break;
        }
    }
    // Refuses continuation bytes as leads, and C0 and C1, whose sequences would be overlong: C1 81
    // would spell the ASCII letter "A".
    if (lead >= 0x80 && lead < 0xC2) return false;
    if (lead > 0xF4) return false;
    // The length passed in must be the one the lead announces; "A" followed by a continuation byte
    // fails here for length 2.
    return trailingBytesForUTF8(lead) + 1 == length;
}

Boolean isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd) {
    // Null and empty ranges are refused before the lead byte is read.
    if (!source || source >= sourceEnd) return false;
    int length = trailingBytesForUTF8(*source) + 1;
    // Prevents isLegalUTF8 from reading beyond sourceEnd when the sequence is cut off.
    if (length > sourceEnd - source) return false;
    return isLegalUTF8(source, length);
}

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source;
        // ch is a copy, so a lenient replacement leaves the caller's source text unchanged.
        if (!admit(ch, flags)) {
            result = sourceIllegal;
            break;
        }
        int units = ch > UNI_MAX_BMP ? 2 : 1;
        // Room for the whole character is checked before anything is written, so the target never
        // ends in half a surrogate pair.
        if (targetEnd - target < units) {
            result = targetExhausted;
            break;
        }
        if (units == 1) {
            *target++ = static_cast<UTF16>(ch);
        } else {
            // Leaves 20 bits, ten for each half: U+1F600 becomes 0xF600, which splits into D83D
            // and DE00.
            ch -= 0x10000;
            *target++ = static_cast<UTF16>((ch >> 10) + kHighSurrogateStart);
            *target++ = static_cast<UTF16>((ch & 0x3FF) + kLowSurrogateStart);
        }
        // Moves on only after the character is written; a stop above leaves source at the
        // character that caused it.
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        // readUTF16 moves source before the room is known, so this is needed to give the character
        // back when the target is full.
        const UTF16* before = source;
        UTF32 ch;
        result = readUTF16(&source, sourceEnd, flags, ch);
        // No step back is needed: readUTF16 leaves source alone when it fails.
        if (result != conversionOK) break;
        if (target >= targetEnd) {
            source = before;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        const UTF16* before = source;
        UTF32 ch;
        result = readUTF16(&source, sourceEnd, flags, ch);
        if (result != conversionOK) break;
        // In lenient mode ch may be a lone surrogate, which is then written as three bytes: D800
        // becomes ED A0 80.
        if (targetEnd - target < utf8Length(ch)) {
            source = before;
            result = targetExhausted;
            break;
        }
        target = putUTF8(target, ch);
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF32* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd) {
        UTF32 ch = *source;
        if (!admit(ch, flags)) {
            result = sourceIllegal;
            break;
        }
        // Measured on the admitted value: in lenient mode an out-of-range source value needs the 3
        // bytes of U+FFFD.
        if (targetEnd - target < utf8Length(ch)) {
            result = targetExhausted;
            break;
        }
        target = putUTF8(target, ch);
        ++source;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd) {
        const UTF8* before = source;
        UTF32 ch;
        result = readUTF8(&source, sourceEnd, ch);
        // A sequence cut off by the end of the block stops here with source at its lead byte, so
        // the caller can put those bytes in front of the next block.
        if (result != conversionOK) break;
        if (!admit(ch, flags)) {
            source = before;
            result = sourceIllegal;
            break;
        }
        int units = ch > UNI_MAX_BMP ? 2 : 1;
        // One UTF-8 sequence can need two units. If only one is free, the whole sequence is given
        // back and nothing is written.
        if (targetEnd - target < units) {
            source = before;
            result = targetExhausted;
            break;
        }
        if (units == 1) {
            *target++ = static_cast<UTF16>(ch);
        } else {
            ch -= 0x10000;
            *target++ = static_cast<UTF16>((ch >> 10) + kHighSurrogateStart);
            *target++ = static_cast<UTF16>((ch & 0x3FF) + kLowSurrogateStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags) {
    ConversionResult result = conversionOK;
    const UTF8* source = *sourceStart;
    UTF32* target = *targetStart;
    while (source < sourceEnd) {
        const UTF8* before = source;
        UTF32 ch;
        // Malformed bytes stop the conversion in lenient mode too, since readUTF8 takes no flags;
        // it never substitutes U+FFFD for them.
        result = readUTF8(&source, sourceEnd, ch);
        if (result != conversionOK) break;
        if (!admit(ch, flags)) {
            source = before;
            result = sourceIllegal;
            break;
        }
        // One free slot is enough, as a UTF-32 unit holds any character. A full target is noticed
        // only while source remains, so an exact fit returns conversionOK.
        if (target >= targetEnd) {
            source = before;
            result = targetExhausted;
            break;
        }
        *target++ = ch;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}
