#pragma once
// The engine's own reader of ID3 tags (ID3v2.2, 2.3 and 2.4, and ID3v1) in
// MP3 files. The constructor reads the text fields, comments, lyrics, one
// picture, the popularimeter, the engine's data frames and the audio
// properties (duration, bit rate, sample rate, channels) and closes the file
// again; everything is then answered from memory.
//
// The frame bookkeeping (extent, read-only flag and dirty mark of every
// slot, the tag offset and size, the parse end and the repair list of 2.4
// frame sizes) is kept so that a tag can be rewritten from it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/FileBlocks.h"
#include "audio/ID3Writer.h"
#include "foundation/TagFields.h"

class FileTime;

// Process-wide settings of the ID3 reader.
extern bool readTags;             // read the ID3v2 and ID3v1 tags at all [true]
extern bool printInfo;            // diagnostic lines on standard output [false]
extern bool use23Tags;            // new tags are 2.3 (else 2.4); Unicode frames of 2.3 tags are marked dirty [true]
extern bool createNewV2Header;    // a save of a file without an ID3v2 tag creates one [true]
extern bool scanVBR;              // walk every frame of a VBR file [false]
extern bool id3cleanup;           // report frames that a clean-up would remove [false]
extern bool id3cleanup_removevc;  // report the engine's own data frames too [false]

namespace Veltracore {

// Number of frame slots and the slot numbers.
constexpr int ID3_SLOTS = 21;
enum ID3Slot {
    SLOT_TITLE = 0,
    SLOT_ARTIST = 1,
    SLOT_ALBUM = 2,
    SLOT_GENRE = 3,
    SLOT_COMPOSER = 4,
    SLOT_LYRICIST = 5,
    SLOT_ORCHESTRA = 6,
    SLOT_CONDUCTOR = 7,
    SLOT_PUBLISHER = 8,
    SLOT_COMMENTS = 9,
    SLOT_LYRICS = 10,
    SLOT_YEAR = 11,
    SLOT_TRACK = 12,
    SLOT_LENGTH = 13,
    SLOT_ANALYSIS = 14,
    SLOT_FINGERPRINT = 15,
    SLOT_PICTURE = 16,
    SLOT_PART_OF_SET = 17,
    SLOT_POPM = 18,
    SLOT_EXT_ANALYSIS = 19,
    SLOT_AUID = 20
};

// Frame identifiers of the slots: versions 2.3/2.4 and version 2.2.
extern const char* const FRAME_TAG[ID3_SLOTS];
extern const char* const FRAME_TAG_OLD[ID3_SLOTS];
// Highest slot whose text frame may be written in a Unicode encoding.
extern const int maxUnicodeId;
// The frame identifiers that count as valid.
extern const char* const ALL_TAGS[];
extern const int ALL_TAGS_COUNT;
// Whether the identifier (3 or 4 characters; a 4-byte field whose last
// byte is zero counts as 3 characters) is a known frame identifier.
bool isValid(const std::string& id);

// Genre names (ID3v1 list with the Winamp extensions, numbers 0 to 147).
constexpr int GENRE_COUNT = 148;
const wchar_t* const* getGenreNames();

// Languages offered for comment and lyrics frames; the table ends with an
// entry whose code is null.
struct Language {
    const char* code;     // three lower-case letters
    const wchar_t* name;  // English name
};
const Language* getLanguages();

// The genre text of an ID3v2 TCON frame with a leading "(number)" or
// "(code)" resolved: "(17)" becomes "Rock", "(17)Rock" and "(RX)Remix" keep
// the text after the parenthesis, "(200)" and "17" stay as they are.
std::wstring cleanGenre(std::wstring genre);

// The bytes of a text for an ID3v1 field: accents folded; empty when any
// character does not fold to a byte below 128.
std::string convertToISO(std::wstring text);

class FileBlocks;

class ID3Reader : public TagFieldWriter {
public:
    ID3Reader(std::wstring path, bool forWriting);
    ~ID3Reader() override;
    ID3Reader(const ID3Reader&) = delete;
    ID3Reader& operator=(const ID3Reader&) = delete;

    // The text fields, the data strings and the replay gains come from the
    // field store.
    int getSeconds() override;
    bool supportsComments() override { return false; }
    int getBitRate() override { return bitRate; }
    bool isVBR() override { return vbr; }
    int getChannels() override { return channels; }
    bool isProtected() override { return false; }
    unsigned char* getImage(int* length, std::string& mimeType) override;
    bool hasImage() override;

    // ---- writing: the setters change the values in memory and mark their
    // slots; savePendingChanges writes them into the file.
    std::wstring getFile() override { return path; }
    // The text setters: setValue of the field's slot; always true.
    bool setText(TagField field, std::wstring value) override;
    // 0 done; 1 the target's folder cannot be made or the file cannot be
    // opened for reading and writing; 3 the old tag cannot be read (WAV: or
    // rewritten in place); 4 any other write, copy or rename failure. An
    // empty target means the file itself; the file is only ever replaced by
    // a complete new file or changed in place over a tag of the same size.
    int savePendingChanges(bool keepTimes) override;
    int savePendingChanges(std::wstring target, bool keepTimes) override;
    // The engine's data strings (description, zero byte, value); the reader
    // takes ownership; null removes the data.
    bool setAnalysis(unsigned char* data, int length) override;
    bool setFingerprint(unsigned char* data, int length) override;
    bool setExtAnalysis(std::string text) override;
    // Unchanged when the identifiers are equal ignoring "-" and case.
    bool setExtAUID(std::string text) override;
    // Reads a .jpg, .jpeg, .gif, .png or .bmp file as the picture.
    bool setImage(std::wstring imagePath) override;
    bool setImageBytes(unsigned char* bytes, int length, std::string mimeType) override;
    bool clearAllImages() override;
    // Each given pointer sets its value of the popularimeter.
    bool setPOPM(std::string* email, unsigned char* rating, int* counter);
    // No detection from content: always empty.
    static std::string getImageTypeFromBytes(const unsigned char* bytes);
    // Writes the slot's frame at the position when all of it fits before
    // the capacity; the position after it (unchanged when nothing is written).
    unsigned writeFrame(unsigned char* buffer, unsigned capacity, unsigned position, int slot);
    // The frame's size as writeFrame writes it; an empty text, comments or
    // lyrics value still counts its header, an absent data value 0.
    unsigned getFrameSize(int slot);

    std::wstring getFile() const { return path; }
    int getLength() const { return lengthMillis; }
    unsigned getBytes() const { return fileSize; }
    int getSampleRate() const { return sampleRate; }
    bool allowUTF8() const { return majorVersion == 4; }
    int getMajorVersion() const { return majorVersion; }
    bool hasV1() const { return hasID3v1; }
    bool hasV2() const { return hasID3v2; }
    bool isV11() const { return id3v11 == 1; }
    unsigned getTagSize() const { return tagSize; }
    unsigned getTagOffset() const { return tagOffset; }
    unsigned getParseEnd() const { return parseEnd; }
    int getGenreIndex() const { return genreIndex; }
    std::string getCommentsLanguage() const { return commentsLanguage; }
    std::wstring getCommentsDescription() const { return commentsDescription; }
    std::string getLyricsLanguage() const { return lyricsLanguage; }
    std::wstring getLyricsDescription() const { return lyricsDescription; }
    std::wstring getLengthText() const { return lengthText; }
    int getPictureType() const { return pictureType; }
    std::wstring getPictureDescription() const { return pictureDescription; }
    // Extent of a slot's frame (offsets as if the tag began at 0; -1 when
    // the slot's frame was not read), its read-only flag and dirty mark.
    int getFrameStart(int slot) const;
    int getFrameLast(int slot) const;
    bool isFrameReadonly(int slot) const;
    bool isDirty(int slot) const;
    // Whether a text value of the slot came from the ID3v1 tag.
    bool isFromV1(int slot) const;
    // Offsets within the tag body of 2.4 frame-size fields written as plain
    // 32-bit numbers instead of synchsafe ones.
    const std::vector<unsigned>& getMalformedSizes() const { return malformedSizes; }

    // The field of a text slot; empty for slots 14-16, 18-20 and beyond.
    std::wstring getValue(int slot) const;
    // Stores the text in the slot's field and marks the slot dirty; false
    // (nothing changed) for a read-only frame, slot 18, or a slot above 20.
    bool setValue(std::wstring text, int slot);
    // Records a slot's frame extent and read-only flag (bit 13 of the flags).
    void setFrameInfo(int slot, int flags, int start, int size);
    bool getPOPM(std::string* email, unsigned char* rating, int* counter) const;

    // Size fields of ID3v2 headers. readSize: while `synchsafe` is set and
    // the four bytes all have their top bit clear, the synchsafe value;
    // otherwise `synchsafe` is cleared and the bytes are read plainly (four
    // bytes with 10-byte frame headers, three otherwise). The caller makes
    // sure the bytes exist.
    static unsigned readSize(const unsigned char* bytes, unsigned position, bool& synchsafe, int headerSize);
    static unsigned writeSize(unsigned char* bytes, unsigned position, bool synchsafe, int headerSize, unsigned value);

    // The MPEG frame scan (run by the constructor unless only the tags are
    // wanted). False when no frame was found.
    bool readMP3Frames();
    // File offset where the walk of frames ended, or -1 (all bits set).
    unsigned findMP3FrameHeader(unsigned offset, unsigned windowLength, int* sampleCount);
    unsigned nextMP3Frame(unsigned offset, int* sampleCount);
    // Writes the ID3v2 tag and lengthMillis of audio from startMillis on
    // into a new file; false on failure.
    bool saveSample(std::wstring target, int startMillis, int lengthMillis);

    // The ID3v1 tag: fills the fields that are still empty.
    bool readV1Tags();

protected:
    // Where each slot's frame lies in a newly built tag.
    struct TagLayout {
        int32_t start[ID3_SLOTS];
        int32_t last[ID3_SLOTS];
        uint32_t parseEnd;
    };
    std::vector<unsigned char> buildTag(bool& built, bool& readFailed, uint32_t& newSize, TagLayout& layout);
    int save(const std::wstring& target, bool keepTimes);
    int saveMP3(const std::wstring& target, bool keepTimes, FileTime& time, const std::vector<unsigned char>& tag,
                bool built, uint32_t newSize, uint32_t oldTagSize, bool hadTag, long long currentSize,
                const TagLayout& layout);
    int saveWave(std::vector<unsigned char>& tag, bool built, uint32_t newSize, uint32_t oldTagSize, bool hadTag,
                 long long currentSize, const TagLayout& layout);
    void afterSave(bool built, uint32_t newSize, const TagLayout& layout);
    void buildV1Record(unsigned char* record) const;
    // A new picture was put in place: its type, description and mark.
    bool pictureSet(std::string mime);
    TextEncoder encoderFor(int slot, const std::wstring& value) const;
    std::wstring writtenValue(int slot) const;
    // WAV files: the header's properties and the tag behind the audio.
    void readWavTags();
    bool findID3Header(uint64_t position);

    bool readV2Tags();
    unsigned parseFrames(const unsigned char* body, unsigned size);
    bool parseFrame(const unsigned char* body, unsigned position, unsigned size, int slot, int flags);
    bool parseText(const unsigned char* bytes, unsigned n, int encoding, int slot);
    bool parseCommentsOrLyrics(const unsigned char* bytes, unsigned n, int encoding, int slot);
    bool parsePicture(const unsigned char* bytes, unsigned n, int encoding);
    bool parsePopularimeter(const unsigned char* bytes, unsigned n);
    // Returns the data frame's real slot, -1 for a frame that is not recorded,
    // -2 when the frame cannot be decoded.
    int parseAnalysisOrFingerprintFrame(const unsigned char* bytes, unsigned n, int encoding);
    // The text a slot keeps (a field of the store, or the length text);
    // null for the data, picture and popularimeter slots.
    std::wstring* slotText(int slot);
    const std::wstring* slotText(int slot) const;
    bool separatesData() const override { return true; }
    bool parseTXX(const unsigned char* bytes, unsigned n, int encoding, std::wstring& description, std::wstring& value);
    std::wstring toString(const unsigned char* bytes, unsigned n, int encoding);
    void decodingError(const wchar_t* message);
    void cleanupReport(const char* message, int start);
    bool isWav() const;

    // Reads exactly n bytes at the file offset through the block cache.
    bool readAt(uint64_t offset, unsigned char* buffer, unsigned n);

    std::wstring path;
    std::wstring lengthText;
    std::string lyricsLanguage;
    std::wstring lyricsDescription;
    std::string commentsLanguage;
    std::wstring commentsDescription;
    int32_t genreIndex = -1;
    uint32_t fileSize = 0;
    int32_t lengthMillis = 0;
    int32_t bitRate = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
    bool vbr = false;
    TagBytes picture;
    int32_t pictureType = -1;
    std::string pictureMime;
    std::wstring pictureDescription;
    std::string popmEmail;
    uint8_t popmRating = 0;
    int32_t playCounter = 0;
    bool popmHeld = false;
    UniqueFd fd;  // open for writing while a save runs
    uint32_t tagOffset = 0;
    uint32_t tagSize = 0;
    uint32_t parseEnd = 0;
    int32_t frameStart[ID3_SLOTS];
    int32_t frameLast[ID3_SLOTS];
    bool frameReadonly[ID3_SLOTS];
    bool dirty[ID3_SLOTS];
    bool fromV1[ID3_SLOTS] = {};  // the slot's text came from the ID3v1 tag
    const char* const* frameIds = FRAME_TAG;
    int frameHeaderSize = 10;
    bool hasID3v1 = false;
    bool hasID3v2 = false;
    int32_t id3v11 = 0;
    int32_t majorVersion = 0;
    std::vector<unsigned> malformedSizes;

    // The running frame scan.
    int samplesPerFrame = 1152;
    std::unique_ptr<FileBlocks> blocks;  // open while tags are read
};

// A new reader for the file (the caller deletes it).
ID3Reader* getID3Decoder(std::wstring path, bool forWriting);

}  // namespace Veltracore
