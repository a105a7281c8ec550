/*
 * Defines the byte layout of the messages exchanged with the look-up server. A request starts with
 * a class name and version from kKinds, then the client parts that its row asks for. A reply goes
 * through openReply, which classifies it by class name, and then through the head and record
 * readers. These branch on a version byte and throw on an unknown one, while short input sets a
 * failure flag, so callers have to handle both. Field order in writers and readers must stay the
 * same.
 */
#include "lookup/Messages.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <memory>

#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Fingerprint.h"
#include "engine/Song.h"
#include "foundation/log.h"

using Veltracore::Fingerprint;
using Veltracore::Song;

int MaxIDLookups = 50;
int MaxFPLookups = 10;
int MaxNameLookups = 50;
int MaxArtistLookups = 20;
int MaxGenreLookups = 50;
bool useTextCloudID = false;

std::string clientProductName = "Tagwright";
std::string clientProductVersion = "1.0";
std::string clientOperatingSystem = "Linux";
long long clientValue = static_cast<long long>(std::time(nullptr));

const char* const kClassPrefix = "music.cpp.server.";

void updateLimit(int& limit, int value) {
    // A value of 0 or less keeps the current limit, which fits readSongReplyHead reporting 0 when
    // a reply has none.
    if (value > 0) limit = value;
}

// useTextCloudID adds the bit of value 2: 5 is 4 + 1, and 7 is 4 + 2 + 1.
int fieldMask() { return useTextCloudID ? 7 : 5; }

namespace {

// One row per kind: the name goes between the class prefix and "Request", the number is sent as
// the request version, and the clientRecord and clientValue flags select the client parts. The
// first row is also the fallback of requestKindInfo, so moving it changes that fallback.
const RequestKindInfo kKinds[] = {
    {RequestKind::SubmitAnalysis, "SubmitAnalysis", 11, true, true, false},
    {RequestKind::FPLookup, "FPLookup", 11, true, true, false},
    {RequestKind::SHALookup, "SHALookup", 11, true, true, false},
    {RequestKind::NameLookup, "NameLookup", 11, true, true, false},
    {RequestKind::SongID, "SongID", 1, true, false, false},
    {RequestKind::RapidNameLookup, "RapidNameLookup", 1, true, true, false},
    {RequestKind::AUIDLookup, "AUIDLookup", 1, true, false, false},
    {RequestKind::Genre, "Genre", 1, true, false, false},
    {RequestKind::Artist, "Artist", 8, true, false, false},
    {RequestKind::ArtistID, "ArtistID", 4, true, false, false},
    {RequestKind::TagFeedback, "TagFeedback", 1, false, false, false},
    {RequestKind::Feedback, "Feedback", 1, true, false, false},
    {RequestKind::Update, "Update", 4, true, false, false},
    {RequestKind::MusicSource, "MusicSource", 7, true, false, false},
    {RequestKind::MetaData, "MetaData", 4, true, false, false},
    {RequestKind::WexaLogin, "WexaLogin", 3, true, false, true},
    {RequestKind::WexaSyncDJs, "WexaSyncDJs", 2, true, false, true},
    {RequestKind::WexaSync, "WexaSync", 2, true, false, true},
    {RequestKind::WexaLog, "WexaLog", 2, true, false, true},
};

void writeText(DataOutput& out, const wchar_t* text) { out.writeUTF(text != nullptr ? text : L""); }

const wchar_t* roleName(const Song* song, int field) {
    const Veltracore::Artist* a = song->getRoleArtist(field);
    // Missing and empty names both give null, so one test in writeOn settles the presence bit.
    return a != nullptr && a->name != nullptr && a->name[0] != 0 ? a->name : nullptr;
}

const unsigned char* digestOf(const Song* song, int field) {
    return static_cast<const unsigned char*>(song->getCustomField(field));
}

std::wstring readText(DataInput& in, bool& failed) {
    std::unique_ptr<wchar_t[]> text(in.readUTF(failed));
    return text ? std::wstring(text.get()) : std::wstring();
}

// Reads n bytes into a new array; null (and nothing kept) when not all came.
unsigned char* readBytes(DataInput& in, int n, bool& failed) {
    if (!in.checkLength(n, failed)) return nullptr;
    std::unique_ptr<unsigned char[]> bytes(new unsigned char[n]);
    // A short read sets the flag and frees the partial array, so a non-null result holds all n
    // bytes.
    if (in.read(bytes.get(), n) < (unsigned)n) {
        failed = true;
        return nullptr;
    }
    return bytes.release();
}

void skipShorts(DataInput& in, int n, bool& failed) {
    for (int i = 0; i < n && !failed; ++i) in.readShort(failed);
}

}  // namespace

const RequestKindInfo& requestKindInfo(RequestKind kind) {
    for (const RequestKindInfo& info : kKinds)
        if (info.kind == kind) return info;
    return kKinds[0];
}

const RequestKindInfo* findRequestKind(const std::string& className) {
    const std::string prefix = kClassPrefix;
    if (className.compare(0, prefix.size(), prefix) != 0) return nullptr;
    // The whole name must match: "music.cpp.server.GenreRequest" finds Genre, while the prefix
    // alone gives null.
    for (const RequestKindInfo& info : kKinds)
        if (className == prefix + info.name + "Request") return &info;
    return nullptr;
}

void writeRequestStart(DataOutput& out, RequestKind kind) {
    const RequestKindInfo& info = requestKindInfo(kind);
    out.writeUTF((std::string(kClassPrefix) + info.name + "Request").c_str());
    out.writeUnsignedByte(info.version);
}

void writeClientPart(DataOutput& out, RequestKind kind) {
    const RequestKindInfo& info = requestKindInfo(kind);
    if (info.clientRecord) writeClientRecord(out);
    if (info.clientValue) writeClientValue(out);
}

void writeClientRecord(DataOutput& out) {
    out.writeUnsignedByte(1);
    out.writeShort(3);
    out.writeUTF(clientProductName.c_str());
    out.writeUTF(clientProductVersion.c_str());
    out.writeUTF(clientOperatingSystem.c_str());
}

void writeClientValue(DataOutput& out) { out.writeLong(clientValue); }

// On Expected the stream stands just behind the class name, so the caller reads the version byte
// next. An ErrorResponse is consumed and its message logged here. Foreign covers an unreadable
// name and any other class. expectedKind carries its "Response" ending, unlike the names in
// kKinds.
ReplyClass openReply(DataInput& in, const char* expectedKind, const char* versionError) {
    bool failed = false;
    const std::wstring name = readText(in, failed);
    if (failed) return ReplyClass::Foreign;
    const std::wstring prefix = L"music.cpp.server.";
    std::wstring expected = prefix;
    for (const char* p = expectedKind; *p; ++p) expected += static_cast<wchar_t>(*p);
    if (name == expected) return ReplyClass::Expected;
    if (name != prefix + L"ErrorResponse") return ReplyClass::Foreign;
    // Only version 1 of the error reply is understood; a missing version byte throws as well.
    if (in.readUnsignedByte(failed) != 1 || failed) throw versionError;
    in.readUnsignedByte(failed);  // code: no further action
    const std::wstring message = readText(in, failed);
    in.readLong(failed);
    log(0, message.c_str());
    return ReplyClass::Error;
}

// ---- SongDescription ----

SongDescription::~SongDescription() {
    delete[] fileDigest;
    delete[] audioDigest;
    delete[] identifier;
    delete[] extra;
}

std::wstring fileExtension(const wchar_t* fileName) {
    if (fileName == nullptr) return std::wstring();
    // The last dot counts: "song.live.mp3" gives "mp3". A name ending in a dot gives an empty
    // text, which leaves the extension bit clear.
    const wchar_t* dot = wcsrchr(fileName, L'.');
    return dot == nullptr ? std::wstring() : std::wstring(dot + 1);
}

// Writes a live Song in the version 4 layout that readExternal understands. The year and a
// presence byte come first, and only the optional fields whose bit is set follow, in the reader's
// order. Each digest must point to 20 readable bytes.
void SongDescription::writeOn(DataOutput& out, const Song* song, bool noFingerprint, bool noAnalysis) {
    out.writeUnsignedByte(4);
    out.writeShort(song->year);
    const wchar_t* composer = roleName(song, Veltracore::kFieldComposer);
    const wchar_t* conductor = roleName(song, Veltracore::kFieldConductor);
    const wchar_t* lyricist = roleName(song, Veltracore::kFieldLyricist);
    const wchar_t* orchestra = roleName(song, Veltracore::kFieldOrchestra);
    const unsigned char* fileDigest = digestOf(song, Veltracore::kFieldFileSHA1);
    const unsigned char* audioDigest = digestOf(song, Veltracore::kFieldAcousticSHA1);
    const std::wstring extension = fileExtension(song->fileName);
    const bool hasID = (song->flags & Veltracore::kSongHasAUID) != 0;
    unsigned char presence = 0;
    if (composer) presence |= kHasComposer;
    if (conductor) presence |= kHasConductor;
    if (lyricist) presence |= kHasLyricist;
    if (orchestra) presence |= kHasOrchestra;
    if (fileDigest) presence |= kHasFileDigest;
    if (audioDigest) presence |= kHasAudioDigest;
    if (!extension.empty()) presence |= kHasExtension;
    if (hasID) presence |= kHasIdentifier;
    out.writeUnsignedByte(presence);
    if (composer) writeText(out, composer);
    if (conductor) writeText(out, conductor);
    if (lyricist) writeText(out, lyricist);
    if (orchestra) writeText(out, orchestra);
    if (fileDigest)
        for (int i = 0; i < 20; ++i) out.writeUnsignedByte(fileDigest[i]);
    if (audioDigest)
        for (int i = 0; i < 20; ++i) out.writeUnsignedByte(audioDigest[i]);
    if (!extension.empty()) out.writeUTF(extension.c_str());
    if (hasID)
        for (unsigned char b : song->auid) out.writeUnsignedByte(b);
    out.writeShort(song->track);
    writeText(out, song->name);
    writeText(out, song->artist != nullptr ? song->artist->name : nullptr);
    writeText(out, song->album != nullptr ? song->album->name : nullptr);
    writeText(out, song->genre != nullptr ? song->genre->name : nullptr);
    out.writeInt(song->seconds);
    const bool withFingerprint = !noFingerprint && song->fingerprint != nullptr;
    out.writeBoolean(withFingerprint);
    if (withFingerprint) song->fingerprint->writeOn(out);
    // noFingerprint drops the analysis values too; noAnalysis drops them alone. Either way the
    // boolean is still written, since the reader expects it.
    const bool withAnalysis = !noFingerprint && !noAnalysis && (song->flags & Veltracore::kSongProcessed) != 0;
    out.writeBoolean(withAnalysis);
    if (withAnalysis)
        for (short v : song->values) out.writeShort(v);
}

// Writes a stored description. Version 5 puts the length-prefixed extra block before the year; the
// rest has the layout that readExternal expects from version 3 on, so version has to be 3, 4 or 5.
void SongDescription::writeExternal(DataOutput& out, unsigned char version) const {
    out.writeUnsignedByte(version);
    if (version > 4) {
        out.writeInt(extra != nullptr ? extraLength : 0);
        if (extra != nullptr)
            for (int i = 0; i < extraLength; ++i) out.writeUnsignedByte(extra[i]);
    }
    out.writeShort(year);
    unsigned char presence = 0;
    if (!composer.empty()) presence |= kHasComposer;
    if (!conductor.empty()) presence |= kHasConductor;
    if (!lyricist.empty()) presence |= kHasLyricist;
    if (!orchestra.empty()) presence |= kHasOrchestra;
    if (fileDigest) presence |= kHasFileDigest;
    if (audioDigest) presence |= kHasAudioDigest;
    if (!extension.empty()) presence |= kHasExtension;
    if (identifier) presence |= kHasIdentifier;
    out.writeUnsignedByte(presence);
    if (!composer.empty()) out.writeUTF(composer.c_str());
    if (!conductor.empty()) out.writeUTF(conductor.c_str());
    if (!lyricist.empty()) out.writeUTF(lyricist.c_str());
    if (!orchestra.empty()) out.writeUTF(orchestra.c_str());
    if (fileDigest)
        for (int i = 0; i < 20; ++i) out.writeUnsignedByte(fileDigest[i]);
    if (audioDigest)
        for (int i = 0; i < 20; ++i) out.writeUnsignedByte(audioDigest[i]);
    if (!extension.empty()) out.writeUTF(extension.c_str());
    if (identifier)
        for (int i = 0; i < 16; ++i) out.writeUnsignedByte(identifier[i]);
    out.writeShort(track);
    out.writeUTF(title.c_str());
    out.writeUTF(artist.c_str());
    out.writeUTF(album.c_str());
    out.writeUTF(genre.c_str());
    out.writeInt(seconds);
    // The record stores neither a fingerprint nor analysis values, so both flags say that none
    // follow.
    out.writeBoolean(false);
    out.writeBoolean(false);
}

// Later versions add to the layout: 2 the track, 3 the year and the presence byte with its
// optional fields, 5 the extra block. Fields that an older version lacks keep their present
// values.
void SongDescription::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return;
    if (version < 1 || version > 5) throw "unsupported version";
    if (version == 5) {
        const int n = in.readInt(failed);
        if (!failed) {
            unsigned char* bytes = readBytes(in, n, failed);
            delete[] extra;
            extra = bytes;
            extraLength = bytes != nullptr ? n : 0;
        }
    }
    if (version >= 3) {
        year = in.readShort(failed);
        const int presence = in.readUnsignedByte(failed);
        if (presence & kHasComposer) composer = readText(in, failed);
        if (presence & kHasConductor) conductor = readText(in, failed);
        if (presence & kHasLyricist) lyricist = readText(in, failed);
        if (presence & kHasOrchestra) orchestra = readText(in, failed);
        // Replaces the field and frees its old array, so reading into the same record twice does
        // not leak.
        auto take = [&](unsigned char*& field, int n) {
            unsigned char* bytes = readBytes(in, n, failed);
            delete[] field;
            field = bytes;  // an array not read in full is dropped
        };
        if (presence & kHasFileDigest) take(fileDigest, 20);
        if (presence & kHasAudioDigest) take(audioDigest, 20);
        if (presence & kHasExtension) readText(in, failed);  // read and dropped
        if (presence & kHasIdentifier) take(identifier, 16);
    }
    if (version >= 2) track = in.readShort(failed);
    title = readText(in, failed);
    artist = readText(in, failed);
    album = readText(in, failed);
    genre = readText(in, failed);
    seconds = in.readInt(failed);
    // Fingerprint and analysis values are not kept, but their bytes must be passed over to leave
    // the stream at the end of the record.
    if (in.readBoolean(failed)) {
        skipShorts(in, Fingerprint::kBands * Fingerprint::kBandLength, failed);
        for (int i = 0; i < Fingerprint::kPitches && !failed; ++i) in.readUnsignedByte(failed);
    }
    if (in.readBoolean(failed)) skipShorts(in, 35, failed);
}

SongDescription* SongDescription::readFrom(DataInput& in) {
    std::unique_ptr<SongDescription> record(new SongDescription());
    record->readExternal(in);
    // Input that ended early yields null and frees the half-filled record, which the unique_ptr
    // also does when readExternal throws.
    return in.failed ? nullptr : record.release();
}

// ---- AlbumDescription ----

void AlbumDescription::readExternal(DataInput& in) {
    // Version 1 holds title, track and year. Version 2 puts the ranking ahead of them, and version
    // 3 puts two optional texts, each behind its own boolean, ahead of the ranking.
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return;
    if (version < 1 || version > 3) throw "unsupported version";
    if (version == 3) {
        if (in.readBoolean(failed)) first = readText(in, failed);
        if (in.readBoolean(failed)) second = readText(in, failed);
    }
    if (version >= 2) ranking = in.readInt(failed);
    title = readText(in, failed);
    track = in.readShort(failed);
    year = in.readShort(failed);
}

// Gives a record even after a failed read, unlike SongDescription::readFrom, so the caller has to
// look at in.failed.
AlbumDescription* AlbumDescription::readFrom(DataInput& in) {
    std::unique_ptr<AlbumDescription> record(new AlbumDescription());
    record->readExternal(in);
    return record.release();
}

ReleaseDescription::~ReleaseDescription() {
    for (SongDescription* s : songs) delete s;
}

// ---- SongData ----

SongData::~SongData() { delete fingerprint; }

// The flags say which parts follow. Versions 1 and 2 stop after the analysis values, whatever
// other bits are set; the songID exists from version 2 on.
void SongData::readExternal(DataInput& in) {
    bool failed = false;
    const int version = in.readUnsignedByte(failed);
    if (failed) return;
    if (version < 1 || version > 3) throw "unsupported version";
    if (version >= 2) songID = in.readInt(failed);
    flags = in.readInt(failed);
    if (flags & kDataValues)
        for (short& v : values) v = in.readShort(failed);
    if (version < 3 || failed) return;
    if (flags & kDataIdentifier)
        for (unsigned char& b : identifier) b = in.readUnsignedByte(failed);
    if ((flags & kDataFingerprint) && !failed) {
        // A print that could not be read in full is freed and the field becomes null; the old
        // print goes in both cases.
        std::unique_ptr<Fingerprint> print(new Fingerprint());
        print->readExternal(in);
        delete fingerprint;
        fingerprint = in.failed ? nullptr : print.release();
    }
    // Tests in.failed because Fingerprint::readExternal gets only the stream and cannot set the
    // local flag.
    if ((flags & kDataExtra) && !in.failed) {
        // This block has a version byte of its own: 2 puts an artistID before the three ints that
        // 1 already has.
        const int sub = in.readUnsignedByte(failed);
        if (failed) return;
        if (sub != 1 && sub != 2) throw "unsupported version";
        if (sub == 2) artistID = in.readInt(failed);
        coreGenres = in.readInt(failed);
        secondValue = in.readInt(failed);
        textCloudID = in.readInt(failed);
    }
}

SongData* SongData::readFrom(DataInput& in) {
    std::unique_ptr<SongData> record(new SongData());
    record->readExternal(in);
    return in.failed ? nullptr : record.release();
}

// Leaves the stream at the first record and returns the record count. Only forms other than
// Identifier can report a limit, from version 4 on; otherwise it is 0, and a head that ends early
// gives 0 for both.
int readSongReplyHead(DataInput& in, SongReplyForm form, int& limit) {
    bool failed = false;
    limit = 0;
    const int version = in.readUnsignedByte(failed);
    if (failed) return 0;
    if (version < 1 || version > 6) throw "unsupported version";
    if (form == SongReplyForm::Identifier) {
        // Ints before the long by version: none up to 3, two in 4, three in 5 and 6.
        const int unused = version >= 5 ? 3 : version == 4 ? 2 : 0;
        for (int i = 0; i < unused; ++i) in.readInt(failed);
        in.readLong(failed);
    } else {
        if (version >= 5) in.readInt(failed);
        if (version >= 4) {
            limit = in.readInt(failed);
            in.readInt(failed);
        }
        // Version 1 has this long only in a Batch reply. A version 5 Batch head thus reads int,
        // limit, int, long, count.
        if (form == SongReplyForm::Batch || version >= 2) in.readLong(failed);
    }
    const int count = in.readInt(failed);
    if (failed) {
        limit = 0;
        return 0;
    }
    return count;
}

void dumpSHA1(const unsigned char* digest) {
    static const char kHex[] = "0123456789abcdef";
    char text[41];
    // High half first: 0xA7 becomes "a7", and 20 bytes fill 40 characters, with the last place
    // kept for the terminator.
    for (int i = 0; i < 20; ++i) {
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    text[40] = 0;
    printf("%s\n", text);
}
