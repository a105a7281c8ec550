// Writing of ID3v2 tags: the frame writers and their sizes, rebuilding an
// old tag or making a new one, saving in place or through a replacement
// file, the engine's data frames, the popularimeter and the pictures.
#include "audio/ID3Writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "audio/ID3Reader.h"
#include "audio/SafeFile.h"
#include "foundation/bytes.h"
#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"
#include "platform/WriteAll.h"

namespace Veltracore {

namespace {

// Turns the values held by the reader into ID3 frames and puts them into the file. Setters change
// a value and mark its slot dirty. A save opens the file, lets buildTag copy clean frames and
// write dirty ones anew, and then either overwrites a tag of equal size or assembles a replacement
// file. getFrameSize and writeFrame must agree on each frame's layout, because the first sizes the
// buffer that the second fills. Only after the file itself has been changed does afterSave move
// the frame positions to the new tag and clear the marks.
bool hasWide(const std::wstring& text) {
    for (wchar_t c : text) {
        if ((unsigned)c >= 128) return true;
    }
    return false;
}

std::vector<unsigned short> utf16(const std::wstring& text) {
    // The converted array belongs to the pointer and is copied up to its zero unit, so the
    // vector's size is the count that getLength uses and write puts out.
    std::unique_ptr<unsigned short[]> units(convert32to16(text));
    int n = strlen16(units.get());
    return std::vector<unsigned short>(units.get(), units.get() + n);
}

// The language field of a comments or lyrics frame: three bytes.
std::string language3(const std::string& held) {
    if (held.empty()) return "eng";
    // Cut or padded so that writeFrame can take exactly three bytes: "de" becomes "de ".
    std::string l = held.substr(0, 3);
    while (l.size() < 3) l += ' ';
    return l;
}

// The image format of a version 2.2 picture frame: three letters, taken
// from the MIME type ("image/jpeg" and "image/jpg" give JPG).
std::string imageFormat22(const std::string& mime) {
    std::string subtype = mime.compare(0, 6, "image/") == 0 ? mime.substr(6) : mime;
    for (char& c : subtype) {
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    }
    // Must come before the cut to three letters, which would turn JPEG into JPE.
    if (subtype == "JPEG") subtype = "JPG";
    subtype.resize(3, ' ');
    return subtype;
}

// True for slots whose frame is just an encoding byte and one text; the others have layouts of
// their own.
bool isTextSlot(int slot) {
    return (slot >= SLOT_TITLE && slot <= SLOT_PUBLISHER) || slot == SLOT_YEAR || slot == SLOT_TRACK ||
           slot == SLOT_LENGTH || slot == SLOT_PART_OF_SET;
}

}  // namespace

// ---- text encoder ----------------------------------------------------------------

TextEncoder::TextEncoder(const std::wstring& text, const ID3Reader* reader) {
    // Encoding 3 is UTF-8, which a 2.4 tag gets whatever the text. Other versions take 0 (one byte
    // per character) for plain ASCII and 1 (UTF-16 with a byte order mark) as soon as one
    // character is 128 or above.
    if (reader != nullptr && reader->allowUTF8()) {
        encoding = 3;
    } else {
        encoding = hasWide(text) ? 1 : 0;
    }
}

// Widens the encoding for a further text of the same frame, since a frame has one encoding byte
// for its description and its text. Call it before getLength and write, or the first string would
// be measured in another encoding than the second.
void TextEncoder::add(const std::wstring& text) {
    if (encoding == 0 && hasWide(text)) encoding = 1;
}

// Gives exactly the bytes that write puts out. "Abc" with terminator takes 4 bytes in encoding 0
// and 10 in encoding 1: mark 2, units 6, terminator 2.
unsigned TextEncoder::getLength(const std::wstring& text, bool terminated) const {
    switch (encoding) {
        case 0:
            return (unsigned)text.size() + (terminated ? 1 : 0);
        case 1:
            return 2 + 2 * (unsigned)utf16(text).size() + (terminated ? 2 : 0);
        case 3:
            return (unsigned)squash(text).size() + (terminated ? 1 : 0);
        default:
            throw std::runtime_error("Unexpected encoding");
    }
}

// Advances the position past what it wrote and checks no bounds; the caller must have made room
// for getLength bytes.
void TextEncoder::write(const std::wstring& text, bool terminated, unsigned char* buffer, unsigned& position) const {
    switch (encoding) {
        case 0:
            for (wchar_t c : text) buffer[position++] = (unsigned char)(c & 0xFF);
            if (terminated) buffer[position++] = 0;
            break;
        case 1:
            // The bytes FF FE announce little-endian units, which putLE16 then writes. Each string
            // of a frame gets its own mark.
            buffer[position++] = 0xFF;
            buffer[position++] = 0xFE;
            for (unsigned short u : utf16(text)) {
                bytes::putLE16(buffer + position, u);
                position += 2;
            }
            if (terminated) {
                buffer[position++] = 0;
                buffer[position++] = 0;
            }
            break;
        case 3: {
            std::string bytes = squash(text);
            memcpy(buffer + position, bytes.data(), bytes.size());
            position += (unsigned)bytes.size();
            if (terminated) buffer[position++] = 0;
            break;
        }
        default:
            throw std::runtime_error("Unexpected case");
    }
}

// ---- setters ---------------------------------------------------------------------------

bool ID3Reader::setAnalysis(unsigned char* data, int length) {
    // Removing what is already absent must not mark the slot, or a save would count a change where
    // there is none. Removing held data does mark it; its frame then has size 0 and drops out when
    // the tag is rebuilt.
    if (data == nullptr && store.analysis.data() == nullptr) return true;
    store.analysis.take(data, length);
    dirty[SLOT_ANALYSIS] = true;
    return true;
}

bool ID3Reader::setFingerprint(unsigned char* data, int length) {
    if (data == nullptr && store.fingerprint.data() == nullptr) return true;
    store.fingerprint.take(data, length);
    dirty[SLOT_FINGERPRINT] = true;
    return true;
}

bool ID3Reader::setExtAnalysis(std::string text) {
    // An equal text leaves the slot clean, so its old frame is copied unchanged on the next save.
    if (strcmp(text.c_str(), store.extAnalysis.c_str()) != 0) {
        store.extAnalysis = text;
        dirty[SLOT_EXT_ANALYSIS] = true;
    }
    return true;
}

bool ID3Reader::setExtAUID(std::string text) {
    if (!auids_are_equal(store.extAUID, text)) {
        store.extAUID = text;
        dirty[SLOT_AUID] = true;
    }
    return true;
}

// The three values share one frame, so setting one of them marks the whole slot, and the values
// not given are written again as they are held.
bool ID3Reader::setPOPM(std::string* email, unsigned char* rating, int* counter) {
    if (email != nullptr) {
        popmEmail = *email;
        dirty[SLOT_POPM] = true;
    }
    if (rating != nullptr) {
        popmRating = *rating;
        dirty[SLOT_POPM] = true;
    }
    if (counter != nullptr) {
        playCounter = *counter;
        dirty[SLOT_POPM] = true;
    }
    return true;
}

bool ID3Reader::setImage(std::wstring imagePath) {
    size_t n = imagePath.size();
    // A name needs at least one character besides a four-character extension; ".jpg" alone is
    // refused.
    if (n <= 4) return false;
    std::string mime;
    if (endsWithIgnoreCase(imagePath.c_str(), L".jpg")) {
        mime = "image/jpg";
    } else if (endsWithIgnoreCase(imagePath.c_str(), L".jpeg")) {
        mime = "image/jpeg";
    } else if (endsWithIgnoreCase(imagePath.c_str(), L".gif")) {
        mime = "image/gif";
    } else if (endsWithIgnoreCase(imagePath.c_str(), L".png")) {
        mime = "image/png";
    } else if (endsWithIgnoreCase(imagePath.c_str(), L".bmp")) {
        mime = "image/bmp";
    } else {
        return false;
    }
    std::unique_ptr<unsigned char[]> bytes;
    int length = 0;
    // Checked before the picture is touched: an unreadable or empty file leaves the old one in
    // place and the slot clean.
    if (!readWholeFile(imagePath.c_str(), bytes, length) || length <= 0) return false;
    // Ownership of the buffer passes from the pointer to the picture here.
    picture.take(bytes.release(), length);
    return pictureSet(std::move(mime));
}

bool ID3Reader::setImageBytes(unsigned char* bytes, int length, std::string mime) {
    if (bytes == nullptr || mime.empty() || length < 0) return false;
    picture.copy(bytes, (size_t)length);
    return pictureSet(std::move(mime));
}

// Call this once the new bytes are held. The type and description belonged to the previous
// picture, so they are reset rather than carried over.
bool ID3Reader::pictureSet(std::string mime) {
    pictureMime = std::move(mime);
    pictureType = 0;
    pictureDescription.clear();
    dirty[SLOT_PICTURE] = true;
    return true;
}

// Leaves the slot dirty without bytes. getFrameSize then gives 0 and writeFrame writes nothing,
// which is how buildTag drops the old picture frame.
bool ID3Reader::clearAllImages() {
    picture.take(nullptr, 0);
    pictureType = 0;
    pictureMime.clear();
    pictureDescription.clear();
    dirty[SLOT_PICTURE] = true;
    return true;
}

std::string ID3Reader::getImageTypeFromBytes(const unsigned char*) { return std::string(); }

// ---- frames ------------------------------------------------------------------------------

// The text a slot's frame carries. A length of no milliseconds (the audio
// was not scanned) is no length and is not written.
std::wstring ID3Reader::writtenValue(int slot) const {
    std::wstring value = getValue(slot);
    if (slot == SLOT_LENGTH && _wtoi(value.c_str()) <= 0) return std::wstring();
    return value;
}

// Year, track, length and part of set are written in ISO-8859-1 when they
// are plain ASCII, as numbers are; other characters get a Unicode encoding
// that matches the encoding byte.
TextEncoder ID3Reader::encoderFor(int slot, const std::wstring& value) const {
    TextEncoder encoder(value, this);
    // In a 2.4 tag the constructor chose encoding 3 even for digits; this takes it back to 0. The
    // year "1999" then makes a frame of 10 + 1 + 4 = 15 bytes.
    if (slot > maxUnicodeId && !hasWide(value)) encoder.encoding = 0;
    return encoder;
}

// buildTag adds up these sizes to make room. A result may exceed what writeFrame writes, and the
// surplus stays as zero padding, but a smaller one could leave a frame without space.
unsigned ID3Reader::getFrameSize(int slot) {
    const unsigned hs = (unsigned)frameHeaderSize;
    if (isTextSlot(slot)) {
        std::wstring value = writtenValue(slot);
        if (value.empty()) return hs + 1;
        TextEncoder encoder = encoderFor(slot, value);
        // The added 1 is the encoding byte: "Abc" with a 10-byte header and encoding 0 gives 10 +
        // 3 + 1 = 14.
        return hs + encoder.getLength(value, false) + 1;
    }
    switch (slot) {
        case SLOT_COMMENTS:
        case SLOT_LYRICS: {
            bool isComments = slot == SLOT_COMMENTS;
            const std::wstring& text = store.text[isComments ? kTextComments : kTextLyrics];
            const std::wstring& description = isComments ? commentsDescription : lyricsDescription;
            TextEncoder encoder(description, this);
            // The text may need a wider encoding than the description, so it is added before
            // either is measured.
            encoder.add(text);
            if (text.empty()) return hs + 4 + encoder.getLength(description, true);
            // The 3 is the language and the 1 the encoding byte; only the description carries a
            // terminator, as it separates the two strings.
            return hs + 3 + encoder.getLength(description, true) + encoder.getLength(text, false) + 1;
        }
        case SLOT_PICTURE: {
            if (picture.data() == nullptr || picture.length() <= 0) return 0;
            TextEncoder encoder(pictureDescription, this);
            // Version 2.2 names the format with three letters, without a terminator.
            unsigned format = hs == 6 ? 2u : (unsigned)pictureMime.size();
            // The 3 stands for the encoding byte, the MIME terminator and the type byte. Version
            // 2.2 has no terminator, so its three letters count as 2 above: 2 + 3 equals 1 + 3 +
            // 1.
            return hs + format + encoder.getLength(pictureDescription, true) + (unsigned)picture.length() + 3;
        }
        case SLOT_ANALYSIS:
            return store.analysis.data() != nullptr && store.analysis.length() > 0 ? hs + store.analysis.length() + 1
                                                                                   : 0;
        case SLOT_FINGERPRINT:
            return store.fingerprint.data() != nullptr && store.fingerprint.length() > 0
                       ? hs + store.fingerprint.length() + 1
                       : 0;
        case SLOT_EXT_ANALYSIS:
            // Two more bytes: the encoding byte and the zero between description and value.
            return store.extAnalysis.empty() ? 0 : hs + (unsigned)(strlen(OrxDATA) + store.extAnalysis.size()) + 2;
        case SLOT_AUID:
            return store.extAUID.empty() ? 0 : hs + (unsigned)(strlen(OrxAUID) + store.extAUID.size()) + 2;
        case SLOT_POPM:
            if (popmEmail.empty() && popmRating == 0 && playCounter == 0) return 0;
            // The 6 is the zero after the address, the rating byte and the four bytes of the
            // counter.
            return hs + (unsigned)popmEmail.size() + 6;
        default:
            return 0;
    }
}

// Builds the body first, then writes identifier, size and body in one go. A frame is written whole
// or not at all, and callers tell the difference by whether the returned position moved.
unsigned ID3Reader::writeFrame(unsigned char* buffer, unsigned capacity, unsigned position, int slot) {
    if (slot < 0 || slot >= ID3_SLOTS) return position;
    const unsigned hs = (unsigned)frameHeaderSize;
    // The body, built first so that its size is known.
    std::vector<unsigned char> body;
    auto put = [&body](const void* bytes, size_t n) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        body.insert(body.end(), p, p + n);
    };
    auto putEncoded = [&body](const TextEncoder& encoder, const std::wstring& text, bool terminated) {
        unsigned at = (unsigned)body.size();
        // The body grows by the measured length first, since the encoder writes straight into it.
        body.resize(at + encoder.getLength(text, terminated));
        encoder.write(text, terminated, body.data(), at);
    };
    if (isTextSlot(slot)) {
        std::wstring value = writtenValue(slot);
        // An identifier that isValid does not know is left out too, although getFrameSize has
        // counted the slot.
        if (value.empty() || !isValid(frameIds[slot])) return position;
        TextEncoder encoder = encoderFor(slot, value);
        body.push_back((unsigned char)encoder.encoding);
        putEncoded(encoder, value, false);
    } else if (slot == SLOT_COMMENTS || slot == SLOT_LYRICS) {
        bool isComments = slot == SLOT_COMMENTS;
        const std::wstring& text = store.text[isComments ? kTextComments : kTextLyrics];
        const std::wstring& description = isComments ? commentsDescription : lyricsDescription;
        if (text.empty()) return position;
        TextEncoder encoder(description, this);
        encoder.add(text);
        body.push_back((unsigned char)encoder.encoding);
        std::string language = language3(isComments ? commentsLanguage : lyricsLanguage);
        put(language.data(), 3);
        putEncoded(encoder, description, true);
        putEncoded(encoder, text, false);
    } else if (slot == SLOT_PICTURE) {
        if (picture.data() == nullptr || picture.length() <= 0) return position;
        TextEncoder encoder(pictureDescription, this);
        body.push_back((unsigned char)encoder.encoding);
        if (hs == 6) {
            // The temporary string lives until the end of this statement, so its bytes are still
            // there while put copies them.
            put(imageFormat22(pictureMime).data(), 3);
        } else {
            put(pictureMime.data(), pictureMime.size());
            body.push_back(0);
        }
        // A type of -1 means none was read and is written as 0.
        body.push_back((unsigned char)(pictureType < 0 ? 0 : pictureType));
        putEncoded(encoder, pictureDescription, true);
        put(picture.data(), (size_t)picture.length());
    } else if (slot == SLOT_ANALYSIS || slot == SLOT_FINGERPRINT) {
        const TagBytes& data = slot == SLOT_ANALYSIS ? store.analysis : store.fingerprint;
        const unsigned char* bytes = data.data();
        int length = data.length();
        if (bytes == nullptr || length <= 0) return position;
        // The held data already begins with its description and zero byte, so only the encoding
        // byte goes in front. The two slots below hold the bare value and get the description
        // added.
        body.push_back(0);
        put(bytes, (size_t)length);
    } else if (slot == SLOT_EXT_ANALYSIS || slot == SLOT_AUID) {
        const std::string& text = slot == SLOT_EXT_ANALYSIS ? store.extAnalysis : store.extAUID;
        const char* description = slot == SLOT_EXT_ANALYSIS ? OrxDATA : OrxAUID;
        if (text.empty()) return position;
        body.push_back(0);
        put(description, strlen(description));
        body.push_back(0);
        put(text.data(), text.size());
    } else if (slot == SLOT_POPM) {
        if (popmEmail.empty() && popmRating == 0 && playCounter == 0) return position;
        put(popmEmail.data(), popmEmail.size());
        body.push_back(0);
        body.push_back(popmRating);
        unsigned char counter[4];
        bytes::putBE32(counter, (uint32_t)playCounter);
        put(counter, 4);
    } else {
        return position;
    }
    uint64_t total = (uint64_t)hs + body.size();
    // The position is compared first so that the subtraction cannot wrap. With capacity 120 and
    // position 100, a frame of 20 bytes still fits and one of 21 does not.
    if (position > capacity || total > capacity - position) return position;
    const unsigned idLength = hs == 10 ? 4 : 3;
    memcpy(buffer + position, frameIds[slot], idLength);
    // The size field counts the body without the header, and is synchsafe only in version 2.4.
    unsigned p = writeSize(buffer, position + idLength, majorVersion == 4, frameHeaderSize, (unsigned)body.size());
    // A 10-byte header ends with two flag bytes, written as zero, so a rewritten frame does not
    // keep its old flags. The 6-byte header of version 2.2 has none.
    if (hs == 10) {
        buffer[p++] = 0;
        buffer[p++] = 0;
    }
    memcpy(buffer + p, body.data(), body.size());
    return p + (unsigned)body.size();
}

// ---- ID3v1 record ---------------------------------------------------------------------

void ID3Reader::buildV1Record(unsigned char* record) const {
    // Zeroing first pads the short fields. A text that convertToISO cannot fold comes back empty,
    // so its field stays all zero.
    memset(record, 0, 128);
    memcpy(record, "TAG", 3);
    auto field = [record](const std::wstring& text, int offset, size_t length) {
        std::string bytes = convertToISO(text);
        memcpy(record + offset, bytes.data(), bytes.size() < length ? bytes.size() : length);
    };
    field(text(kTextName), 3, 30);
    field(text(kTextArtist), 33, 30);
    field(text(kTextAlbum), 63, 30);
    const std::wstring& year = text(kTextYear);
    for (size_t i = 0; i < 4 && i < year.size(); ++i) record[93 + i] = (unsigned char)(year[i] & 0xFF);
    field(text(kTextComments), 97, 28);
    // A zero here followed by a track number is the ID3v1.1 form, which is why the comment field
    // has 28 bytes instead of 30.
    record[125] = 0;
    // The number ends at the first character that is not a digit: "5/12" gives 5.
    record[126] = (unsigned char)(_wtoi(text(kTextTrack).c_str()) & 0xFF);
    // 255 marks a record without a genre.
    record[127] = (unsigned char)(genreIndex < 0 ? 255 : genreIndex & 0xFF);
}

// ---- building the tag -------------------------------------------------------------------

std::vector<unsigned char> ID3Reader::buildTag(bool& built, bool& readFailed, uint32_t& newSize, TagLayout& layout) {
    for (int s = 0; s < ID3_SLOTS; ++s) layout.start[s] = layout.last[s] = -1;
    layout.parseEnd = 0;
    // Records where a slot's frame lies in the new tag.
    auto place = [&layout](int slot, unsigned from, unsigned to) {
        // An unmoved position means that nothing was written, and the slot keeps -1. The last
        // position is inclusive: 14 bytes from 10 on are 10 to 23.
        if (to > from) {
            layout.start[slot] = (int32_t)from;
            layout.last[slot] = (int32_t)to - 1;
        }
    };
    built = false;
    readFailed = false;
    newSize = 0;
    std::vector<unsigned char> out;
    if (tagSize != 0 && parseEnd != 0) {
        // Rebuild the old tag: unchanged frames are copied as they are.
        std::vector<unsigned char> old((size_t)tagSize + 10);
        if (!readFullyAt(fd.get(), old.data(), old.size(), tagOffset)) {
            readFailed = true;
            return out;
        }
        if (majorVersion == 4) {
            for (unsigned position : malformedSizes) {
                if ((uint64_t)position + 14 > old.size()) continue;
                // With the flag cleared readSize takes the bytes as a plain number, which is then
                // stored synchsafe: 200 goes from 00 00 00 C8 to 00 00 01 48.
                bool plain = false;
                unsigned size = readSize(old.data(), position + 10, plain, 10);
                writeSize(old.data(), position + 10, true, 10, size);
            }
            malformedSizes.clear();
        }
        bool anyDirty = false;
        for (int s = 0; s < ID3_SLOTS; ++s) anyDirty = anyDirty || dirty[s];
        if (anyDirty) {
            // Once the tag changes anyway, texts known only from the ID3v1 tag are written into it
            // as frames as well.
            for (int s : {SLOT_TITLE, SLOT_ARTIST, SLOT_ALBUM, SLOT_YEAR, SLOT_COMMENTS, SLOT_TRACK, SLOT_GENRE}) {
                if (isFromV1(s)) dirty[s] = true;
            }
        }
        int64_t extra = 0;
        for (int s = 0; s < ID3_SLOTS; ++s) {
            if (!dirty[s]) continue;
            int64_t size = getFrameSize(s);
            if (frameStart[s] >= 0 && frameStart[s] < frameLast[s]) {
                // Negative when the new frame is shorter, hence the signed sum.
                extra += size - (frameLast[s] - frameStart[s]);
            } else {
                extra += size;
            }
        }
        int64_t grown = (int64_t)parseEnd + extra;
        // The tag never shrinks, so small changes fit into its padding and the file need not be
        // copied. With tagSize 2048 and parseEnd 500, 300 more bytes keep 2048; 1600 more give
        // 2100.
        newSize = grown > (int64_t)tagSize ? (uint32_t)grown : tagSize;
        out.assign((size_t)newSize + 10, 0);
        // Takes over the identifier, version and flags of the old header; the size after them is
        // synchsafe in every tag version.
        memcpy(out.data(), old.data(), 6);
        writeSize(out.data(), 6, true, 10, newSize);
        const unsigned capacity = (unsigned)out.size();
        bool written[ID3_SLOTS] = {};
        unsigned o = 10;
        // Old padding behind the last parsed frame is not copied; the zeros of the new buffer
        // replace it.
        uint64_t end = (uint64_t)parseEnd + 10;
        if (end > old.size()) end = old.size();
        // Walks the old tag one byte at a time. Where a dirty slot's frame starts, the new frame
        // is written and the old one skipped; every other byte is copied, so frames without a slot
        // survive too.
        for (uint64_t p = 10; p < end;) {
            for (int s = 0; s < ID3_SLOTS; ++s) {
                // A clean frame that starts here will be copied to o, so its new extent is noted
                // before the bytes move.
                if (!dirty[s] && frameStart[s] >= 0 && (uint64_t)frameStart[s] == p && frameLast[s] >= frameStart[s]) {
                    layout.start[s] = (int32_t)o;
                    layout.last[s] = (int32_t)(o + (unsigned)(frameLast[s] - frameStart[s]));
                }
            }
            int replaced = -1;
            for (int s = 0; s < ID3_SLOTS; ++s) {
                if (dirty[s] && !written[s] && frameStart[s] >= 0 && (uint64_t)frameStart[s] == p) {
                    replaced = s;
                    break;
                }
            }
            if (replaced >= 0) {
                unsigned from = o;
                o = writeFrame(out.data(), capacity, o, replaced);
                place(replaced, from, o);
                // Set even if nothing was written, or the loop for leftover slots would try a
                // removed frame again.
                written[replaced] = true;
                uint64_t next = (uint64_t)frameLast[replaced] + 1;
                // Always moves on by at least one byte, so a recorded extent that ends before its
                // start cannot stall the walk.
                p = next > p ? next : p + 1;
            } else {
                if (o < capacity) out[o++] = old[p];
                ++p;
            }
        }
        // Dirty slots that had no frame in the old tag go behind the copied ones.
        for (int s = 0; s < ID3_SLOTS; ++s) {
            if (dirty[s] && !written[s]) {
                unsigned from = o;
                o = writeFrame(out.data(), capacity, o, s);
                place(s, from, o);
            }
        }
        layout.parseEnd = o - 10;
        built = true;
    } else if (createNewV2Header) {
        // Version, identifiers and header size must be set before the sizes are summed, as
        // getFrameSize and writeFrame depend on them.
        majorVersion = use23Tags ? 3 : 4;
        frameIds = FRAME_TAG;
        frameHeaderSize = 10;
        uint64_t sum = 0;
        for (int s = 0; s < ID3_SLOTS; ++s) sum += getFrameSize(s);
        // Small tags get padding for later changes in place: frames of 300 bytes leave 1748 free.
        newSize = sum < 2048 ? 2048 : (uint32_t)sum;
        out.assign((size_t)newSize + 10, 0);
        memcpy(out.data(), "ID3", 3);
        out[3] = (unsigned char)majorVersion;
        writeSize(out.data(), 6, true, 10, newSize);
        unsigned o = 10;
        // All slots are offered, dirty or not, because there is no old tag to copy from.
        for (int s = 0; s < ID3_SLOTS; ++s) {
            unsigned from = o;
            o = writeFrame(out.data(), (unsigned)out.size(), o, s);
            place(s, from, o);
        }
        layout.parseEnd = o - 10;
        built = true;
    }
    return out;
}

// ---- saving --------------------------------------------------------------------------------

int ID3Reader::savePendingChanges(bool keepTimes) { return savePendingChanges(std::wstring(), keepTimes); }

int ID3Reader::savePendingChanges(std::wstring target, bool keepTimes) {
    int result = 4;
    try {
        result = save(target, keepTimes);
    } catch (...) {
        logcrash(L"ID3Reader::savePendingChanges");
        result = 4;
    }
    // Closes the file on every path, including failures that returned early with it open.
    fd.reset();
    return result;
}

int ID3Reader::save(const std::wstring& target, bool keepTimes) {
    bool withTarget = !target.empty();
    bool wav = isWav();
    if (withTarget && !wav && !validateFile(target)) return 1;
    FileTime time(path);
    fd.reset(_wopen(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return 1;
    struct stat st;
    if (fstat(fd.get(), &st) != 0) return 4;
    const long long currentSize = st.st_size;
    // The file has become shorter than the place where the tag was found or belongs.
    if (wav && (long long)tagOffset > currentSize) return 3;

    const uint32_t oldTagSize = tagSize;
    const bool hadTag = tagSize != 0;
    bool built = false, readFailed = false;
    uint32_t newSize = 0;
    TagLayout layout;
    std::vector<unsigned char> tag = buildTag(built, readFailed, newSize, layout);
    if (readFailed) return 3;
    return wav ? saveWave(tag, built, newSize, oldTagSize, hadTag, currentSize, layout)
               : saveMP3(target, keepTimes, time, tag, built, newSize, oldTagSize, hadTag, currentSize, layout);
}

int ID3Reader::saveMP3(const std::wstring& target, bool keepTimes, FileTime& time,
                       const std::vector<unsigned char>& tag, bool built, uint32_t newSize, uint32_t oldTagSize,
                       bool hadTag, long long currentSize, const TagLayout& layout) {
    unsigned char v1[128];
    if (hasID3v1) buildV1Record(v1);
    bool withTarget = !target.empty();
    // No tag built counts as size 0, so a file that had none goes on to the overwrite below, where
    // at most its ID3v1 record changes.
    if (withTarget || (built ? newSize : 0) != oldTagSize) {
        ReplacementFile output;
        if (!output.create(withTarget ? target : path, path)) return 4;
        if (built && !platform::writeAll(output.fd(), tag.data(), tag.size())) return 4;
        long long audioStart = hadTag ? (long long)oldTagSize + 10 : 0;
        // The ID3v1 record is left out because it is written anew behind the audio. A file of
        // 5000000 bytes with a tag size of 2048 and a record copies 5000000 - 2058 - 128 = 4997814
        // bytes.
        long long audioBytes = currentSize - audioStart - (hasID3v1 ? 128 : 0);
        if (audioBytes < 0) audioBytes = 0;
        if (!copyRangeAt(fd.get(), audioStart, output.fd(), audioBytes)) return 4;
        if (hasID3v1 && !platform::writeAll(output.fd(), v1, 128)) return 4;
        fd.reset();
        if (!output.commit()) return 4;
        // A save to another file leaves this reader describing its own, with the dirty marks kept.
        if (!withTarget) {
            afterSave(built, newSize, layout);
            if (keepTimes) time.reset();
        }
        return 0;
    }
    // The new tag has the old size: it is written over the old one.
    if (built && !writeFullyAt(fd.get(), tag.data(), tag.size(), 0)) return 4;
    if (hasID3v1 && currentSize >= 128 && !writeFullyAt(fd.get(), v1, 128, currentSize - 128)) return 4;
    if (fsync(fd.get()) != 0) return 4;
    fd.reset();
    afterSave(built, newSize, layout);
    if (keepTimes) time.reset();
    return 0;
}

// Finds the RIFF chunk whose data holds the file offset; its header position
// or -1.
static long long chunkHolding(int fd, long long fileSize, long long offset) {
    unsigned char header[12];
    if (!readFullyAt(fd, header, 12, 0) || memcmp(header, "RIFF", 4) != 0) return -1;
    long long position = 12;
    while (position + 8 <= fileSize) {
        unsigned char chunk[8];
        if (!readFullyAt(fd, chunk, 8, position)) return -1;
        long long size = bytes::le32(chunk + 4);
        long long dataStart = position + 8;
        if (offset >= dataStart && offset < dataStart + size) return position;
        // Chunks start at even offsets: data of 5 bytes from 20 on is followed by one padding
        // byte, and the next header is at 26.
        position = dataStart + size + (size & 1);
    }
    return -1;
}

// Adds the change to a little-endian size field and fails before writing if the result does not
// fit into 32 bits.
static bool adjustSize(int fd, long long position, long long delta) {
    unsigned char b[4];
    if (!readFullyAt(fd, b, 4, position)) return false;
    long long value = bytes::le32(b);
    value += delta;
    if (value < 0 || value > 0xFFFFFFFFLL) return false;
    unsigned char out[4];
    bytes::putLE32(out, (uint32_t)value);
    return writeFullyAt(fd, out, 4, position);
}

int ID3Reader::saveWave(std::vector<unsigned char>& tag, bool built, uint32_t newSize, uint32_t oldTagSize, bool hadTag,
                        long long currentSize, const TagLayout& layout) {
    if (!built) return 0;
    if (newSize == oldTagSize) {
        if (!writeFullyAt(fd.get(), tag.data(), tag.size(), tagOffset) || fsync(fd.get()) != 0) return 3;
        fd.reset();
        afterSave(built, newSize, layout);
        return 0;
    }
    // Keep the size of the chunk that holds the tag even, so that the
    // RIFF padding after it stays valid.
    long long oldBytes = (long long)oldTagSize + (hadTag ? 10 : 0);
    long long delta = (long long)newSize + 10 - oldBytes;
    // If the tag size goes from 2048 to 2101, the difference of 53 is odd; one zero byte more
    // makes it 2102 and 54, and the size in the tag header follows.
    if (delta % 2 != 0) {
        ++newSize;
        ++delta;
        tag.push_back(0);
        writeSize(tag.data(), 6, true, 10, newSize);
    }
    // Looked up in the old file; the chunk's header lies before the tag, so its position is the
    // same in the new one.
    long long chunk = chunkHolding(fd.get(), currentSize, tagOffset);
    ReplacementFile output;
    if (!output.create(path)) return 4;
    if (!copyRangeAt(fd.get(), 0, output.fd(), tagOffset)) return 4;
    if (!platform::writeAll(output.fd(), tag.data(), tag.size())) return 4;
    long long rest = (long long)tagOffset + oldBytes;
    if (rest < currentSize && !copyRangeAt(fd.get(), rest, output.fd(), currentSize - rest)) return 4;
    // The chunk and the RIFF size around it grow by the same amount. When no chunk holds the tag,
    // both stay as they are.
    if (chunk >= 0) {
        if (!adjustSize(output.fd(), chunk + 4, delta)) return 4;
        if (!adjustSize(output.fd(), 4, delta)) return 4;
    }
    fd.reset();
    if (!output.commit()) return 4;
    afterSave(built, newSize, layout);
    return 0;
}

// After a save in place the reader describes the new tag, so that a further
// save rebuilds it from the right frame positions.
void ID3Reader::afterSave(bool built, uint32_t newSize, const TagLayout& layout) {
    for (int s = 0; s < ID3_SLOTS; ++s) {
        dirty[s] = false;
        frameStart[s] = layout.start[s];
        frameLast[s] = layout.last[s];
    }
    if (built) {
        tagSize = newSize;
        parseEnd = layout.parseEnd;
        hasID3v2 = true;
        std::fill(std::begin(fromV1), std::end(fromV1), false);
    } else {
        // Without a tag the next save takes the road that makes a new one.
        tagSize = 0;
        parseEnd = 0;
    }
    malformedSizes.clear();
}

}  // namespace Veltracore
