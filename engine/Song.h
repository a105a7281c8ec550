#pragma once
// One music file (or stream) of a library: location, tag fields, its place
// among albums, artists and genres, analysis values, fingerprint, identifier,
// flag word and numbered custom fields.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/CustomFieldContainer.h"
#include "engine/FieldProvider.h"
#include "engine/Fingerprint.h"
#include "engine/MusicData.h"

namespace Veltracore {

class Album;
class Artist;
class AutoTagEdits;
class AutoTagsTableRow;
class Genre;
class ModelHost;
class TagDecoder;

// Bits of the song flag word.
enum SongFlag : uint32_t {
    kSongProcessed = 0x1,
    kSongHasData = 0x2,
    kSongDead = 0x4,
    kSongFingerprintFollows = 0x8,  // inside records of version 34 and older only
    kSongSendData = 0x10,
    kSongInsufficientResources = 0x20,
    kSongNameLookup = 0x40,
    kSongOffered = 0x80,
    // Kept as stored; a duplicate group whose members all carry it is not
    // reported.
    kSongNotDuplicate = 0x100,
    kSongHasLyrics = 0x200,
    kSongArchived = 0x400,
    kSongVBR = 0x800,
    kSongFingerprintLookupDone = 0x1000,  // run-time
    kSongExcluded = 0x2000,               // run-time
    kSongSynced = 0x4000,                 // run-time
    kSongWriting = 0x8000,                // run-time
    kSongHasPicture = 0x10000,
    kSongProtected = 0x20000,
    kSongHasDuplicate = 0x80000,
    kSongUnstored = 0x200000,
    kSongDisabled = 0x400000,
    kSongTitleMissing = 0x1000000,
    kSongArtistMissing = 0x2000000,
    kSongGenreMissing = 0x4000000,
    kSongHasAUID = 0x8000000,
    kSongDigestsDropped = 0x10000000,
    kSongReadOnly = 0x20000000,
    kSongLocalCoreGenres = 0x40000000,
    kSongAlbumMissing = 0x80000000,
};
constexpr uint32_t kSongRunTimeFlags = 0xF000;

// Custom field ids of a song.
enum SongField : int {
    kFieldComposer = 1,
    kFieldLyricist = 2,
    kFieldOrchestra = 3,
    kFieldConductor = 4,
    kFieldRating = 5,
    kFieldKeptInt = 6,
    kFieldLyrics = 7,
    kFieldLastPlayed = 8,
    kFieldPlayCount = 9,
    kFieldPublisher = 10,
    kFieldPartOfSet = 11,
    kFieldOwningEngine = 12,
    kFieldUnused13 = 13,
    kFieldTextId = 16,
    kFieldSubArtist = 17,
    kFieldProcessingStatus = 18,
    kFieldComments = 101,
    kFieldUserFields = 200,
    kFieldFileSHA1 = 201,
    kFieldAcousticSHA1 = 202,
    kFieldTrackGain = 203,
    kFieldTrackPeak = 204,
    kFieldAlbumGain = 205,
    kFieldAlbumPeak = 206,
    kFieldSuppressed = 207,
    kFieldUnused208 = 208,
};

// Settings.
extern bool allTracksAreReadonly;
extern bool aacTracksAreReadonly;
// Set while song records older than version 29 are read: unknown custom
// field ids are then dropped.
extern bool autofixCustomFields;
// Web address of the store that offers CD Baby songs.
extern std::string cdBabyStoreAddress;

class Song : public MusicData, public FieldProvider, public CustomFieldContainer {
public:
    int32_t songID = 0;
    unsigned char auid[16] = {};
    Fingerprint* fingerprint = nullptr;
    Album* album = nullptr;
    Artist* artist = nullptr;
    Genre* genre = nullptr;
    const wchar_t* folder = nullptr;    // interned by the library
    const wchar_t* fileName = nullptr;  // interned by the library
    wchar_t* name = nullptr;
    int32_t fileSize = 0;
    int32_t dateAdded = 0;
    int32_t lastModified = 0;
    int16_t track = 0;
    int16_t year = 0;
    int16_t seconds = 0;
    int16_t bitRate = 0;
    uint32_t flags = 0;
    int32_t socialTime = 0;
    int32_t coreGenres = 0;
    int32_t songData = 0;
    uint8_t channels = 0;

    Song();
    ~Song() override;
    void selfDestruct(void* context) const;

    // Setters
    void setName(const wchar_t* title);
    void setAlbum(Album* newAlbum);
    void setAUID(const unsigned char* id);
    void setProcessed(bool processed);
    void setSendData(bool send);
    void setLastPlayed();
    void setPublisher(const wchar_t* text);
    void setPartOfSet(const wchar_t* text);
    void setArchivedComments(std::wstring text);
    void setTrackGain(double value);
    void setTrackPeak(double value);
    void setAlbumGain(double value);
    void setAlbumPeak(double value);
    void setFileSHA1(const unsigned char* digest);
    void setAcousticSHA1(const unsigned char* digest);
    void setDead(bool dead);
    void setInsufficientResources(bool insufficient);
    void addProcessingStatus(long bits);

    // Queries
    bool hasData() const override { return (flags & kSongHasData) != 0; }
    int getMusicDataType() const override { return 2; }
    const wchar_t* getSortName() const;
    wchar_t* getFull(wchar_t* buffer) const;  // at most 1024 characters
    std::wstring getFull() const;
    bool isStream() const;
    void getArtists(std::vector<Artist*>& out) const;
    bool containsArtist(const Artist* a) const;
    bool containsArtist(const Artist* a, int column) const;
    Artist* getRoleArtist(int field) const;

    // ProfileProvider
    const Profile* getProfile() const override;
    void* getProfileAssociation() const override { return const_cast<Song*>(this); }
    int getProfileType() const override { return 0; }
    int getProfileCoreGenres() const override { return coreGenres; }

    // Texts stored in file tags. Caller frees the arrays.
    unsigned char* getDataString(int* length, bool separator) const;
    unsigned char* getFPString(int* length, bool separator) const;
    bool setArchivedData(TagDecoder* decoder);
    bool _setFPData(TagDecoder* decoder);
    std::string getExtAnalysis() const;
    std::wstring getReferralURL(std::wstring base, float rwh, int store, std::wstring lang, int rt);

    // The song record inside the library file.
    void readExternal(DataInput& in, int version, ModelHost& engine, std::vector<const wchar_t*>& texts, void* context);
    void writeExternal(DataOutput& out, int version, const ModelHost& engine, std::map<std::wstring, int>& texts) const;

    // FieldProvider
    std::wstring getField(ModelHost* engine, std::string fieldName, bool& found) const override;
    int getProviderType() const override { return 0; }
    void* getProviderAssociation() const override { return const_cast<Song*>(this); }

    // Custom data
    std::wstring getUserField(std::wstring fieldName) const;
    Artist* getMostSpecificArtist() const;
    void suppress(AutoTagsTableRow* row);
    bool isSuppressed(AutoTagsTableRow* row) const;
    std::string getAUIDString() const;

    void deleteCustomField(int id, void* value) override;
    void* readCustomField(DataInput& in, int id, CustomContext* context) override;
    bool isCustomFieldSerialized(int id, void* value, CustomContext* context) const override;
    void writeCustomField(DataOutput& out, int id, void* value, CustomContext* context) const override;

private:
    void setDoubleField(int id, double value);
    void setDigestField(int id, const unsigned char* digest);
    void setTextField(int id, const wchar_t* text);
};

// An offered song; nothing in this product constructs one.
class RecommendableSong : public Song {
public:
    wchar_t* playURL = nullptr;
    int32_t source;

    explicit RecommendableSong(int source);
    ~RecommendableSong() override;
    std::wstring getPlayURL() const;
    virtual std::wstring getBuyURL() const;
};

class CDBabySong : public RecommendableSong {
public:
    CDBabySong();
    std::wstring getBuyURL() const override;
};

// Free functions on songs.
int getStatus(const Song* song);
bool isVorbis(const Song* song);
bool isVorbis(std::wstring path);
bool isAAC(const Song* song);
bool isAAC(std::wstring path);
bool isAAC(const AutoTagEdits* edits);
bool isReadonly(const Song* song, int purpose);
std::string getDataString(const MusicData* item);
std::string getFPString(const Song* song);

// Acoustic identifiers: 16 bytes, written as 36 characters 8-4-4-4-12.
std::string getAUIDString(const unsigned char* id);
bool parseAUID(const char* text, unsigned char* id);
// Stores a 16-byte identifier and sets `validBit` in `flags`; null zeroes the
// identifier and clears the bit.
void storeAUID(unsigned char* target, uint32_t& flags, uint32_t validBit, const unsigned char* id);
bool isHex(char c);
int hex(char c);

}  // namespace Veltracore
