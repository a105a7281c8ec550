#pragma once
// Tags of AAC and MP4 files (".aac", ".m4a", ".m4p", ".mp4"), read and
// written by the outside tag program Mp4TagProbe in the install root. The
// decoder runs it with an argument vector (no shell), reads its output file
// of "key value" lines and answers the tag interface from them; a save runs
// it again with every value on its command line, optionally on a copy that
// the analyser's quick check must accept before the copy is renamed over the
// file. Once MP3 support is switched on, the same format descriptor also
// claims ".mp3" files and hands them to the ID3 reader.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/FileFormat.h"

class OrxInterface;

namespace Veltracore {

class QuickTimeFormat : public FileFormat {
public:
    // "AAC", or "QuickTime" while the MP3 claim is on.
    const wchar_t* getDescription() override;
    const wchar_t** getExtensions() override;
    bool matches(const wchar_t* path, int length) override;
    // An ID3 reader for ".mp3" paths while the MP3 claim is on, otherwise a
    // QuickTimeDecoder (the flag is not used by it).
    TagDecoder* getDecoder(std::wstring path, bool forWriting) override;
    bool tagWriterCanCreateNewFile(const wchar_t* path) override;
    // The installed QuickTime decode function; false without one.
    bool load(SongObj* song, const wchar_t* path, int maxMillis) override;

    bool usesMP3 = false;
};

extern QuickTimeFormat quicktimeFormat;

class QuickTimeDecoder : public TagWriter {
public:
    explicit QuickTimeDecoder(std::wstring path);
    ~QuickTimeDecoder() override;
    QuickTimeDecoder(const QuickTimeDecoder&) = delete;
    QuickTimeDecoder& operator=(const QuickTimeDecoder&) = delete;

    std::wstring getName() override { return fields.name; }
    std::wstring getArtist() override { return fields.artist; }
    std::wstring getAlbum() override { return fields.album; }
    std::wstring getGenre() override { return fields.genre; }
    int getTrack() override;
    int getYear() override;
    std::wstring getTrackString() override { return fields.track; }
    std::wstring getYearString() override { return fields.year; }
    int getSeconds() override { return fields.seconds; }
    std::wstring getLyrics() override { return fields.lyrics; }
    std::wstring getComposer() override { return fields.composer; }
    std::wstring getLyricist() override { return fields.lyricist; }
    std::wstring getOrchestra() override { return fields.orchestra; }
    std::wstring getConductor() override { return fields.conductor; }
    std::wstring getPublisher() override { return fields.publisher; }
    std::wstring getPartOfSet() override { return fields.partOfSet; }
    std::wstring getComments() override { return fields.comments; }
    bool supportsComments() override { return false; }
    int getBitRate() override { return fields.bitRate; }
    bool isVBR() override { return false; }
    int getChannels() override { return fields.channels; }
    // True for ".m4p" files.
    bool isProtected() override;
    // The stored text without separator; the decoder keeps the buffer.
    bool getAnalysis(unsigned char*& data, int& length, bool& separator) override;
    std::string getExtAnalysis() const override { return fields.extAnalysis; }
    std::string getExtAUID() const override { return fields.extAUID; }
    bool getFingerprint(unsigned char*& data, int& length, bool& separator) override;
    // A new[] copy of the cover (the MIME type is not set), fetched through
    // the program on the first call; null without one.
    unsigned char* getImage(int* length, std::string& mimeType) override;
    bool hasImage() override { return fields.hasImage; }
    bool isReadonly() const override { return fields.readOnly; }
    double getTrackGain() const override { return 0.0; }
    double getTrackPeak() const override { return 0.0; }
    double getAlbumGain() const override { return 0.0; }
    double getAlbumPeak() const override { return 0.0; }

    std::wstring getFile() override { return path; }
    bool setName(std::wstring v) override { return store(fields.name, v); }
    bool setArtist(std::wstring v) override { return store(fields.artist, v); }
    bool setAlbum(std::wstring v) override { return store(fields.album, v); }
    bool setGenre(std::wstring v) override { return store(fields.genre, v); }
    bool setTrack(std::wstring v) override { return store(fields.track, v); }
    bool setYear(std::wstring v) override { return store(fields.year, v); }
    // Lyrics are neither kept nor written.
    bool setLyrics(std::wstring) override { return false; }
    bool setComposer(std::wstring v) override { return store(fields.composer, v); }
    bool setLyricist(std::wstring v) override { return store(fields.lyricist, v); }
    bool setOrchestra(std::wstring v) override { return store(fields.orchestra, v); }
    bool setConductor(std::wstring v) override { return store(fields.conductor, v); }
    bool setPublisher(std::wstring v) override { return store(fields.publisher, v); }
    bool setPartOfSet(std::wstring v) override { return store(fields.partOfSet, v); }
    // Kept, but comments are not written: answers false.
    bool setComments(std::wstring v) override;
    // 0 done, 1 target folder not writable, 4 copy, program, check or
    // rename failure, 7 editing not authorised.
    int savePendingChanges(bool keepTimes) override;
    int savePendingChanges(std::wstring target, bool keepTimes) override;
    bool setAnalysis(unsigned char* data, int length) override;
    bool setFingerprint(unsigned char* data, int length) override;
    bool setExtAnalysis(std::string text) override;
    bool setExtAUID(std::string text) override;
    // Writes the picture file as the cover at once; false when it cannot be
    // read, editing is not authorised or the program fails.
    bool setImage(std::wstring imagePath) override;
    bool setImageBytes(unsigned char*, int, std::string) override { return false; }
    // Removes every cover at once; false when editing is not authorised or
    // the program fails. The cached cover stays.
    bool clearAllImages() override;

    // Applies lines of the program's read output ("key value").
    void applyOutput(const std::vector<std::string>& lines);

private:
    static bool store(std::wstring& field, const std::wstring& value) {
        field = value;
        return true;
    }
    std::vector<std::wstring> writeArguments(const std::wstring& file, bool keepTimes) const;
    int saveVerified(const std::wstring& given, bool keepTimes);

    std::wstring path;
    // Everything the tags say, in one place.
    struct Fields {
        std::wstring name, artist, composer, conductor, orchestra, partOfSet, publisher, comments, lyricist, lyrics,
            album, genre, track, year;
        int32_t seconds = 0, bitRate = 0, channels = 0;
        std::unique_ptr<unsigned char[]> analysis;
        int32_t analysisLength = 0;
        std::unique_ptr<unsigned char[]> fingerprint;
        int32_t fingerprintLength = 0;
        std::string extAnalysis, extAUID;
        bool hasImage = false;
        bool readOnly = false;
    } fields;
    // The cover once fetched.
    std::string picture;
    bool pictureFetched = false;
};

QuickTimeDecoder* getQuickTimeDecoder(std::wstring path);

// The program's path: the directory followed by "/Mp4TagProbe"
// ("Mp4TagProbe" until set).
void setQuickTimeDecoder(std::wstring directory);
const std::wstring& getQuickTimeTagProgram();
// Switches the MP3 claim of the format descriptor.
void setQuickTimeUsesMP3(bool on);
// A save first asks this function when it is set.
void setQuickTimeAuthorization(bool (*authorize)());
// Saves work on a copy that the analyser's quick check must accept.
void setQuickTimeVerification(bool on);
// Sets the program's directory and registers the format descriptor.
void initializeQuickTime(VeltracoreMixer* mixer, std::wstring directory);
// Installs the QuickTime decode function that QuickTimeFormat::load calls.
void setQuickTimeLoader(bool (*loader)(SongObj*, const wchar_t*, int));

// On its first call: sets up the format from the install root, makes saves
// ask checkAAC and verify, and records whether Mp4TagProbe lies in the
// install root (logging "Cannot find Mp4TagProbe." when not). Every call
// answers the recorded result. The facade is not used.
bool initializeAAC(OrxInterface* facade);
// Whether MP4 tags may be written (false until enableAACArchiving(true)).
bool checkAAC();
bool enableAACArchiving(bool on);
// Sets the install root of the analyser bridge (nothing while no bridge is
// installed).
void setAACInstallRoot(const wchar_t* path);

}  // namespace Veltracore
