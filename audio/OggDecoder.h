#pragma once
// Tags of Ogg Vorbis files: the Vorbis comments (KEY=value, UTF-8) mapped to
// the engine's tag fields, its analysis and fingerprint texts and its
// archived data. Saving rewrites only the comment header.
#include <string>

#include "audio/FileFormat.h"
#include "foundation/TagFields.h"

// Joins repeated values of multi-valued keys (artist, genre, ...); an empty
// text keeps the first value only. Default ";".
extern std::wstring MultiFieldSeparator;

namespace Veltracore {

class OggFormat : public FileFormat {
public:
    const wchar_t* getDescription() override;
    const wchar_t** getExtensions() override;
    bool matches(const wchar_t* path, int length) override;
    TagDecoder* getDecoder(std::wstring path, bool forWriting) override;
    bool tagWriterCanCreateNewFile(const wchar_t* path) override;
    bool load(SongObj* song, const wchar_t* path, int maxMillis) override;
};

extern OggFormat oggFormat;

class OggDecoder : public TagFieldWriter {
public:
    explicit OggDecoder(std::wstring path);
    ~OggDecoder() override;
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    // The text fields, the data strings and the replay gains come from the
    // field store.
    int getSeconds() override { return seconds; }
    bool supportsComments() override { return true; }
    int getBitRate() override { return bitRate; }
    bool isVBR() override { return false; }
    int getChannels() override { return channels; }
    bool isProtected() override { return false; }
    unsigned char* getImage(int* length, std::string& mimeType) override;
    bool hasImage() override { return !cover.empty(); }
    bool isReadonly() const override { return readOnly; }

    std::wstring getFile() override { return path; }
    // The text setters: the field changes and the comments are rewritten.
    bool setText(TagField field, std::wstring value) override;
    // 0 done, 1 target folder cannot be made, 3 the file cannot be read as
    // Ogg Vorbis, 4 the new file cannot be written or put in place.
    int savePendingChanges(bool keepTimes) override;
    int savePendingChanges(std::wstring target, bool keepTimes) override;
    bool setAnalysis(unsigned char* data, int length) override;
    bool setFingerprint(unsigned char* data, int length) override;
    bool setExtAnalysis(std::string text) override;
    bool setExtAUID(std::string text) override;
    bool setImage(std::wstring imagePath) override;
    bool setImageBytes(unsigned char* bytes, int length, std::string mimeType) override;
    bool clearAllImages() override;

private:
    bool separatesData() const override { return false; }
    void join(std::wstring& field, const std::wstring& value);

    std::wstring path;
    int seconds = 0, bitRate = 0, channels = 0;
    std::string cover;
    bool tagsChanged = false, imageChanged = false, readOnly = false;
};

OggDecoder* getOggDecoder(std::wstring path);
void initializeOgg(VeltracoreMixer* mixer);
// Installs the decoding function that OggFormat::load calls.
void setOggLoader(bool (*loader)(SongObj*, const wchar_t*, int));

}  // namespace Veltracore
