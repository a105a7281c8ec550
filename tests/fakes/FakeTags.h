#pragma once
// In-memory tag readers and writers for tests: each "file" is an entry of a
// FakeTagStore holding its tag values and the engine's stored data texts.
// A FakeTagWriter collects changes and writes them into the store (for the
// file itself or for a target path) when asked to save.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TagFields.h"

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
// The texts, data strings and gains are loaded into the decoder's field
// store; the audio properties and the picture are read from the entry.
class FakeTagReader {
public:
    FakeTagReader(FakeTagStore& store, std::wstring path);

protected:
    const FakeTags& tags() const;
    // A writer reads its own collected state instead of the store.
    const FakeTags* overlay = nullptr;
    unsigned char* imageCopy(int* length, std::string& mimeType) const;

    FakeTagStore& files;
    std::wstring path;
};

// The entry's fields as a decoder's field store holds them, and back.
void loadFields(const FakeTags& tags, Veltracore::TagFieldStore& fields);
void saveFields(const Veltracore::TagFieldStore& fields, FakeTags& tags);

#define FAKE_TAG_PROPERTIES                                                                                      \
    int getSeconds() override { return tags().seconds; }                                                         \
    bool supportsComments() override { return tags().supportsComments; }                                         \
    int getBitRate() override { return tags().bitRate; }                                                         \
    bool isVBR() override { return tags().vbr; }                                                                 \
    int getChannels() override { return tags().channels; }                                                       \
    bool isProtected() override { return tags().isProtected; }                                                   \
    unsigned char* getImage(int* length, std::string& mimeType) override { return imageCopy(length, mimeType); } \
    bool hasImage() override { return !tags().image.empty(); }                                                   \
    bool isReadonly() const override { return tags().readonly; }

// A read-only decoder (isWriter false).
class FakeTagDecoder : public Veltracore::TagFieldReader<Veltracore::TagDecoder>, protected FakeTagReader {
public:
    FakeTagDecoder(FakeTagStore& store, std::wstring path);
    FAKE_TAG_PROPERTIES
    bool isWriter() const override { return false; }

protected:
    bool separatesData() const override { return files.separator; }
};

// A writer: starts from the stored tags, setters change its copy (which the
// getters show), and a save writes the copy into the store.
class FakeTagWriter : public Veltracore::TagFieldWriter, protected FakeTagReader {
public:
    FakeTagWriter(FakeTagStore& store, std::wstring path, int formatCode = 1);
    FAKE_TAG_PROPERTIES

    std::wstring getFile() override { return path; }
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
    const FakeTags& pending() const;
    bool lastPreserveTimestamp = false;

protected:
    bool separatesData() const override { return files.separator; }

private:
    // The entry as it stands; its fields are brought up to date from the
    // field store when they are asked for.
    mutable FakeTags pendingTags;
};

#undef FAKE_TAG_PROPERTIES

}  // namespace fakes
