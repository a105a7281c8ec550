#pragma once
// Tags of AAC and MP4 files (".aac", ".m4a", ".m4p", ".mp4"), read and
// written by the outside tag program Mp4TagProbe in the install root. The
// decoder runs it with an argument vector (no shell), reads its output file
// of "key value" lines and answers the tag interface from them; a save runs
// it again with every value on its command line, optionally on a copy that
// the analyser's quick check must accept before the copy is renamed over the
// file. Once MP3 support is switched on, the same format descriptor also
// claims ".mp3" files and hands them to the ID3 reader.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/FileFormat.h"
#include "foundation/TagFields.h"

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

// The QuickTime format's message flag. Adding music clears it at the start
// of every call; it is shared between threads.
extern std::atomic<bool> show_QuickTime_message;

class QuickTimeDecoder : public TagFieldWriter {
public:
    explicit QuickTimeDecoder(std::wstring path);
    ~QuickTimeDecoder() override;
    QuickTimeDecoder(const QuickTimeDecoder&) = delete;
    QuickTimeDecoder& operator=(const QuickTimeDecoder&) = delete;

    // The text fields and the data strings come from the field store.
    int getSeconds() override { return seconds; }
    bool supportsComments() override { return false; }
    int getBitRate() override { return bitRate; }
    bool isVBR() override { return false; }
    int getChannels() override { return channels; }
    // True for ".m4p" files.
    bool isProtected() override;
    // A new[] copy of the cover (the MIME type is not set), fetched through
    // the program on the first call; null without one.
    unsigned char* getImage(int* length, std::string& mimeType) override;
    bool hasImage() override { return imagePresent; }
    bool isReadonly() const override { return readOnly; }

    std::wstring getFile() override { return path; }
    // Lyrics are neither kept nor written.
    bool setLyrics(std::wstring) override { return false; }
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
    // Data strings are stored without separator.
    bool separatesData() const override { return false; }
    std::vector<std::wstring> writeArguments(const std::wstring& file, bool keepTimes) const;
    int saveVerified(const std::wstring& given, bool keepTimes);

    std::wstring path;
    int32_t seconds = 0, bitRate = 0, channels = 0;
    bool imagePresent = false;
    bool readOnly = false;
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
