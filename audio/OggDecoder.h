#pragma once
// Tags of Ogg Vorbis files: the Vorbis comments (KEY=value, UTF-8) mapped to
// the engine's tag fields, its analysis and fingerprint texts and its
// archived data. Saving rewrites only the comment header.
#include <string>

#include "audio/FileFormat.h"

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

class OggDecoder : public TagWriter {
public:
    explicit OggDecoder(std::wstring path);
    ~OggDecoder() override;
    OggDecoder(const OggDecoder&) = delete;
    OggDecoder& operator=(const OggDecoder&) = delete;

    std::wstring getName() override { return title; }
    std::wstring getArtist() override { return artist; }
    std::wstring getAlbum() override { return album; }
    std::wstring getGenre() override { return genre; }
    int getTrack() override;
    int getYear() override;
    std::wstring getTrackString() override { return track; }
    std::wstring getYearString() override { return year; }
    int getSeconds() override { return seconds; }
    std::wstring getLyrics() override { return lyrics; }
    std::wstring getComposer() override { return composer; }
    std::wstring getLyricist() override { return lyricist; }
    std::wstring getOrchestra() override { return orchestra; }
    std::wstring getConductor() override { return conductor; }
    std::wstring getPublisher() override { return publisher; }
    std::wstring getPartOfSet() override { return partOfSet; }
    std::wstring getComments() override { return comments; }
    bool supportsComments() override { return true; }
    int getBitRate() override { return bitRate; }
    bool isVBR() override { return false; }
    int getChannels() override { return channels; }
    bool isProtected() override { return false; }
    bool getAnalysis(unsigned char*& data, int& length, bool& separator) override;
    std::string getExtAnalysis() const override { return extAnalysis; }
    std::string getExtAUID() const override { return extAUID; }
    bool getFingerprint(unsigned char*& data, int& length, bool& separator) override;
    unsigned char* getImage(int* length, std::string& mimeType) override;
    bool hasImage() override { return !cover.empty(); }
    bool isReadonly() const override { return readOnly; }
    double getTrackGain() const override { return trackGain; }
    double getTrackPeak() const override { return trackPeak; }
    double getAlbumGain() const override { return albumGain; }
    double getAlbumPeak() const override { return albumPeak; }

    std::wstring getFile() override { return path; }
    bool setName(std::wstring v) override { return setText(title, v); }
    bool setArtist(std::wstring v) override { return setText(artist, v); }
    bool setAlbum(std::wstring v) override { return setText(album, v); }
    bool setGenre(std::wstring v) override { return setText(genre, v); }
    bool setTrack(std::wstring v) override { return setText(track, v); }
    bool setYear(std::wstring v) override { return setText(year, v); }
    bool setLyrics(std::wstring v) override { return setText(lyrics, v); }
    bool setComposer(std::wstring v) override { return setText(composer, v); }
    bool setLyricist(std::wstring v) override { return setText(lyricist, v); }
    bool setOrchestra(std::wstring v) override { return setText(orchestra, v); }
    bool setConductor(std::wstring v) override { return setText(conductor, v); }
    bool setPublisher(std::wstring v) override { return setText(publisher, v); }
    bool setPartOfSet(std::wstring v) override { return setText(partOfSet, v); }
    bool setComments(std::wstring v) override { return setText(comments, v); }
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
    bool setText(std::wstring& field, const std::wstring& value);
    void join(std::wstring& field, const std::wstring& value);

    std::wstring path;
    std::wstring title, artist, partOfSet, publisher, comments, composer, lyricist, orchestra, conductor, lyrics, album,
        genre, track, year;
    int seconds = 0, bitRate = 0, channels = 0;
    std::string cover;
    unsigned char* analysis = nullptr;
    int analysisLength = 0;
    unsigned char* fingerprint = nullptr;
    int fingerprintLength = 0;
    std::string extAnalysis, extAUID;
    bool tagsChanged = false, imageChanged = false, readOnly = false;
    double trackGain = 0, trackPeak = 0, albumGain = 0, albumPeak = 0;
};

OggDecoder* getOggDecoder(std::wstring path);
void initializeOgg(VeltracoreMixer* mixer);
// Installs the decoding function that OggFormat::load calls.
void setOggLoader(bool (*loader)(SongObj*, const wchar_t*, int));

}  // namespace Veltracore
