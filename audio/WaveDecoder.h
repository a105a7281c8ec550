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

class WaveDecoder : public TagWriter {
public:
    WaveDecoder(std::wstring path, bool forWriting);
    ~WaveDecoder() override;
    WaveDecoder(const WaveDecoder&) = delete;
    WaveDecoder& operator=(const WaveDecoder&) = delete;

    std::wstring getName() override { return reader->getName(); }
    std::wstring getArtist() override { return reader->getArtist(); }
    std::wstring getAlbum() override { return reader->getAlbum(); }
    std::wstring getGenre() override { return reader->getGenre(); }
    int getTrack() override { return reader->getTrack(); }
    int getYear() override { return reader->getYear(); }
    std::wstring getTrackString() override { return reader->getTrackString(); }
    std::wstring getYearString() override { return reader->getYearString(); }
    int getSeconds() override { return seconds; }
    std::wstring getLyrics() override { return reader->getLyrics(); }
    std::wstring getComposer() override { return reader->getComposer(); }
    std::wstring getLyricist() override { return reader->getLyricist(); }
    std::wstring getOrchestra() override { return reader->getOrchestra(); }
    std::wstring getConductor() override { return reader->getConductor(); }
    std::wstring getPublisher() override { return reader->getPublisher(); }
    std::wstring getPartOfSet() override { return reader->getPartOfSet(); }
    std::wstring getComments() override { return reader->getComments(); }
    bool supportsComments() override { return reader->supportsComments(); }
    // The sample rate in Hz.
    int getBitRate() override { return sampleRate; }
    bool isVBR() override { return false; }
    int getChannels() override { return channels; }
    bool isProtected() override { return false; }
    bool getAnalysis(unsigned char*& data, int& length, bool& separator) override {
        return reader->getAnalysis(data, length, separator);
    }
    std::string getExtAnalysis() const override { return reader->getExtAnalysis(); }
    std::string getExtAUID() const override { return reader->getExtAUID(); }
    bool getFingerprint(unsigned char*& data, int& length, bool& separator) override {
        return reader->getFingerprint(data, length, separator);
    }
    unsigned char* getImage(int* length, std::string& mimeType) override { return reader->getImage(length, mimeType); }
    bool hasImage() override { return reader->hasImage(); }
    bool isReadonly() const override { return false; }
    double getTrackGain() const override { return reader->getTrackGain(); }
    double getTrackPeak() const override { return reader->getTrackPeak(); }
    double getAlbumGain() const override { return reader->getAlbumGain(); }
    double getAlbumPeak() const override { return reader->getAlbumPeak(); }

    std::wstring getFile() override { return reader->getFile(); }
    bool setName(std::wstring v) override { return reader->setName(v); }
    bool setArtist(std::wstring v) override { return reader->setArtist(v); }
    bool setAlbum(std::wstring v) override { return reader->setAlbum(v); }
    bool setGenre(std::wstring v) override { return reader->setGenre(v); }
    bool setTrack(std::wstring v) override { return reader->setTrack(v); }
    bool setYear(std::wstring v) override { return reader->setYear(v); }
    bool setLyrics(std::wstring v) override { return reader->setLyrics(v); }
    bool setComposer(std::wstring v) override { return reader->setComposer(v); }
    bool setLyricist(std::wstring v) override { return reader->setLyricist(v); }
    bool setOrchestra(std::wstring v) override { return reader->setOrchestra(v); }
    bool setConductor(std::wstring v) override { return reader->setConductor(v); }
    bool setPublisher(std::wstring v) override { return reader->setPublisher(v); }
    bool setPartOfSet(std::wstring v) override { return reader->setPartOfSet(v); }
    bool setComments(std::wstring v) override { return reader->setComments(v); }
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
