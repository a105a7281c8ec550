// The 128-byte ID3v1 tag at the end of an MP3 file, the genre names shared
// by ID3v1 and the numbered genres of ID3v2, and the languages of comment and
// lyrics frames.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "audio/FileBlocks.h"
#include "audio/ID3Reader.h"
#include "foundation/CocoaUtil.h"
#include "foundation/textutil.h"

namespace Veltracore {

namespace {

// The index is the genre number: readV1Tags looks up the tag's last byte here and cleanGenre looks
// up the number in parentheses, so 0 is Blues and 17 is Rock. Reordering or inserting entries
// would rename the genres of existing files; the spellings become genre text as they stand. With
// fewer names than GENRE_COUNT the remaining entries would be null pointers, and the code that
// indexes the table checks only the bound.
const wchar_t* const genre_names[GENRE_COUNT] = {L"Blues",
                                                 L"Classic Rock",
                                                 L"Country",
                                                 L"Dance",
                                                 L"Disco",
                                                 L"Funk",
                                                 L"Grunge",
                                                 L"Hip-Hop",
                                                 L"Jazz",
                                                 L"Metal",
                                                 L"New Age",
                                                 L"Oldies",
                                                 L"Other",
                                                 L"Pop",
                                                 L"R&B",
                                                 L"Rap",
                                                 L"Reggae",
                                                 L"Rock",
                                                 L"Techno",
                                                 L"Industrial",
                                                 L"Alternative",
                                                 L"Ska",
                                                 L"Death Metal",
                                                 L"Pranks",
                                                 L"Soundtrack",
                                                 L"Euro-Techno",
                                                 L"Ambient",
                                                 L"Trip-Hop",
                                                 L"Vocal",
                                                 L"Jazz+Funk",
                                                 L"Fusion",
                                                 L"Trance",
                                                 L"Classical",
                                                 L"Instrumental",
                                                 L"Acid",
                                                 L"House",
                                                 L"Game",
                                                 L"Sound Clip",
                                                 L"Gospel",
                                                 L"Noise",
                                                 L"AlternRock",
                                                 L"Bass",
                                                 L"Soul",
                                                 L"Punk",
                                                 L"Space",
                                                 L"Meditative",
                                                 L"Instrumental Pop",
                                                 L"Instrumental Rock",
                                                 L"Ethnic",
                                                 L"Gothic",
                                                 L"Darkwave",
                                                 L"Techno-Industrial",
                                                 L"Electronic",
                                                 L"Pop-Folk",
                                                 L"Eurodance",
                                                 L"Dream",
                                                 L"Southern Rock",
                                                 L"Comedy",
                                                 L"Cult",
                                                 L"Gangsta",
                                                 L"Top 40",
                                                 L"Christian Rap",
                                                 L"Pop/Funk",
                                                 L"Jungle",
                                                 L"Native American",
                                                 L"Cabaret",
                                                 L"New Wave",
                                                 L"Psychadelic",
                                                 L"Rave",
                                                 L"Showtunes",
                                                 L"Trailer",
                                                 L"Lo-Fi",
                                                 L"Tribal",
                                                 L"Acid Punk",
                                                 L"Acid Jazz",
                                                 L"Polka",
                                                 L"Retro",
                                                 L"Musical",
                                                 L"Rock & Roll",
                                                 L"Hard Rock",
                                                 L"Folk",
                                                 L"Folk-Rock",
                                                 L"National Folk",
                                                 L"Swing",
                                                 L"Fast Fusion",
                                                 L"Bebob",
                                                 L"Latin",
                                                 L"Revival",
                                                 L"Celtic",
                                                 L"Bluegrass",
                                                 L"Avantgarde",
                                                 L"Gothic Rock",
                                                 L"Progressive Rock",
                                                 L"Psychedelic Rock",
                                                 L"Symphonic Rock",
                                                 L"Slow Rock",
                                                 L"Big Band",
                                                 L"Chorus",
                                                 L"Easy Listening",
                                                 L"Acoustic",
                                                 L"Humour",
                                                 L"Speech",
                                                 L"Chanson",
                                                 L"Opera",
                                                 L"Chamber Music",
                                                 L"Sonata",
                                                 L"Symphony",
                                                 L"Booty Bass",
                                                 L"Primus",
                                                 L"Porn Groove",
                                                 L"Satire",
                                                 L"Slow Jam",
                                                 L"Club",
                                                 L"Tango",
                                                 L"Samba",
                                                 L"Folklore",
                                                 L"Ballad",
                                                 L"Power Ballad",
                                                 L"Rhythmic Soul",
                                                 L"Freestyle",
                                                 L"Duet",
                                                 L"Punk Rock",
                                                 L"Drum Solo",
                                                 L"A capella",
                                                 L"Euro-House",
                                                 L"Dance Hall",
                                                 L"Goa",
                                                 L"Drum & Bass",
                                                 L"Club-House",
                                                 L"Hardcore",
                                                 L"Terror",
                                                 L"Indie",
                                                 L"BritPop",
                                                 L"Negerpunk",
                                                 L"Polsk Punk",
                                                 L"Beat",
                                                 L"Christian Gangsta Rap",
                                                 L"Heavy Metal",
                                                 L"Black Metal",
                                                 L"Crossover",
                                                 L"Contemporary Christian",
                                                 L"Christian Rock",
                                                 L"Merengue",
                                                 L"Salsa",
                                                 L"Thrash Metal",
                                                 L"Anime",
                                                 L"JPop",
                                                 L"Synthpop"};

// Pairs of three-letter code and display name. The pair of null pointers at the end is the only
// mark of the table's length, so it must stay last.
const Language languages[] = {
    {"afk", L"Afrikaans"},      {"alb", L"Albanian"},   {"ara", L"Arabic"},     {"arm", L"Armenian"},
    {"aze", L"Azeri"},          {"baq", L"Basque"},     {"bel", L"Belarusian"}, {"ben", L"Bengali"},
    {"bul", L"Bulgarian"},      {"bur", L"Burmese"},    {"cat", L"Catalan"},    {"chi", L"Chinese"},
    {"scr", L"Serbo-Croatian"}, {"cze", L"Czech"},      {"dan", L"Danish"},     {"dut", L"Dutch"},
    {"eng", L"English"},        {"est", L"Estonian"},   {"per", L"Farsi"},      {"fin", L"Finnish"},
    {"frm", L"French"},         {"glg", L"Galician"},   {"geo", L"Georgian"},   {"ger", L"German"},
    {"gre", L"Greek"},          {"guj", L"Gujarati"},   {"heb", L"Hebrew"},     {"hin", L"Hindi"},
    {"hun", L"Hungarian"},      {"ice", L"Icelandic"},  {"ind", L"Indonesian"}, {"ita", L"Italian"},
    {"jpn", L"Japanese"},       {"kan", L"Kannada"},    {"kok", L"Konkani"},    {"kor", L"Korean"},
    {"lav", L"Latvian"},        {"lit", L"Lithuanian"}, {"mac", L"Macedonian"}, {"may", L"Malay"},
    {"mal", L"Malayalam"},      {"mao", L"Maori"},      {"mlt", L"Maltese"},    {"mar", L"Marathi"},
    {"mon", L"Mongolian"},      {"nor", L"Norwegian"},  {"pol", L"Polish"},     {"por", L"Portuguese"},
    {"que", L"Quechua"},        {"rum", L"Romanian"},   {"rus", L"Russian"},    {"san", L"Sanskrit"},
    {"slo", L"Slovak"},         {"slv", L"Slovenian"},  {"spn", L"Spanish"},    {"swa", L"Swahili"},
    {"swe", L"Swedish"},        {"syr", L"Syriac"},     {"tam", L"Tamil"},      {"tat", L"Tatar"},
    {"tel", L"Telugu"},         {"tha", L"Thai"},       {"tur", L"Turkish"},    {"ukr", L"Ukrainian"},
    {"urd", L"Urdu"},           {"uzb", L"Uzbek"},      {"vie", L"Vietnamese"}, {"wel", L"Welsh"},
    {"xho", L"Xhosa"},          {"zul", L"Zulu"},       {nullptr, nullptr}};

// Compares against a fixed ASCII set, so the result does not depend on the locale; a no-break
// space (U+00A0) does not count as space.
bool isSpaceChar(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\f' || c == L'\v'; }

// Whether the bytes form valid UTF-8 (no overlong forms, no surrogates).
bool validUTF8(const unsigned char* s, size_t n) {
    // Each pass of the loop starts at the first byte of a character and moves i past the whole
    // character.
    size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        // Bytes below 0x80 are complete characters. Plain ASCII text therefore passes as UTF-8,
        // and so does an empty text, which never enters the loop.
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes three things: how many continuation bytes follow, the smallest code
        // point that needs that length, and the top bits of the code point.
        int extra;
        unsigned min;
        unsigned cp;
        // Two-byte example: for C3 A9 the lead leaves cp = 3, and the continuation byte makes it
        // (3 << 6) | 0x29 = 0xE9, the letter é.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            min = 0x80;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            min = 0x800;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            min = 0x10000;
            cp = c & 0x07;
        } else {
            // What remains is a continuation byte without a lead (0x80 to 0xBF) or a byte from
            // 0xF8 up, and neither can start a character.
            return false;
        }
        for (int k = 1; k <= extra; ++k) {
            // The bounds test must come first, because it keeps s[i + k] from being read beyond n.
            // A character cut off by the end of the text makes the whole text invalid, not just
            // its last character.
            if (i + k >= n || (s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // The bit patterns alone would let some bad values through. C0 AF decodes to 0x2F, which
        // is below the two-byte minimum of 0x80 and so overlong; a lead of F5 to F7 gives values
        // above 0x10FFFF; ED A0 80 gives the surrogate 0xD800.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// An ID3v1 field: the bytes up to the first zero byte, as UTF-8 when they
// are valid UTF-8, otherwise as Latin-1 (the usual content of such tags).
std::wstring v1Field(const unsigned char* bytes, size_t size) {
    // A field that uses its full width has no terminating zero, so the size has to bound the scan
    // as well. Only a zero byte ends the text; padding spaces count as part of it.
    size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    // UTF-8 must be tried first, since any byte sequence can be read as Latin-1 and that branch
    // could never fail over to this one.
    if (validUTF8(bytes, n)) return expand(std::string(reinterpret_cast<const char*>(bytes), n));
    std::wstring out;
    // Latin-1 codes equal the first 256 Unicode code points, so widening each byte is the whole
    // conversion. The bytes are unsigned, so 0xE9 becomes U+00E9 and is not sign-extended.
    for (size_t i = 0; i < n; ++i) out.push_back((wchar_t)bytes[i]);
    return out;
}

}  // namespace

// Hands out the static table itself, which the caller must not free. It has no end marker, so an
// index has to be checked against GENRE_COUNT.
const wchar_t* const* getGenreNames() { return genre_names; }

// Returns the static table without a length; a caller walks it until it meets the entry with null
// pointers.
const Language* getLanguages() { return languages; }

// Turns a genre text that starts with a parenthesised reference into a plain name. "(17)" and
// "(17)Hard" both give "Rock", because a known number wins over the text after it; "(RX)Trance"
// gives "Trance". Text without such a prefix is only trimmed. The result is empty only if the
// input was.
std::wstring cleanGenre(std::wstring text) {
    size_t first = 0, last = text.size();
    while (first < last && isSpaceChar(text[first])) ++first;
    while (last > first && isSpaceChar(text[last - 1])) --last;
    std::wstring trimmed = text.substr(first, last - first);
    // Text of nothing but white space comes back unchanged. The return also guards trimmed[0]
    // below.
    if (trimmed.empty()) return text;
    std::wstring result = trimmed;
    size_t close = trimmed.find(L')');
    // An opening parenthesis that is never closed is treated as part of an ordinary name.
    if (trimmed[0] == L'(' && close != std::wstring::npos) {
        std::wstring inside = trimmed.substr(1, close - 1);
        std::wstring after = trimmed.substr(close + 1);
        // Starting from false for an empty inside keeps "()" from being read as genre 0, Blues.
        bool digits = !inside.empty();
        for (wchar_t c : inside) {
            if (c < L'0' || c > L'9') digits = false;
        }
        if (digits) {
            long number = 0;
            for (wchar_t c : inside) {
                number = number * 10 + (c - L'0');
                // Stops as soon as the value is beyond the table, so a long run of digits cannot
                // overflow the number. The early exit does not alter the outcome, because more
                // digits could only make the value larger.
                if (number > GENRE_COUNT) break;
            }
            // A number outside the table has no name, so the text after the parenthesis is used,
            // which may be empty.
            result = number < GENRE_COUNT ? std::wstring(genre_names[number]) : after;
        } else {
            result = after;
        }
    }
    // When dropping the prefix leaves nothing, as with "(RX)" or an unknown number standing alone,
    // the original text is kept, including any white space around it.
    return result.empty() ? text : result;
}

// Converts all or nothing: each character is passed through removeAccents, and a single one that
// is still outside 0 to 127 makes the whole result empty. The output is thus pure ASCII. An empty
// result can also mean that the input was empty, so a caller that cares has to check that itself.
std::string convertToISO(std::wstring text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        int folded = removeAccents((int)c);
        if (folded < 0 || folded >= 128) return std::string();
        out.push_back((char)folded);
    }
    return out;
}

// Reads the last 128 bytes of the file and copies their fields into the text slots that are still
// empty. The ID3v2 texts must therefore be in place before this runs, or the shorter ID3v1 values
// would occupy their slots. Returns false, with id3v11, genreIndex and the slots not assigned
// here, if the file is too short, the read fails or the marker is absent.
bool ID3Reader::readV1Tags() {
    FileSession session(blocks, path);
    // Keeps the offset below from going negative. A file of exactly 128 bytes passes and is read
    // from offset 0.
    if (fileSize < 128) return false;
    unsigned char tag[128];
    if (!readAt(fileSize - 128, tag, 128)) return false;
    if (memcmp(tag, "TAG", 3) != 0) return false;
    // The comment field covers bytes 97 to 126. Version 1.1 puts a zero in byte 125 and the track
    // number in byte 126, which leaves 28 bytes for the comment. A short zero-padded version 1.0
    // comment also has a zero there and is classed as 1.1 with track 0.
    bool v11 = tag[125] == 0;
    id3v11 = v11 ? 1 : 0;
    // Prints what the tag itself holds, before the slots are filled, so values that lose to ID3v2
    // text are shown too.
    if (printInfo) {
        // Takes offset and width within the tag. The fields lie back to back: 3 + 30 = 33, 33 + 30
        // = 63, 63 + 30 = 93, 93 + 4 = 97. The string returned by squash is a temporary that lives
        // until the printf statement ends, so its c_str() may be passed directly.
        auto field = [&](int offset, int size) { return squash(v1Field(tag + offset, size)); };
        printf("\nID3v1.%d Tags\n", v11 ? 1 : 0);
        printf("Title:   %s\n", field(3, 30).c_str());
        printf("Artist:  %s\n", field(33, 30).c_str());
        printf("Album:   %s\n", field(63, 30).c_str());
        printf("Year:    %s\n", field(93, 4).c_str());
        if (v11) {
            printf("Comment: %s\n", field(97, 28).c_str());
            printf("Track:   %d\n", (int)tag[126]);
        } else {
            printf("Comment: %s\n", field(97, 30).c_str());
        }
        // The genre byte can be as high as 255, so it is checked before indexing; a number without
        // a name prints no line.
        if (tag[127] < GENRE_COUNT) printf("Genre:   %s\n", squash(genre_names[tag[127]]).c_str());
    }
    // Fills a slot's text that the ID3v2 tag left empty.
    auto take = [&](int slot, const std::wstring& value) {
        // A reference, so the assignment below changes the slot's own text.
        std::wstring& target = *slotText(slot);
        if (!target.empty()) return;
        target = value;
        // Marks the slot only if this tag really supplied text; an empty ID3v1 field leaves both
        // the text and the flag as they were.
        if (!target.empty()) fromV1[slot] = true;
    };
    take(SLOT_TITLE, v1Field(tag + 3, 30));
    take(SLOT_ARTIST, v1Field(tag + 33, 30));
    take(SLOT_ALBUM, v1Field(tag + 63, 30));
    take(SLOT_YEAR, v1Field(tag + 93, 4));
    take(SLOT_COMMENTS, v1Field(tag + 97, 28));
    // Track 0 in the last comment byte is no track: it is the zero padding
    // of a version 1.0 comment.
    if (v11 && tag[126] != 0) take(SLOT_TRACK, std::to_wstring((int)tag[126]));
    // The raw byte is stored whether or not it has a name and whether or not the genre slot
    // already holds ID3v2 text, so it must be checked against GENRE_COUNT before it is used as an
    // index.
    genreIndex = tag[127];
    if (tag[127] < GENRE_COUNT) take(SLOT_GENRE, genre_names[tag[127]]);
    // True means that a tag was found, even if every slot was already filled and nothing was taken
    // from it.
    return true;
}

}  // namespace Veltracore
