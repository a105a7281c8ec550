/*
 * Reads an audio file's tags into memory in the constructor and then answers getters and setters
 * from there. For an ID3v2 tag, readV2Tags loads the whole body, parseFrames walks it frame by
 * frame, and parseFrame hands each known frame to the parser for its kind and records where the
 * frame lay. A slot number ties everything together: it indexes the id tables, the frame
 * positions, the read-only marks and the dirty marks. The setters here change only memory and mark
 * the slot dirty.
 */
#include "audio/ID3Reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <unordered_set>

#include "audio/FileBlocks.h"
#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "foundation/paths.h"

// When false, the constructor skips the ID3v2 and ID3v1 tags of files that are not WAV.
bool readTags = true;
bool printInfo = false;
bool use23Tags = true;
bool createNewV2Header = true;
bool scanVBR = false;
// Makes parseFrame report comments and lyrics frames whose text is empty.
bool id3cleanup = false;
// Makes parseFrame report the frames that hold the engine's own data; there it only prints.
bool id3cleanup_removevc = false;

namespace Veltracore {

// Indexed by slot, so the order must agree with the slot constants, and FRAME_TAG_OLD must keep
// the matching three-letter id at the same index.
const char* const FRAME_TAG[ID3_SLOTS] = {"TIT2", "TPE1", "TALB", "TCON", "TCOM", "TEXT", "TPE2",
                                          "TPE3", "TPUB", "COMM", "USLT", "TYER", "TRCK", "TLEN",
                                          "TXXX", "TXXX", "APIC", "TPOS", "POPM", "TXXX", "TXXX"};
const char* const FRAME_TAG_OLD[ID3_SLOTS] = {"TT2", "TP1", "TAL", "TCO", "TCM", "TXT", "TP2",
                                              "TP3", "TPB", "COM", "ULT", "TYE", "TRK", "TLE",
                                              "TXX", "TXX", "PIC", "TPA", "POP", "TXX", "TXX"};
const int maxUnicodeId = 10;

// Besides naming known frames, this list helps to judge sizes: parseFrames looks for one of these
// ids behind a frame to see whether it read the frame's length correctly.
const char* const ALL_TAGS[] = {
    "CHAP", "CTOC", "AENC", "APIC", "ASPI", "COMM", "COMR", "ENCR", "EQU2", "ETCO", "GEOB", "GRID", "LINK", "MCDI",
    "MLLT", "OWNE", "PRIV", "PCNT", "POPM", "POSS", "RBUF", "RVA2", "RVRB", "SEEK", "SIGN", "SYLT", "SYTC", "TALB",
    "TBPM", "TCOM", "TCON", "TCOP", "TDEN", "TDLY", "TDOR", "TDRC", "TDRL", "TDTG", "TENC", "TEXT", "TFLT", "TIPL",
    "TIT1", "TIT2", "TIT3", "TKEY", "TLAN", "TLEN", "TMCL", "TMED", "TMOO", "TOAL", "TOFN", "TOLY", "TOPE", "TOWN",
    "TPE1", "TPE2", "TPE3", "TPE4", "TPOS", "TPRO", "TPUB", "TRCK", "TRSN", "TRSO", "TSOA", "TSOP", "TSOT", "TSRC",
    "TSSE", "TSST", "TXXX", "UFID", "USER", "USLT", "WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB",
    "WXXX", "EQUA", "IPLS", "RVAD", "TDAT", "TIME", "TORY", "TSIZ", "TYER", "BUF",  "CNT",  "COM",  "CRA",  "CRM",
    "ETC",  "EQU",  "GEO",  "IPL",  "LNK",  "MCI",  "MLL",  "PIC",  "POP",  "REV",  "RVA",  "SLT",  "STC",  "TAL",
    "TBP",  "TCM",  "TCO",  "TCR",  "TDA",  "TDY",  "TEN",  "TFT",  "TIM",  "TKE",  "TLA",  "TLE",  "TMT",  "TOA",
    "TOF",  "TOL",  "TOR",  "TOT",  "TP1",  "TP2",  "TP3",  "TP4",  "TPA",  "TPB",  "TRC",  "TRD",  "TRK",  "TSI",
    "TSS",  "TT1",  "TT2",  "TT3",  "TXT",  "TXX",  "TYE",  "UFI",  "ULT",  "WAF",  "WAR",  "WAS",  "WCM",  "WCP",
    "WPB",  "WXX",  "XSOP", "TCMP", "XDOR"};
const int ALL_TAGS_COUNT = (int)(sizeof(ALL_TAGS) / sizeof(ALL_TAGS[0]));

bool isValid(const std::string& id) {
    // Filled once, on first use; the initialisation of a function-local
    // static is safe when readers start on several threads at once.
    static const std::unordered_set<std::string> allTags(ALL_TAGS, ALL_TAGS + ALL_TAGS_COUNT);
    std::string key = id;
    // A three-letter id padded to four bytes with a zero is looked up by its three letters, so
    // "TT2" plus a zero byte is found.
    if (key.size() == 4 && key[3] == '\0') key.resize(3);
    return allTags.count(key) != 0;
}

namespace {

// ISO-8859-1 codes equal the first 256 Unicode code points, so each byte is widened as it is. The
// text ends at the first zero byte or after n bytes.
std::wstring latin1(const unsigned char* bytes, unsigned n) {
    std::wstring out;
    out.reserve(n);
    for (unsigned i = 0; i < n && bytes[i] != 0; ++i) out.push_back((wchar_t)bytes[i]);
    return out;
}

std::wstring utf8(const unsigned char* bytes, unsigned n) {
    unsigned end = 0;
    while (end < n && bytes[end] != 0) ++end;
    // The input need not end in a zero byte, so it is copied into a string that supplies the
    // terminator.
    std::string text(reinterpret_cast<const char*>(bytes), end);
    return expandUTF8(text.c_str());
}

// UTF-16 units of the bytes in the given order, up to the first zero unit.
std::wstring utf16(const unsigned char* bytes, unsigned n, bool bigEndian) {
    std::vector<short> units;
    units.reserve(n / 2 + 1);
    // The bound drops an odd last byte instead of reading past the end.
    for (unsigned i = 0; i + 1 < n; i += 2) {
        unsigned short u = bigEndian ? bytes::be16(bytes + i) : bytes::le16(bytes + i);
        if (u == 0) break;
        units.push_back((short)u);
    }
    // expand16 receives only a pointer, so this zero unit tells it where the text ends.
    units.push_back(0);
    return expand16(units.data());
}

// Position of the terminator of a string that starts at `start`: the first
// zero byte for the one-byte encodings, the first zero unit (at an even
// distance from the start) for the UTF-16 ones; n when there is none.
unsigned findTerminator(const unsigned char* bytes, unsigned start, unsigned n, int encoding) {
    if (encoding == 1 || encoding == 2) {
        // Steps of two keep zero bytes of neighbouring characters from looking like a terminator:
        // in the little-endian bytes 41 00 00 01, the two middle zeros belong to different units.
        for (unsigned i = start; i + 1 < n; i += 2) {
            if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
        }
        return n;
    }
    for (unsigned i = start; i < n; ++i) {
        if (bytes[i] == 0) return i;
    }
    return n;
}

// Keeps zero bytes inside the range, unlike the text decoders above; frame ids and the engine's
// data strings depend on that.
std::string narrow(const unsigned char* bytes, unsigned n) {
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// The slot of each store field.
constexpr int SLOT_OF_FIELD[kTextFieldCount] = {
    SLOT_TITLE,     SLOT_ARTIST,    SLOT_ALBUM,    SLOT_GENRE,  SLOT_COMPOSER, SLOT_LYRICIST, SLOT_ORCHESTRA,
    SLOT_CONDUCTOR, SLOT_PUBLISHER, SLOT_COMMENTS, SLOT_LYRICS, SLOT_YEAR,     SLOT_TRACK,    SLOT_PART_OF_SET};
// The store field of each slot's text; -1 where the slot keeps no field of
// the store (the length text, data, picture and popularimeter slots).
constexpr std::array<int, ID3_SLOTS> FIELD_OF_SLOT = [] {
    std::array<int, ID3_SLOTS> fields{};
    fields.fill(-1);
    // The reverse table is derived at compile time, so the two directions cannot disagree.
    for (int field = 0; field < kTextFieldCount; ++field) fields[SLOT_OF_FIELD[field]] = field;
    return fields;
}();
// What the diagnostic output calls each text slot's value.
constexpr const char* TEXT_LABEL[ID3_SLOTS] = {"Title:\t%s\n",
                                               "Artist:\t%s\n",
                                               "Album:\t%s\n",
                                               "Genre:\t%s\n",
                                               "Composer:\t%s\n",
                                               "Lyricist:\t%s\n",
                                               "Orchestra:\t%s\n",
                                               "Conductor:\t%s\n",
                                               "Publisher:\t%s\n",
                                               nullptr,
                                               nullptr,
                                               "Year:\t%s\n",
                                               "Track:\t%s\n",
                                               "Length:\t%s ms\n",
                                               nullptr,
                                               nullptr,
                                               nullptr,
                                               "Part of set:\t%s\n",
                                               nullptr,
                                               nullptr,
                                               nullptr};

// The order must match the gains and gainLabels arrays in parseAnalysisOrFingerprintFrame, which
// share its index.
const char* const GAIN_NAMES[4] = {"replaygain_track_gain", "replaygain_track_peak", "replaygain_album_gain",
                                   "replaygain_album_peak"};

}  // namespace

// ---- construction ------------------------------------------------------------

ID3Reader::ID3Reader(std::wstring p, bool forWriting) : TagFieldWriter(1), path(std::move(p)) {
    for (int i = 0; i < ID3_SLOTS; ++i) {
        // -1 means that no frame has been located for the slot.
        frameStart[i] = -1;
        frameLast[i] = -1;
        frameReadonly[i] = false;
        dirty[i] = false;
    }
    // The file stays open while the tags are read, and is closed at the end.
    FileSession session(blocks, path);
    // A file that cannot be opened still yields a usable object, with no text and all frame
    // positions at -1.
    if (blocks == nullptr) return;
    const uint64_t size = blocks->fileSize();
    // Offsets inside the reader are 32 bits wide, so a larger file is treated as if it ended after
    // 4294967295 bytes.
    fileSize = size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
    try {
        if (isWav()) {
            readWavTags();
        } else {
            if (readTags) hasID3v2 = readV2Tags();
            if (!forWriting) readMP3Frames();
            if (readTags) hasID3v1 = readV1Tags();
        }
        // A length text of 999 or less gives way to lengthMillis, and so does one that is no
        // number, which _wtoi turns into 0. "240" is replaced, "215000" stays.
        if (lengthText.empty() || _wtoi(lengthText.c_str()) <= 999) lengthText = std::to_wstring(lengthMillis);
    } catch (...) {
        // An exception ends the reading but not the construction: whatever was parsed before it
        // stays in the object.
        log(0, path.c_str());
        logcrash(L"ID3Reader");
    }
}

ID3Reader::~ID3Reader() = default;

ID3Reader* getID3Decoder(std::wstring path, bool forWriting) { return new ID3Reader(std::move(path), forWriting); }

// Judged by the name alone, not by the content. The length tests let a path that is nothing but
// the extension count as WAV too.
bool ID3Reader::isWav() const {
    const size_t n = path.size();
    return (n > 3 && hasSuffix(path, L".wav")) || (n > 4 && hasSuffix(path, L".wave"));
}

// Works only while a session holds the file open; otherwise blocks is null and the read fails.
bool ID3Reader::readAt(uint64_t offset, unsigned char* buffer, unsigned n) {
    return blocks != nullptr && blocks->read(offset, buffer, n);
}

// ---- getters -------------------------------------------------------------------

int ID3Reader::getSeconds() {
    // Rounds down, so 2999 milliseconds give 2 seconds. The length text is used only when
    // lengthMillis is not positive.
    if (lengthMillis > 0) return lengthMillis / 1000;
    return _wtoi(lengthText.c_str()) / 1000;
}

// The caller owns the returned copy and must free it with delete[]. Without a picture the result
// is null and mimeType is left unchanged.
unsigned char* ID3Reader::getImage(int* length, std::string& mimeType) {
    if (length != nullptr) *length = picture.length();
    if (picture.data() == nullptr || picture.length() <= 0) return nullptr;
    mimeType = pictureMime;
    unsigned char* copy = new unsigned char[picture.length()];
    memcpy(copy, picture.data(), picture.length());
    return copy;
}

bool ID3Reader::hasImage() { return picture.held(); }

// An index out of range gives the same -1 as a slot without a frame, so callers need not check it
// first.
int ID3Reader::getFrameStart(int slot) const { return slot >= 0 && slot < ID3_SLOTS ? frameStart[slot] : -1; }
int ID3Reader::getFrameLast(int slot) const { return slot >= 0 && slot < ID3_SLOTS ? frameLast[slot] : -1; }
bool ID3Reader::isFrameReadonly(int slot) const { return slot >= 0 && slot < ID3_SLOTS && frameReadonly[slot]; }
bool ID3Reader::isDirty(int slot) const { return slot >= 0 && slot < ID3_SLOTS && dirty[slot]; }

bool ID3Reader::isFromV1(int slot) const { return slot >= 0 && slot < ID3_SLOTS && fromV1[slot]; }

// Finds the string that holds a slot's text: the length has a member of its own, the other texts
// live in the store. Null means that the slot has no text, which setValue and parseText both test
// for.
std::wstring* ID3Reader::slotText(int slot) {
    if (slot < 0 || slot >= ID3_SLOTS) return nullptr;
    if (slot == SLOT_LENGTH) return &lengthText;
    return FIELD_OF_SLOT[slot] >= 0 ? &store.text[FIELD_OF_SLOT[slot]] : nullptr;
}

// The lookup changes nothing and the result is const again, so one implementation can serve both
// versions.
const std::wstring* ID3Reader::slotText(int slot) const { return const_cast<ID3Reader*>(this)->slotText(slot); }

std::wstring ID3Reader::getValue(int slot) const {
    const std::wstring* text = slotText(slot);
    return text != nullptr ? *text : std::wstring();
}

bool ID3Reader::setText(TagField field, std::wstring value) {
    setValue(std::move(value), SLOT_OF_FIELD[field]);
    return true;
}

bool ID3Reader::setValue(std::wstring text, int slot) {
    // The popularimeter is refused because it consists of several values rather than one text, and
    // a frame marked read-only in the file keeps its value.
    if (slot < 0 || slot == SLOT_POPM || slot > SLOT_AUID || frameReadonly[slot]) return false;
    if (slot == SLOT_GENRE) {
        // Reset first, so that a genre outside the list leaves -1 instead of the index of the
        // previous genre. The comparison ignores letter case.
        genreIndex = -1;
        const wchar_t* const* names = getGenreNames();
        for (int i = 0; i < GENRE_COUNT; ++i) {
            if (wcsicmp(names[i], text.c_str()) == 0) {
                genreIndex = i;
                break;
            }
        }
    } else if (slot == SLOT_COMMENTS) {
        // Comments and lyrics frames carry a three-letter language code. One read from the file is
        // kept, and only a missing one is filled in.
        if (commentsLanguage.empty()) commentsLanguage = "eng";
    } else if (slot == SLOT_LYRICS) {
        if (lyricsLanguage.empty()) lyricsLanguage = "eng";
    }
    // The data and picture slots hold no text: only their mark is set.
    if (std::wstring* field = slotText(slot)) *field = std::move(text);
    dirty[slot] = true;
    return true;
}

void ID3Reader::setFrameInfo(int slot, int flags, int start, int size) {
    if (slot < 0 || slot >= ID3_SLOTS) return;
    frameStart[slot] = start;
    // The last position is inclusive and size counts the bytes after the frame header: start 10, a
    // header of 10 and size 5 give 24.
    frameLast[slot] = start + frameHeaderSize + size - 1;
    frameReadonly[slot] = (flags & 0x2000) != 0;
}

// A null pointer skips that value. The result is true whether or not a popularimeter frame was
// read.
bool ID3Reader::getPOPM(std::string* email, unsigned char* rating, int* counter) const {
    if (email != nullptr) *email = popmEmail;
    if (rating != nullptr) *rating = popmRating;
    if (counter != nullptr) *counter = playCounter;
    return true;
}

// ---- size fields -----------------------------------------------------------------

unsigned ID3Reader::readSize(const unsigned char* b, unsigned pos, bool& synchsafe, int headerSize) {
    // A synchsafe size uses seven bits of each byte: 00 00 02 01 is 2 * 128 + 1 = 257, but 513
    // when read as a plain number. A set top bit cannot occur in a synchsafe size, so the flag is
    // cleared for the caller to see and the bytes are read as plain.
    if (synchsafe) {
        if (((b[pos] | b[pos + 1] | b[pos + 2] | b[pos + 3]) & 0x80) == 0) {
            return ((unsigned)b[pos] << 21) | ((unsigned)b[pos + 1] << 14) | ((unsigned)b[pos + 2] << 7) |
                   (unsigned)b[pos + 3];
        }
        synchsafe = false;
    }
    // The six-byte frame header of version 2.2 has a size field of three bytes, the ten-byte
    // header one of four.
    return headerSize == 10 ? bytes::be32(b + pos) : bytes::be24(b + pos);
}

// Counterpart of readSize that returns the position just after the field, so the caller can go on
// writing there. A synchsafe field holds 28 bits, so its value must not exceed 268435455. With the
// six-byte header the synchsafe argument has no effect.
unsigned ID3Reader::writeSize(unsigned char* b, unsigned pos, bool synchsafe, int headerSize, unsigned value) {
    if (headerSize == 10) {
        if (synchsafe) {
            b[pos] = (unsigned char)((value >> 21) & 0x7F);
            b[pos + 1] = (unsigned char)((value >> 14) & 0x7F);
            b[pos + 2] = (unsigned char)((value >> 7) & 0x7F);
            b[pos + 3] = (unsigned char)(value & 0x7F);
        } else {
            bytes::putBE32(b + pos, value);
        }
        return pos + 4;
    }
    bytes::putBE24(b + pos, value);
    return pos + 3;
}

// ---- the ID3v2 tag ---------------------------------------------------------------

bool ID3Reader::readV2Tags() {
    unsigned char header[10];
    if (!readAt(tagOffset, header, 10)) return false;
    if (memcmp(header, "ID3", 3) != 0) return false;
    int version = header[3];
    if (version > 4) return false;
    // Refuses a header that sets any of the low five flag bits; in version 2.4 the highest of
    // these announces a footer.
    if ((header[5] & 0x1F) != 0) return false;
    bool synchsafe = true;
    // The tag header has a four-byte size in every version, so 10 is passed even for 2.2. The size
    // does not include the header itself.
    unsigned size = readSize(header, 6, synchsafe, 10);
    if (printInfo) {
        printf("\nID3v2.%d Tags\n", version);
        printf("Header size: %d bytes\n", (int)size);
    }
    if (size == 0) return false;
    // The body: a tag that claims more bytes than the file holds is read
    // over the bytes that are there, and keeps the frames found in them.
    uint64_t available = (uint64_t)fileSize > (uint64_t)tagOffset + 10 ? (uint64_t)fileSize - tagOffset - 10 : 0;
    if (available == 0) return false;
    // With the tag at offset 0, a file of 100 bytes and a claimed size of 500, 90 bytes are read.
    if (size > available) size = (unsigned)available;

    // Version, id table and header size must be set before parseFrames runs, since it and the
    // parsers below it choose the frame layout by them.
    majorVersion = version;
    if (version <= 2) {
        frameIds = FRAME_TAG_OLD;
        frameHeaderSize = 6;
    } else {
        frameIds = FRAME_TAG;
        frameHeaderSize = 10;
    }
    std::vector<unsigned char> body(size, 0);
    if (!readAt((uint64_t)tagOffset + 10, body.data(), size)) {
        // Puts the layout back, so that a failed read does not leave the reader describing a tag
        // it never parsed.
        majorVersion = 0;
        frameIds = FRAME_TAG;
        frameHeaderSize = 10;
        return false;
    }
    tagSize = size;
    // The offset in the body at which the walk stopped; what lies between it and tagSize was not
    // taken as frames, such as padding or a frame that is cut off.
    parseEnd = parseFrames(body.data(), size);
    return true;
}

// Returns the offset at which the walk ended: at padding, at a frame that runs past the body, or
// where no room is left for a header and at least one byte. Every turn that does not stop advances
// by at least one header, so the loop ends on any input.
unsigned ID3Reader::parseFrames(const unsigned char* body, unsigned size) {
    const unsigned hs = (unsigned)frameHeaderSize;
    const unsigned idLength = hs == 10 ? 4 : 3;
    unsigned position = 0;
    while ((uint64_t)position + hs < size) {
        std::string id = narrow(body + position, idLength);
        if (!isValid(id)) {
            if (printInfo && body[position] != 0) {
                log(0, path.c_str());
                log(0, ("  - invalid id3v2 tag: " + std::string(id.c_str())).c_str());
            }
            // An unknown id alone does not end the walk, because its size still leads to the next
            // frame. Four zero bytes are the padding behind the last frame and do end it.
            if (position + 4 <= size && body[position] == 0 && body[position + 1] == 0 && body[position + 2] == 0 &&
                body[position + 3] == 0)
                break;
        }
        unsigned sizePosition = position + idLength;
        bool synchsafe = majorVersion == 4;
        unsigned frameSize = readSize(body, sizePosition, synchsafe, (int)hs);
        // parseFrame reads the first payload byte and works with size - 1, so an empty frame must
        // not reach it.
        if (frameSize == 0) {
            position += hs;
            continue;
        }
        // A damaged size can be close to 4294967295. The sum is made in 64 bits so that it cannot
        // wrap round and pass this check.
        if ((uint64_t)position + hs + frameSize > size) break;
        if (majorVersion == 4) {
            if (!synchsafe) {
                // Remembers where the size field stands, counted from the start of the tag body,
                // not of the file.
                malformedSizes.push_back(sizePosition);
            } else {
                uint64_t next = (uint64_t)position + hs + frameSize;
                // A plain size can look synchsafe by chance: 00 00 01 10 is 144 as synchsafe and
                // 272 as plain. When no known id follows at the synchsafe distance but one does at
                // the plain distance, the plain size is taken. If neither leads to a known id, as
                // before padding, the synchsafe reading stands.
                if (next + 4 <= size && !isValid(narrow(body + next, 4))) {
                    bool plain = false;
                    unsigned plainSize = readSize(body, sizePosition, plain, (int)hs);
                    uint64_t plainNext = (uint64_t)position + hs + plainSize;
                    // This bound also shows that the frame with the plain size fits into the body,
                    // so the check above need not be repeated.
                    if (plainNext + 4 <= size && isValid(narrow(body + plainNext, 4))) {
                        malformedSizes.push_back(sizePosition);
                        frameSize = plainSize;
                    }
                }
            }
        }
        // Only the ten-byte header has flags, in its last two bytes.
        int flags = hs == 10 ? bytes::be16(body + position + 8) : 0;
        int slot = -1;
        for (int i = 0; i < ID3_SLOTS; ++i) {
            // The first match wins, so a TXXX frame arrives with the lowest of its four slots.
            // parseFrame finds the real one from the frame's description.
            if (id == frameIds[i]) {
                slot = i;
                break;
            }
        }
        if (slot >= 0) {
            parseFrame(body, position + hs, frameSize, slot, flags);
        } else if (printInfo) {
            printf("%s [size=%d]\t", id.c_str(), (int)frameSize);
            for (unsigned i = 0; i < frameSize; ++i) {
                unsigned char c = body[position + hs + i];
                putchar(c >= 32 && c < 127 ? c : '.');
            }
            putchar('\n');
        }
        position += hs + frameSize;
    }
    return position;
}

// The position is that of the payload, just behind the frame header. False means that the frame
// gave no value, and then the slot keeps the position and flags of an earlier frame.
bool ID3Reader::parseFrame(const unsigned char* body, unsigned position, unsigned size, int slot, int flags) {
    const unsigned char* frame = body + position;
    // The first payload byte names the text encoding, 0 to 3; any other value is treated as 0,
    // ISO-8859-1.
    int encoding = frame[0] <= 3 ? frame[0] : 0;
    // A popularimeter frame has no encoding byte but starts with its e-mail text, so its parser
    // gets the whole payload.
    if (slot == SLOT_POPM) encoding = 0;
    const unsigned char* rest = frame + 1;
    unsigned n = size - 1;
    bool ok = false;
    switch (slot) {
        case SLOT_COMMENTS:
        case SLOT_LYRICS:
            ok = parseCommentsOrLyrics(rest, n, encoding, slot);
            if (ok && id3cleanup && slotText(slot)->empty())
                cleanupReport(slot == SLOT_COMMENTS ? "Empty comments frame" : "Empty lyrics frame",
                              (int)position - frameHeaderSize);
            break;
        case SLOT_ANALYSIS:
        case SLOT_FINGERPRINT:
        case SLOT_EXT_ANALYSIS:
        case SLOT_AUID: {
            int real = parseAnalysisOrFingerprintFrame(rest, n, encoding);
            // -2 is a frame that could not be decoded. -1 is one that belongs to no slot, such as
            // a gain value: it counts as handled, but no position is recorded.
            if (real == -2) return false;
            slot = real;
            ok = true;
            if (id3cleanup_removevc && slot >= 0) {
                const char* message = slot == SLOT_ANALYSIS       ? "Veltracore Analysis data is stored"
                                      : slot == SLOT_FINGERPRINT  ? "Veltracore Fingerprint data is stored"
                                      : slot == SLOT_EXT_ANALYSIS ? "Orvanta Data is stored"
                                                                  : "Orvanta AUID is stored";
                cleanupReport(message, (int)position - frameHeaderSize);
            }
            break;
        }
        case SLOT_PICTURE:
            ok = parsePicture(rest, n, encoding);
            break;
        case SLOT_POPM:
            ok = parsePopularimeter(frame, size);
            break;
        default:
            if (slot > SLOT_AUID) {
                log(0, "Unsupported id3 tag");
                return false;
            }
            ok = parseText(rest, n, encoding, slot);
            break;
    }
    if (!ok || slot < 0 || slot > SLOT_AUID) return ok;
    // Counted from the start of the tag, whose header takes ten bytes. In version 2.3 the first
    // payload is at body position 10, so its frame starts at 10 - 10 + 10 = 10.
    frameStart[slot] = (int32_t)(position - (unsigned)frameHeaderSize + 10);
    frameLast[slot] = frameStart[slot] + frameHeaderSize + (int32_t)size - 1;
    frameReadonly[slot] = (flags & 0x2000) != 0;
    // In tags up to version 2.3, text in another encoding than ISO-8859-1 marks its slot dirty
    // when use23Tags is set, so isDirty can be true before any setter was called.
    if (encoding > 0 && use23Tags && majorVersion <= 3) dirty[slot] = true;
    return true;
}

// The encodings are 0 for ISO-8859-1, 1 for UTF-16 with a byte order mark, 2 for big-endian UTF-16
// without one and 3 for UTF-8. UTF-16 text with an odd number of bytes is logged and gives an
// empty string.
std::wstring ID3Reader::toString(const unsigned char* bytes, unsigned n, int encoding) {
    if (n == 0) return std::wstring();
    switch (encoding) {
        case 1: {
            if (n % 2 != 0) {
                decodingError(L"Error decoding ID3 tag (invalid encoding)");
                return std::wstring();
            }
            if (bytes[0] == 0xFF && bytes[1] == 0xFE) return utf16(bytes + 2, n - 2, false);
            if (bytes[0] == 0xFE && bytes[1] == 0xFF) return utf16(bytes + 2, n - 2, true);
            // Without a mark the order is guessed from the first character: 00 41 is taken as
            // big-endian, 41 00 as little-endian. If neither byte is zero, little-endian is
            // assumed and the missing mark is logged. n is even and not zero here, so both bytes
            // exist.
            if (bytes[0] == 0) return utf16(bytes, n, true);
            if (bytes[1] != 0) decodingError(L"Error decoding ID3 tag (Missing BOM)");
            return utf16(bytes, n, false);
        }
        case 2:
            if (n % 2 != 0) {
                decodingError(L"Error decoding ID3 tag (invalid encoding)");
                return std::wstring();
            }
            return utf16(bytes, n, true);
        case 3:
            return utf8(bytes, n);
        default:
            return latin1(bytes, n);
    }
}

void ID3Reader::decodingError(const wchar_t* message) {
    log(-1, path.c_str());
    log(0, message);
}

// Prints a numbered heading with the path only when the path differs from that of the previous
// report. The counter and last path are shared by all readers, so the lock covers both them and
// the output.
void ID3Reader::cleanupReport(const char* message, int start) {
    static std::mutex reportLock;
    static int reports = 0;
    static std::wstring lastPath;
    std::lock_guard<std::mutex> hold(reportLock);
    if (lastPath != path) {
        lastPath = path;
        printf("%d. %s\n", ++reports, squash(path).c_str());
    }
    // The first frame of a tag starts at body offset 0, so its report carries no position.
    if (start >= 1)
        printf("    %s @%d\n", message, start);
    else
        printf("    %s\n", message);
}

bool ID3Reader::parseText(const unsigned char* bytes, unsigned n, int encoding, int slot) {
    std::wstring* field = TEXT_LABEL[slot] != nullptr ? slotText(slot) : nullptr;
    // The first text that is not empty wins. Later frames return false, so the recorded position
    // stays with the frame that the text came from.
    if (field == nullptr || !field->empty()) return false;
    *field = toString(bytes, n, encoding);
    if (printInfo) printf(TEXT_LABEL[slot], squash(*field).c_str());
    // Cleaned only after printing, so the diagnostic output shows the genre as the file has it.
    if (slot == SLOT_GENRE) *field = cleanGenre(*field);
    return true;
}

bool ID3Reader::parseCommentsOrLyrics(const unsigned char* bytes, unsigned n, int encoding, int slot) {
    if (n < 3) return false;
    std::string language;
    std::wstring description;
    unsigned valueStart;
    // The normal layout is a three-byte language, a description, its terminator and the text. A
    // language code cannot begin with a zero byte, so in that case the text is taken to start
    // right after it.
    if (bytes[0] != 0) {
        language = narrow(bytes, 3);
        unsigned end = findTerminator(bytes, 3, n, encoding);
        description = toString(bytes + 3, end - 3, encoding);
        valueStart = end + ((encoding == 1 || encoding == 2) ? 2 : 1);
    } else {
        language = "eng";
        valueStart = 1;
    }
    // For "eng", a zero byte and "Hi", the terminator is at 3 and the text at 4, with n = 6.
    // Without a terminator findTerminator returns n, so valueStart lies beyond n and the frame is
    // refused.
    if (valueStart > n) return false;
    std::wstring& field = *slotText(slot);
    // Tested before anything is stored, so that language and description stay those of the frame
    // whose text was kept.
    if (!field.empty()) return false;
    field = toString(bytes + valueStart, n - valueStart, encoding);
    const bool isComments = slot == SLOT_COMMENTS;
    (isComments ? commentsLanguage : lyricsLanguage) = language;
    (isComments ? commentsDescription : lyricsDescription) = description;
    if (printInfo) printf(isComments ? "Comments:\t%s\n" : "Lyrics:\t%s\n", squash(field).c_str());
    return true;
}

bool ID3Reader::parsePicture(const unsigned char* bytes, unsigned n, int encoding) {
    std::string mime;
    unsigned typePosition;
    if (majorVersion <= 2) {
        // Version 2.2 names the image format with three letters.
        if (n < 4) return false;
        mime = narrow(bytes, 3);
        typePosition = 3;
    } else {
        // The MIME type is one-byte text whatever the frame's encoding says, hence the search with
        // encoding 0.
        unsigned end = findTerminator(bytes, 0, n, 0);
        if (end >= n) return false;
        mime = narrow(bytes, end);
        typePosition = end + 1;
    }
    // This marker means that the frame holds a link instead of image bytes.
    if (mime == "-->") return false;
    // Gives short names the usual form, so "PNG" becomes "image/PNG".
    if (mime.compare(0, 6, "image/") != 0) mime = "image/" + mime;
    if (typePosition >= n) return false;
    int type = bytes[typePosition];
    // The lowest picture type wins, and the first among equals: a held type 3 is replaced by type
    // 0 but not by 3 or 4.
    if (picture.data() != nullptr && pictureType <= type) return false;
    unsigned descriptionStart = typePosition + 1;
    unsigned end = findTerminator(bytes, descriptionStart, n, encoding);
    unsigned dataStart = end + ((encoding == 1 || encoding == 2) ? 2 : 1);
    // Refuses a missing terminator as well as an empty image. The members change only below this
    // point, so a refused frame leaves the held picture intact.
    if (dataStart >= n) return false;
    pictureMime = mime;
    pictureType = type;
    pictureDescription = toString(bytes + descriptionStart, end - descriptionStart, encoding);
    picture.copy(bytes + dataStart, n - dataStart);
    if (printInfo) printf("Image:\t %s, %d bytes\n", pictureMime.c_str(), (int)picture.length());
    return true;
}

bool ID3Reader::parsePopularimeter(const unsigned char* bytes, unsigned n) {
    // The first frame wins. A play_count text frame sets the same mark, so it also shuts out a
    // popularimeter frame that follows it.
    if (popmHeld) return false;
    unsigned end = findTerminator(bytes, 0, n, 0);
    if (end + 1 >= n) return false;
    popmEmail = narrow(bytes, end);
    popmRating = bytes[end + 1];
    // The rating is at end + 1 and the counter starts at end + 2, so a counter of four bytes needs
    // n >= end + 6. A longer counter gives its low four bytes: with end = 3 and n = 10, bytes 6 to
    // 9 are read. A missing or shorter one counts as 0.
    if (n >= end + 6) {
        const unsigned char* c = bytes + n - 4;
        playCounter = (int32_t)bytes::be32(c);
    } else {
        playCounter = 0;
    }
    popmHeld = true;
    if (printInfo) {
        printf("Rating:\t %d\n", (int)popmRating);
        printf("Play Count:\t %d\n", (int)playCounter);
    }
    return true;
}

// Tells the TXXX frames apart by their description and stores the value. Returns the slot, -1 when
// the frame belongs to no slot, or -2 when it cannot be decoded.
int ID3Reader::parseAnalysisOrFingerprintFrame(const unsigned char* bytes, unsigned n, int encoding) {
    // The frame's description and value, decoded once: ISO-8859-1 and UTF-8
    // frames as their bytes, UTF-16 ones converted to UTF-8. The engine's
    // data strings are kept as stored, description and value joined by one
    // zero byte.
    std::string description, value, stored;
    if (encoding == 0 || encoding == 3) {
        const unsigned end = findTerminator(bytes, 0, n, 0);
        description = narrow(bytes, end);
        if (end < n) value = narrow(bytes + end + 1, n - end - 1);
        stored = narrow(bytes, n);
    } else {
        std::wstring wideDescription, wideValue;
        if (!parseTXX(bytes, n, encoding, wideDescription, wideValue)) return -2;
        description = squash(wideDescription);
        value = squash(wideValue);
        // The zero must be added as a character; as a string literal it would count as empty and
        // the two parts would run together.
        stored = description + '\0' + value;
    }
    // The value up to its first zero byte, for the diagnostic output.
    const std::string shown = value.c_str();
    if (description == VCDATA || description == VCFP) {
        const bool isAnalysis = description == VCDATA;
        (isAnalysis ? store.analysis : store.fingerprint)
            .copy(reinterpret_cast<const unsigned char*>(stored.data()), stored.size());
        if (printInfo) printf("%s:\t%s\n", isAnalysis ? VCDATA : VCFP, shown.c_str());
        return isAnalysis ? SLOT_ANALYSIS : SLOT_FINGERPRINT;
    }
    if (description == OrxDATA || description == OrxAUID) {
        // Only the value is kept here, whereas the two kinds above keep description and value
        // together.
        const bool isAnalysis = description == OrxDATA;
        (isAnalysis ? store.extAnalysis : store.extAUID) = value;
        if (printInfo) printf(isAnalysis ? "orxdata:\t%s\n" : "auid:\t%s\n", value.c_str());
        return isAnalysis ? SLOT_EXT_ANALYSIS : SLOT_AUID;
    }
    if (description == "play_count") {
        // Replaces a count read earlier from a popularimeter frame, since popmHeld is not tested
        // here. Text that is no number gives 0.
        playCounter = atoi(value.c_str());
        popmHeld = true;
        if (printInfo) printf("Play count:\t%d\n", (int)playCounter);
        return -1;
    }
    double* const gains[4] = {&store.trackGain, &store.trackPeak, &store.albumGain, &store.albumPeak};
    static const char* const gainLabels[4] = {"Track gain:\t%f\n", "Track peak:\t%f\n", "Album gain:\t%f\n",
                                              "Album peak:\t%f\n"};
    // strtod stops at the first character that does not belong to the number, so "-6.50 dB" gives
    // -6.5.
    for (int i = 0; i < 4; ++i) {
        if (description == GAIN_NAMES[i]) {
            *gains[i] = strtod(value.c_str(), nullptr);
            if (printInfo) printf(gainLabels[i], *gains[i]);
            return -1;
        }
    }
    return -1;
}

// Splits a TXXX payload into description and value at the first terminator. False means a
// malformed frame, and the description may already be set by then.
bool ID3Reader::parseTXX(const unsigned char* bytes, unsigned n, int encoding, std::wstring& description,
                         std::wstring& value) {
    if (n == 0) return false;
    if (encoding == 0 || encoding == 3) {
        unsigned end = findTerminator(bytes, 0, n, 0);
        if (end >= n) {
            decodingError(L"Error decoding ID3 tag (missing null)");
            return false;
        }
        description = toString(bytes, end, encoding);
        value = toString(bytes + end + 1, n - end - 1, encoding);
        return true;
    }
    if (n % 2 != 0) {
        decodingError(L"Error decoding ID3 tag (invalid encoding)");
        return false;
    }
    // These defaults describe encoding 2, big-endian without a mark; only encoding 1 can change
    // them.
    bool bigEndian = true;
    unsigned start = 0;
    bool hasMark = false;
    if (encoding == 1) {
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            bigEndian = false;
            start = 2;
            hasMark = true;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            start = 2;
            hasMark = true;
        } else if (bytes[0] != 0) {
            bigEndian = false;
            if (bytes[1] != 0) decodingError(L"Error decoding ID3 tag (Missing BOM)");
        }
    }
    // A zero unit looks the same in both byte orders, so encoding 2 serves here just to ask for a
    // search by units.
    unsigned end = findTerminator(bytes, start, n, 2);
    if (end >= n) {
        decodingError(L"Error decoding ID3 tag (missing null)");
        return false;
    }
    description = utf16(bytes + start, end - start, bigEndian);
    unsigned valueStart = end + 2;
    if (hasMark) {
        // The value must repeat the mark of the description, which is then skipped. In FF FE 41 00
        // 00 00 FF FE 42 00 the terminator is at 4, the second mark at 6 and the value "B" at 8.
        if (valueStart + 2 > n || bytes[valueStart] != bytes[0] || bytes[valueStart + 1] != bytes[1]) {
            decodingError(L"Error decoding ID3 tag (mismatched BOM)");
            return false;
        }
        valueStart += 2;
    }
    value = utf16(bytes + valueStart, n - valueStart, bigEndian);
    return true;
}

}  // namespace Veltracore
