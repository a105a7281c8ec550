#pragma once
// In-memory tag readers and writers for tests: each "file" is an entry of a
// FakeTagStore holding its tag values and the engine's stored data texts.
// A FakeTagWriter collects changes and writes them into the store (for the
// file itself or for a target path) when asked to save.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TagDecoder.h"

namespace fakes {

struct FakeTags {
    std::wstring name, artist, album, genre;
    std::wstring trackString, yearString;
    std::wstring lyrics, composer, lyricist, orchestra, conductor, publisher, partOfSet, comments;
    int seconds = 0;
    int bitRate = 0;
    int channels = 0;
    bool vbr = false;
    bool isProtected = false;
    bool supportsComments = true;
    bool readonly = false;
    // The stored data strings exactly as the file holds them (see
    // dataString); empty means the file has no such data.
    std::string analysis;
    std::string fingerprint;
    std::string extAnalysis;
    std::string extAUID;
    std::vector<unsigned char> image;
    std::string imageMime;
    double trackGain = 0, trackPeak = 0, albumGain = 0, albumPeak = 0;
};

// The data string of a tag: the description, one zero byte when the format
// separates description and value, then the base64 text.
std::string dataString(const char* description, const std::string& base64, bool separator);

class FakeTagStore {
public:
    // Whether the format stores a description and its value separated by
    // one zero byte (as ID3 does).
    bool separator = true;
    // Result of every save; 0 is success.
    int saveResult = 0;
    int saves = 0;
    std::map<std::wstring, FakeTags> files;

    FakeTags& operator[](const std::wstring& path) { return files[path]; }
    bool has(const std::wstring& path) const { return files.count(path) != 0; }
};

// Reads one entry of the store; null-safe for a missing entry (empty tags).
class FakeTagReader {
public:
    FakeTagReader(FakeTagStore& store, std::wstring path);

protected:
    const FakeTags& tags() const;
    // A writer reads its own collected state instead of the store.
    const FakeTags* overlay = nullptr;
    bool storedData(const std::string& text, std::vector<unsigned char>& buffer, unsigned char*& data, int& length,
                    bool& separator) const;

    FakeTagStore& store;
    std::wstring path;
    std::vector<unsigned char> analysisBuffer, fingerprintBuffer;
};

#define FAKE_TAG_GETTERS                                                              \
    std::wstring getName() override { return tags().name; }                           \
    std::wstring getArtist() override { return tags().artist; }                       \
    std::wstring getAlbum() override { return tags().album; }                         \
    std::wstring getGenre() override { return tags().genre; }                         \
    int getTrack() override;                                                          \
    int getYear() override;                                                           \
    std::wstring getTrackString() override { return tags().trackString; }             \
    std::wstring getYearString() override { return tags().yearString; }               \
    int getSeconds() override { return tags().seconds; }                              \
    std::wstring getLyrics() override { return tags().lyrics; }                       \
    std::wstring getComposer() override { return tags().composer; }                   \
    std::wstring getLyricist() override { return tags().lyricist; }                   \
    std::wstring getOrchestra() override { return tags().orchestra; }                 \
    std::wstring getConductor() override { return tags().conductor; }                 \
    std::wstring getPublisher() override { return tags().publisher; }                 \
    std::wstring getPartOfSet() override { return tags().partOfSet; }                 \
    std::wstring getComments() override { return tags().comments; }                   \
    bool supportsComments() override { return tags().supportsComments; }              \
    int getBitRate() override { return tags().bitRate; }                              \
    bool isVBR() override { return tags().vbr; }                                      \
    int getChannels() override { return tags().channels; }                            \
    bool isProtected() override { return tags().isProtected; }                        \
    bool getAnalysis(unsigned char*& data, int& length, bool& separator) override;    \
    std::string getExtAnalysis() const override { return tags().extAnalysis; }        \
    std::string getExtAUID() const override { return tags().extAUID; }                \
    bool getFingerprint(unsigned char*& data, int& length, bool& separator) override; \
    unsigned char* getImage(int* length, std::string& mimeType) override;             \
    bool hasImage() override { return !tags().image.empty(); }                        \
    double getTrackGain() const override { return tags().trackGain; }                 \
    double getTrackPeak() const override { return tags().trackPeak; }                 \
    double getAlbumGain() const override { return tags().albumGain; }                 \
    double getAlbumPeak() const override { return tags().albumPeak; }

// A read-only decoder (isWriter false).
class FakeTagDecoder : public Veltracore::TagDecoder, protected FakeTagReader {
public:
    FakeTagDecoder(FakeTagStore& store, std::wstring path) : FakeTagReader(store, std::move(path)) {}
    FAKE_TAG_GETTERS
    bool isReadonly() const override { return tags().readonly; }
    bool isWriter() const override { return false; }
};

// A writer: starts from the stored tags, setters change its copy (which the
// getters show), and a save writes the copy into the store.
class FakeTagWriter : public Veltracore::TagWriter, protected FakeTagReader {
public:
    FakeTagWriter(FakeTagStore& store, std::wstring path, int formatCode = 1);
    FAKE_TAG_GETTERS
    bool isReadonly() const override { return tags().readonly; }

    std::wstring getFile() override { return path; }
    bool setName(std::wstring v) override { return set(&FakeTags::name, v); }
    bool setArtist(std::wstring v) override { return set(&FakeTags::artist, v); }
    bool setAlbum(std::wstring v) override { return set(&FakeTags::album, v); }
    bool setGenre(std::wstring v) override { return set(&FakeTags::genre, v); }
    bool setTrack(std::wstring v) override { return set(&FakeTags::trackString, v); }
    bool setYear(std::wstring v) override { return set(&FakeTags::yearString, v); }
    bool setLyrics(std::wstring v) override { return set(&FakeTags::lyrics, v); }
    bool setComposer(std::wstring v) override { return set(&FakeTags::composer, v); }
    bool setLyricist(std::wstring v) override { return set(&FakeTags::lyricist, v); }
    bool setOrchestra(std::wstring v) override { return set(&FakeTags::orchestra, v); }
    bool setConductor(std::wstring v) override { return set(&FakeTags::conductor, v); }
    bool setPublisher(std::wstring v) override { return set(&FakeTags::publisher, v); }
    bool setPartOfSet(std::wstring v) override { return set(&FakeTags::partOfSet, v); }
    bool setComments(std::wstring v) override { return set(&FakeTags::comments, v); }
    int savePendingChanges(bool preserveTimestamp) override { return savePendingChanges(L"", preserveTimestamp); }
    int savePendingChanges(std::wstring targetPath, bool preserveTimestamp) override;
    bool setAnalysis(unsigned char* data, int length) override;
    bool setFingerprint(unsigned char* data, int length) override;
    bool setExtAnalysis(std::string v) override;
    bool setExtAUID(std::string v) override;
    bool setImage(std::wstring imagePath) override;
    bool setImageBytes(unsigned char* bytes, int length, std::string mimeType) override;
    bool clearAllImages() override;

    // The file's tags with the changes collected since the last save.
    const FakeTags& pending() const { return pendingTags; }
    bool lastPreserveTimestamp = false;

private:
    bool set(std::wstring FakeTags::*field, const std::wstring& value);
    bool setData(std::string FakeTags::*field, unsigned char* data, int length);

    FakeTags pendingTags;
};

#undef FAKE_TAG_GETTERS

}  // namespace fakes
