#pragma once
// WAV files: the format descriptor and the tag writer. The tags are an ID3v2
// tag stored behind the audio data (typically in an "id3 " chunk), read and
// written through the ID3 reader; the audio properties come from the WAV
// header. A WAV file without an ID3 tag cannot be given one.
#include <memory>
#include <string>

#include "audio/FileFormat.h"
#include "audio/ID3Reader.h"

namespace Veltracore {

class WaveFormat : public FileFormat {
public:
    const wchar_t* getDescription() override;
    const wchar_t** getExtensions() override;
    bool matches(const wchar_t* path, int length) override;
    TagDecoder* getDecoder(std::wstring path, bool forWriting) override;
    bool tagWriterCanCreateNewFile(const wchar_t* path) override;
    bool load(SongObj* song, const wchar_t* path, int maxMillis) override;
};

extern WaveFormat waveFormat;

class WaveDecoder : public TagFieldWriter {
public:
    WaveDecoder(std::wstring path, bool forWriting);
    ~WaveDecoder() override;
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;

    // The text fields, the data strings and the replay gains are those of
    // the ID3 reader's field store; the text setters go to the reader.
    const TagFieldStore& fields() const override { return reader->fields(); }
    bool setText(TagField field, std::wstring value) override { return reader->setText(field, std::move(value)); }

    int getSeconds() override { return seconds; }
    bool supportsComments() override { return reader->supportsComments(); }
    // The sample rate in Hz.
    int getBitRate() override { return sampleRate; }
    bool isVBR() override { return false; }
    int getChannels() override { return channels; }
    bool isProtected() override { return false; }
    unsigned char* getImage(int* length, std::string& mimeType) override { return reader->getImage(length, mimeType); }
    bool hasImage() override { return reader->hasImage(); }
    bool isReadonly() const override { return false; }

    std::wstring getFile() override { return reader->getFile(); }
    // 6 when the file has no ID3 tag, otherwise the ID3 reader's result.
    int savePendingChanges(bool keepTimes) override;
    int savePendingChanges(std::wstring target, bool keepTimes) override;
    bool setAnalysis(unsigned char* data, int length) override { return reader->setAnalysis(data, length); }
    bool setFingerprint(unsigned char* data, int length) override { return reader->setFingerprint(data, length); }
    bool setExtAnalysis(std::string text) override { return reader->setExtAnalysis(text); }
    bool setExtAUID(std::string text) override { return reader->setExtAUID(text); }
    bool setImage(std::wstring imagePath) override { return reader->setImage(imagePath); }
    bool setImageBytes(unsigned char* bytes, int length, std::string mime) override {
        return reader->setImageBytes(bytes, length, mime);
    }
    bool clearAllImages() override { return reader->clearAllImages(); }

    bool hasID3Tag() const { return hasTag; }

private:
    bool separatesData() const override { return true; }  // as ID3 stores them

    std::unique_ptr<ID3Reader> reader;
    bool hasTag = false;
    int32_t seconds = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

void initializeWave(VeltracoreMixer* mixer);
// Installs the decoding function that WaveFormat::load calls.
void setWaveLoader(bool (*loader)(SongObj*, const char*, int));

}  // namespace Veltracore
