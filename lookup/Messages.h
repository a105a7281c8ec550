#pragma once
// Messages of the look-up protocol: the request frame and its kinds, the
// client record, the song record of requests, the records that replies carry,
// the error reply and the batch limits that replies may change.
//
// Every message is big-endian (DataOutput / BufferDataInput). A request is
// the class name "music.cpp.server.<Kind>Request", the kind's version byte,
// its head fields, the client record (all kinds but TagFeedback), an 8-byte
// client value (name, fingerprint, digest, submit-analysis and rapid-name
// kinds) and the kind's body. A reply is a class name, a version byte and a
// body. Readers throw plain texts (const char*) on unsupported versions.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {
class Engine;
class Fingerprint;
class Song;
}  // namespace Veltracore

// ---- batch limits (replies may replace them; 0 or less leaves them) ----
extern int MaxIDLookups;      // 50
extern int MaxFPLookups;      // 10
extern int MaxNameLookups;    // 50
extern int MaxArtistLookups;  // 20
extern int MaxGenreLookups;   // 50
// Stores a limit from a reply: only a value above 0 replaces it.
void updateLimit(int& limit, int value);

// Song look-ups also take the text-cloud id from replies (field mask 7).
extern bool useTextCloudID;
// 5, or 7 while useTextCloudID is set.
int fieldMask();

// ---- request kinds ----
enum class RequestKind {
    SubmitAnalysis,
    FPLookup,
    SHALookup,
    NameLookup,
    SongID,
    RapidNameLookup,
    AUIDLookup,
    Genre,
    Artist,
    ArtistID,
    TagFeedback,
    Feedback,
    Update,
    MusicSource,
    MetaData,
    WexaLogin,
    WexaSyncDJs,
    WexaSync,
    WexaLog,
};

struct RequestKindInfo {
    RequestKind kind;
    const char* name;  // "SongID" for "music.cpp.server.SongIDRequest"
    unsigned char version;
    bool clientRecord;
    bool clientValue;
    bool passwordBlock;  // the head starts with the account password block
};

extern const char* const kClassPrefix;  // "music.cpp.server."
const RequestKindInfo& requestKindInfo(RequestKind kind);
// The kind of a request class name, or null for an unknown name.
const RequestKindInfo* findRequestKind(const std::string& className);

// Writes the class name and the version byte of the kind.
void writeRequestStart(DataOutput& out, RequestKind kind);
// Writes what follows the head: the client record and the client value, as
// far as the kind carries them.
void writeClientPart(DataOutput& out, RequestKind kind);

// ---- client record ----
// Layout (self-delimiting):
//   byte   record version, 1
//   short  field count n
//   n x    text (writeUTF): product name, product version, operating system
// A reader skips fields beyond those it knows.
extern std::string clientProductName;     // "Tagwright"
extern std::string clientProductVersion;  // the program's version
extern std::string clientOperatingSystem;
void writeClientRecord(DataOutput& out);
// The 8-byte client value: the start time of this client session in
// seconds, the same in every request of one process.
extern long long clientValue;
void writeClientValue(DataOutput& out);

// ---- replies ----
// How the class name of a reply was judged.
enum class ReplyClass { Expected, Error, Foreign };
// Reads the class name. For "music.cpp.server.ErrorResponse" it also reads
// the error reply (version byte 1, else throws `versionError`; code byte,
// message text written to the engine log, 64-bit value).
ReplyClass openReply(DataInput& in, const char* expectedKind, const char* versionError = "unsupported version");

// ---- song record of requests ----
class SongDescription {
public:
    std::wstring title, artist, album, genre, extension, composer, conductor, lyricist, orchestra;
    short track = 0;
    short year = 0;
    int seconds = 0;
    unsigned char* fileDigest = nullptr;   // 20 bytes, owned
    unsigned char* audioDigest = nullptr;  // 20 bytes, owned
    unsigned char* identifier = nullptr;   // 16 bytes, owned
    unsigned char* extra = nullptr;        // owned
    int extraLength = 0;

    SongDescription() = default;
    ~SongDescription();
    SongDescription(const SongDescription&) = delete;
    SongDescription& operator=(const SongDescription&) = delete;

    // The song record of a library song; noFingerprint leaves out the
    // fingerprint, either switch the analysis values.
    static void writeOn(DataOutput& out, const Veltracore::Song* song, bool noFingerprint, bool noAnalysis);
    void writeExternal(DataOutput& out, unsigned char version) const;
    void writeOn(DataOutput& out) const { writeExternal(out, 4); }
    // Throws "unsupported version" for a version byte outside 1 to 5.
    void readExternal(DataInput& in);
    // Null when the stream failed; the caller owns the record.
    static SongDescription* readFrom(DataInput& in);
};

// The presence flags of the song record.
enum SongRecordFlag : unsigned char {
    kHasComposer = 1,
    kHasConductor = 2,
    kHasLyricist = 4,
    kHasOrchestra = 8,
    kHasFileDigest = 16,
    kHasAudioDigest = 32,
    kHasExtension = 64,
    kHasIdentifier = 128,
};

// The text behind the last "." of a file name, empty when there is none.
std::wstring fileExtension(const wchar_t* fileName);

// An album candidate of metadata replies.
class AlbumDescription {
public:
    std::wstring first, second, title;
    short track = 0;
    short year = 0;
    int ranking = 0;

    // Throws "unsupported version" for a version byte outside 1 to 3.
    void readExternal(DataInput& in);
    static AlbumDescription* readFrom(DataInput& in);
};

// A release: two texts and its song records (owned).
class ReleaseDescription {
public:
    std::wstring first, second;
    std::vector<SongDescription*> songs;

    ReleaseDescription() = default;
    ~ReleaseDescription();
    ReleaseDescription(const ReleaseDescription&) = delete;
    ReleaseDescription& operator=(const ReleaseDescription&) = delete;
};

// Deletes a record held in a container.
struct DeleteObject {
    template <typename T>
    void operator()(T* object) const {
        delete object;
    }
};

// ---- song data records of song replies ----
enum SongDataFlag : int {
    kDataProcessed = 1,
    kDataValues = 2,
    kDataIdentifier = 4,
    kDataFingerprint = 8,
    kDataExtra = 16,
};

class SongData {
public:
    short values[35] = {};
    unsigned char identifier[16] = {};
    Veltracore::Fingerprint* fingerprint = nullptr;  // owned; null unless flags 8 were read
    int flags = 0;
    int songID = 0;
    int artistID = 0;  // most specific artist
    int coreGenres = 0;
    int secondValue = 0;
    int textCloudID = 0;

    SongData() = default;
    ~SongData();
    SongData(const SongData&) = delete;
    SongData& operator=(const SongData&) = delete;

    // Throws "unsupported version" for a record or sub-version it does not know.
    void readExternal(DataInput& in);
    // Null (record deleted) when the stream failed.
    static SongData* readFrom(DataInput& in);
};

// How the head of a song reply is laid out for the operation reading it.
enum class SongReplyForm {
    Single,      // the 64-bit value from version 2 on
    Batch,       // the 64-bit value in every version
    Identifier,  // three (version 5+) or two (version 4) ints, then the 64-bit value
};
// Reads the head of a song reply after its class name: the version byte
// (1 to 6, else throws), the batch limit into `limit` (0 when none) and the
// record count, which is returned.
int readSongReplyHead(DataInput& in, SongReplyForm form, int& limit);

// Prints a 20-byte digest as 40 lower-case hexadecimal digits and a line
// feed to standard output.
void dumpSHA1(const unsigned char* digest);
