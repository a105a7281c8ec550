#pragma once
// Conversions between the Unicode encoding forms UTF-8, UTF-16 and UTF-32.
//
// Each routine converts the text between *sourceStart and sourceEnd into the
// buffer between *targetStart and targetEnd, advances both start pointers past
// what it consumed and produced, and returns one of the result codes below.
// Output already produced stays in the target when the routine stops early.
//
// Flags: strictConversion reports unpaired surrogates and out-of-range values
// as sourceIllegal; lenientConversion replaces them (UTF-32 input and decoded
// UTF-8) with U+FFFD or copies them unchanged (unpaired UTF-16 surrogates).
// A malformed UTF-8 sequence is sourceIllegal in either mode, and a sequence
// cut off by the end of the source is sourceExhausted.

#include <cstdint>

typedef uint32_t UTF32;
typedef uint16_t UTF16;
typedef uint8_t UTF8;
typedef bool Boolean;

enum ConversionResult { conversionOK = 0, sourceExhausted = 1, targetExhausted = 2, sourceIllegal = 3 };

enum ConversionFlags { strictConversion = 0, lenientConversion = 1 };

constexpr UTF32 UNI_REPLACEMENT_CHAR = 0x0000FFFD;
constexpr UTF32 UNI_MAX_BMP = 0x0000FFFF;
constexpr UTF32 UNI_MAX_UTF16 = 0x0010FFFF;
constexpr UTF32 UNI_MAX_LEGAL_UTF32 = 0x0010FFFF;

ConversionResult ConvertUTF32toUTF16(const UTF32** sourceStart, const UTF32* sourceEnd, UTF16** targetStart,
                                     UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF32(const UTF16** sourceStart, const UTF16* sourceEnd, UTF32** targetStart,
                                     UTF32* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF32toUTF8(const UTF32** sourceStart, const UTF32* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags);
ConversionResult ConvertUTF8toUTF32(const UTF8** sourceStart, const UTF8* sourceEnd, UTF32** targetStart,
                                    UTF32* targetEnd, ConversionFlags flags);

// True when the UTF-8 sequence at source (its length given by the lead byte)
// is well formed and lies entirely before sourceEnd.
Boolean isLegalUTF8Sequence(const UTF8* source, const UTF8* sourceEnd);

// True when the `length` bytes at source form one well-formed UTF-8
// sequence (length 1 to 4).
Boolean isLegalUTF8(const UTF8* source, int length);

// Number of bytes that follow a lead byte in its sequence (0 to 5; 4 and 5
// are the obsolete long forms, which are never legal).
int trailingBytesForUTF8(UTF8 lead);
