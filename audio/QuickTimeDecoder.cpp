/*
 * Reads and edits MP4 tags by running an outside program and keeping its answers in memory.
 * Constructing a decoder runs the program once and sorts its output lines into the field store and
 * a few numbers and flags, which the getters then answer. Text and data setters change only that
 * store until a save turns it into one command line, while cover changes reach the file at once.
 * Saves and cover changes first pass the authorisation function, and the verification switch
 * decides whether a save goes through a checked copy. These switches and the program path are
 * process-wide, so initializeAAC or the single setters must run before decoders are used.
 */
#include "audio/QuickTimeDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "audio/AnalyserLink.h"
#include "audio/ID3Reader.h"
#include "audio/MovieHeader.h"
#include "audio/QuickTimeFile.h"
#include "audio/SafeFile.h"
#include "foundation/CocoaUtil.h"
#include "foundation/log.h"
#include "foundation/paths.h"

namespace Veltracore {

namespace {

std::wstring AACDecoder = L"Mp4TagProbe";
// Null means that no permission is needed, so edits are open until a function is installed.
bool (*authorizeEdit)() = nullptr;
bool verifyEdit = false;
bool allowAAC = false;
// Set on the first initializeAAC call, even when the program is not found; aacFound then holds the
// answer for later calls.
bool aacInitialized = false;
bool aacFound = false;
bool (*quickTimeLoader)(SongObj*, const wchar_t*, int) = nullptr;

// The closing null marks the end, because getExtensions hands out a bare pointer without a count.
const wchar_t* const AAC_EXTENSIONS[] = {L".aac", L".m4a", L".m4p", L".mp4", nullptr};
const wchar_t* const QUICKTIME_EXTENSIONS[] = {L".aac", L".m4a", L".m4p", L".mp4", L".mp3", nullptr};

// More than four characters means that something must stand before the extension: "a.mp3" passes,
// a bare ".mp3" does not.
bool isMp3Path(const std::wstring& path) {
    return path.size() > 4 && pathHasExtension(path.c_str(), (int)path.size(), L".mp3");
}

bool editAuthorised() { return authorizeEdit == nullptr || authorizeEdit(); }

// Text without leading digits gives 0, and values outside 32 bits are clamped instead of wrapping:
// "3000000000" becomes 2147483647.
int32_t decimal(const std::string& text) {
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return (int32_t)value;
}

// The whole picture file; empty when it cannot be read.
std::string readPicture(const std::wstring& path) {
    std::unique_ptr<unsigned char[]> bytes;
    int length = 0;
    if (!readWholeFile(path.c_str(), bytes, length) || length <= 0) return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.get()), (size_t)length);
}

// Whether the two paths name one existing file.
bool sameFile(const std::wstring& a, const std::wstring& b) {
    // Device and inode are compared rather than the spelling, so a hard link or a differently
    // written path still counts as the same file. A target that does not exist yet fails its stat
    // and is therefore different.
    struct stat sa, sb;
    return wcsstat(a.c_str(), &sa) == 0 && wcsstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

void logWithPath(const char* text, const std::wstring& path) {
    std::wstring line = expand(text) + path;
    log(0, line.c_str());
}

}  // namespace

// ---- format -------------------------------------------------------------------------

QuickTimeFormat quicktimeFormat;

std::atomic<bool> show_QuickTime_message{false};

const wchar_t* QuickTimeFormat::getDescription() { return usesMP3 ? L"QuickTime" : L"AAC"; }

const wchar_t** QuickTimeFormat::getExtensions() {
    // The cast only satisfies the interface's return type; the arrays are constant and must not be
    // written through this pointer.
    return const_cast<const wchar_t**>(usesMP3 ? QUICKTIME_EXTENSIONS : AAC_EXTENSIONS);
}

bool QuickTimeFormat::matches(const wchar_t* path, int length) {
    if (path == nullptr || length <= 4) return false;
    for (const wchar_t* extension : {L".aac", L".m4a", L".mp4", L".m4p"}) {
        if (pathHasExtension(path, length, extension)) return true;
    }
    // Must agree with the ".mp3" test in getDecoder, or a claimed MP3 file would be given to the
    // MP4 tag program.
    return usesMP3 && pathHasExtension(path, length, L".mp3");
}

TagDecoder* QuickTimeFormat::getDecoder(std::wstring path, bool forWriting) {
    if (usesMP3 && isMp3Path(path)) return getID3Decoder(std::move(path), forWriting);
    return new QuickTimeDecoder(std::move(path));
}

bool QuickTimeFormat::tagWriterCanCreateNewFile(const wchar_t*) { return false; }

// The loader stays null until initializeQuickTimeReader or another caller installs one; until then
// every load fails here without touching the song.
bool QuickTimeFormat::load(SongObj* song, const wchar_t* path, int maxMillis) {
    return quickTimeLoader != nullptr && path != nullptr && quickTimeLoader(song, path, maxMillis);
}

// ---- reading ------------------------------------------------------------------------

QuickTimeDecoder::QuickTimeDecoder(std::wstring p) : TagFieldWriter(5), path(std::move(p)) {
    // A file without a file type box never reaches the program; its tags stay empty and only the
    // duration below is tried.
    if (hasFileTypeBox(path)) {
        std::wstring output = getTempFile();
        std::vector<std::wstring> argv{AACDecoder, L"-out", output, L"-readtags", path};
        std::vector<std::string> lines;
        if (!output.empty() && runCommand(argv) && readOutput(output, lines)) {
            applyOutput(lines);
        } else {
            logWithPath("AAC tag read failed: ", path);
        }
        // The temporary file is removed after success and failure alike, once its lines are in
        // memory.
        if (!output.empty()) wcsunlink(output.c_str());
    }
    // Covers a skipped or failed run as well as output that gave no duration or 0.
    if (seconds == 0) seconds = getQuickTimeSeconds(path);
}

QuickTimeDecoder::~QuickTimeDecoder() = default;

// The line is cut at its first blank only, so "name Blue in Green" gives the key "name" and the
// value "Blue in Green". Lines without a blank and unknown keys are passed over, and a repeated
// key overwrites the earlier value.
void QuickTimeDecoder::applyOutput(const std::vector<std::string>& lines) {
    struct TextKey {
        const char* key;
        TagField field;
    };
    // These keys match the ones in writeArguments. A text field added to one table needs its entry
    // in the other, or it will not survive a save and a new read.
    static const TextKey textKeys[] = {{"name", kTextName},           {"artist", kTextArtist},
                                       {"album", kTextAlbum},         {"genre", kTextGenre},
                                       {"track", kTextTrack},         {"composer", kTextComposer},
                                       {"conductor", kTextConductor}, {"year", kTextYear},
                                       {"orchestra", kTextOrchestra}, {"lyricist", kTextLyricist}};
    for (const std::string& line : lines) {
        size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        std::string key = line.substr(0, blank);
        std::string value = line.substr(blank + 1);
        bool done = false;
        for (const TextKey& text : textKeys) {
            if (key == text.key) {
                store.text[text.field] = expand(value);
                done = true;
                break;
            }
        }
        if (done) continue;
        if (key == "seconds") {
            seconds = decimal(value);
        } else if (key == "bitrate") {
            bitRate = decimal(value);
        } else if (key == "channels") {
            channels = decimal(value);
        } else if (key == "custom:analysis") {
            store.analysis.copy(reinterpret_cast<const unsigned char*>(value.data()), value.size());
        } else if (key == "custom:fingerprint") {
            store.fingerprint.copy(reinterpret_cast<const unsigned char*>(value.data()), value.size());
        } else if (key == "custom:orvanta_data") {
            store.extAnalysis = value;
        } else if (key == "custom:orvanta_auid") {
            store.extAUID = value;
        } else if (key == "image") {
            // Only the presence of the key counts for this flag and the next; the value after the
            // blank is ignored. The picture itself is fetched later by getImage.
            imagePresent = true;
        } else if (key == "readonly") {
            readOnly = true;
        }
    }
}

bool QuickTimeDecoder::isProtected() {
    return path.size() > 4 && pathHasExtension(path.c_str(), (int)path.size(), L".m4p");
}

unsigned char* QuickTimeDecoder::getImage(int* length, std::string&) {
    // Set before the first return, so every failure leaves a length of 0 beside the null pointer.
    if (length != nullptr) *length = 0;
    if (!imagePresent) return nullptr;
    // An empty cache means not fetched yet. A failed fetch leaves it empty, so the next call runs
    // the program again.
    if (picture.empty()) {
        std::wstring output = getTempFile();
        if (output.empty()) return nullptr;
        std::vector<std::wstring> argv{AACDecoder, L"-image", path, output};
        if (runCommand(argv)) picture = readPicture(output);
        wcsunlink(output.c_str());
        if (picture.empty()) return nullptr;
    }
    // The caller gets its own array to free with delete[], and the cached bytes stay for further
    // calls.
    unsigned char* copy = new unsigned char[picture.size()];
    memcpy(copy, picture.data(), picture.size());
    if (length != nullptr) *length = (int)picture.size();
    return copy;
}

// ---- changing -----------------------------------------------------------------------

bool QuickTimeDecoder::setComments(std::wstring v) {
    setText(kTextComments, std::move(v));
    return false;
}

// This setter and the three after it touch only the store; the file changes when a save passes the
// values to writeArguments.
bool QuickTimeDecoder::setAnalysis(unsigned char* data, int length) {
    store.analysis.take(data, length);
    return true;
}

bool QuickTimeDecoder::setFingerprint(unsigned char* data, int length) {
    store.fingerprint.take(data, length);
    return true;
}

bool QuickTimeDecoder::setExtAnalysis(std::string text) {
    store.extAnalysis = std::move(text);
    return true;
}

bool QuickTimeDecoder::setExtAUID(std::string text) {
    store.extAUID = std::move(text);
    return true;
}

bool QuickTimeDecoder::setImage(std::wstring imagePath) {
    // The cache is dropped before the permission check, so after a refused or failed call getImage
    // fetches the file's actual cover again.
    picture.clear();
    if (!editAuthorised()) return false;
    // Reading the picture first keeps an unreadable or empty file from reaching the program, and
    // after success these bytes serve getImage without another run.
    picture = readPicture(imagePath);
    if (picture.empty()) return false;
    std::vector<std::wstring> argv{AACDecoder, L"-writeimage"};
    if (preserveTimestampOnModify) argv.push_back(L"-ts");
    argv.push_back(path);
    argv.push_back(imagePath);
    if (!runCommand(argv)) {
        picture.clear();  // the file keeps its old cover, if any
        return false;
    }
    imagePresent = true;
    return true;
}

bool QuickTimeDecoder::clearAllImages() {
    if (!editAuthorised()) return false;
    std::vector<std::wstring> argv{AACDecoder, L"-clearimages"};
    if (preserveTimestampOnModify) argv.push_back(L"-ts");
    argv.push_back(path);
    return runCommand(argv);
}

// ---- saving --------------------------------------------------------------------------

std::vector<std::wstring> QuickTimeDecoder::writeArguments(const std::wstring& file, bool keepTimes) const {
    // The order is program, command, options, file, then one "key=value" argument per field. A
    // value with blanks, such as "album=Blue Hour", stays a single argument and needs no quoting.
    std::vector<std::wstring> argv{AACDecoder, L"-writetags"};
    if (keepTimes) argv.push_back(L"-ts");
    argv.push_back(file);
    const std::pair<const wchar_t*, TagField> texts[] = {
        {L"artist=", kTextArtist},       {L"name=", kTextName},
        {L"composer=", kTextComposer},   {L"conductor=", kTextConductor},
        {L"orchestra=", kTextOrchestra}, {L"lyricist=", kTextLyricist},
        {L"album=", kTextAlbum},         {L"genre=", kTextGenre},
        {L"track=", kTextTrack},         {L"year=", kTextYear}};
    // Text fields are passed even when empty, unlike the data values below, which are left out
    // when there is nothing to write.
    for (const auto& [key, field] : texts) argv.push_back(key + text(field));
    auto bytesText = [](const TagBytes& bytes) {
        return expand(std::string(reinterpret_cast<const char*>(bytes.data()), (size_t)bytes.length()));
    };
    if (store.analysis.held()) argv.push_back(L"custom:analysis=" + bytesText(store.analysis));
    if (store.fingerprint.held()) argv.push_back(L"custom:fingerprint=" + bytesText(store.fingerprint));
    if (!store.extAnalysis.empty()) argv.push_back(L"custom:orvanta_data=" + expand(store.extAnalysis));
    if (!store.extAUID.empty()) argv.push_back(L"custom:orvanta_auid=" + expand(store.extAUID));
    return argv;
}

int QuickTimeDecoder::savePendingChanges(bool keepTimes) { return savePendingChanges(std::wstring(), keepTimes); }

int QuickTimeDecoder::savePendingChanges(std::wstring target, bool keepTimes) {
    // Asked before any path is examined, so a refused save leaves both the file and the target
    // untouched.
    if (!editAuthorised()) return 7;
    // A target that is the file itself is no copy: a failed check would
    // otherwise remove the file.
    if (!target.empty() && sameFile(target, path)) target.clear();
    if (verifyEdit) return saveVerified(target, keepTimes);
    // Without a target the program edits the file in place, and only here on this route does
    // keepTimes count; a separate copy is written without it.
    if (target.empty()) {
        std::vector<std::wstring> argv = writeArguments(path, keepTimes);
        return runCommand(argv) ? 0 : 4;
    }
    if (!validateFile(target)) return 1;
    if (!copyFile(path.c_str(), target.c_str(), nullptr)) return 4;
    std::vector<std::wstring> argv = writeArguments(target, false);
    return runCommand(argv) ? 0 : 4;
}

// The tags are written into a copy, the analyser checks the copy, and only
// then does the copy take the file's place: by a rename over it, so the file
// is never missing and never replaced by an unchecked copy.
int QuickTimeDecoder::saveVerified(const std::wstring& given, bool keepTimes) {
    bool ownCopy = given.empty();
    // The working copy lies in the file's own folder, because a rename cannot cross file systems:
    // "/m/a.m4a" is prepared as "/m/a.m4a-saving.m4a".
    std::wstring target = ownCopy ? path + L"-saving.m4a" : given;
    // Removes what an interrupted earlier save may have left under this name.
    if (ownCopy) wcsunlink(target.c_str());
    if (!validateFile(target)) return 1;
    if (!copyFile(path.c_str(), target.c_str(), nullptr)) return 4;

    std::vector<std::wstring> argv = writeArguments(target, false);
    // The check runs only after the program succeeded. If either fails the copy is deleted, and
    // the original has not been changed so far.
    if (!runCommand(argv) || !linkedQuickValidate(target)) {
        wcsunlink(target.c_str());
        return 4;
    }
    // With a given target the checked copy is itself the result, and the original keeps its old
    // tags.
    if (!ownCopy) return 0;

    // The copy takes the file's access rights and, when asked, its time.
    struct stat st;
    // Created while the path still names the old file; after the rename it would see the copy
    // instead.
    FileTime time(path);
    // The rename brings the copy's own mode along, so the old rights are set beforehand. The mask
    // removes the file type bits: 0100644 becomes 0644.
    if (wcsstat(path.c_str(), &st) == 0) chmod(squash(target).c_str(), st.st_mode & 07777);
    if (wcsrename(target.c_str(), path.c_str()) != 0) {
        logWithPath("Error ", path);
        return 4;
    }
    if (keepTimes) time.reset();
    return fileExists(path) ? 0 : 4;
}

QuickTimeDecoder* getQuickTimeDecoder(std::wstring path) { return new QuickTimeDecoder(std::move(path)); }

// ---- process-wide set-up ---------------------------------------------------------------

void setQuickTimeDecoder(std::wstring directory) { AACDecoder = directory + L"/Mp4TagProbe"; }

const std::wstring& getQuickTimeTagProgram() { return AACDecoder; }

void setQuickTimeUsesMP3(bool on) { quicktimeFormat.usesMP3 = on; }

void setQuickTimeAuthorization(bool (*authorize)()) { authorizeEdit = authorize; }

void setQuickTimeVerification(bool on) { verifyEdit = on; }

void setQuickTimeLoader(bool (*loader)(SongObj*, const wchar_t*, int)) { quickTimeLoader = loader; }

void initializeQuickTime(VeltracoreMixer* mixer, std::wstring directory) {
    setQuickTimeDecoder(std::move(directory));
    // The mixer receives a pointer to the global descriptor, which lives as long as the process.
    // Without a mixer only the program path is set.
    if (mixer != nullptr) mixer->addFormat(&quicktimeFormat);
}

bool checkAAC() { return allowAAC; }

bool enableAACArchiving(bool on) {
    allowAAC = on;
    return on;
}

void setAACInstallRoot(const wchar_t* path) { setLinkedInstallRoot(path); }

// The install root is read only on the first call, so setAACInstallRoot has to come before it; a
// later change of the root has no effect here.
bool initializeAAC(OrxInterface*) {
    if (aacInitialized) return aacFound;
    aacInitialized = true;
    std::wstring root = linkedInstallRoot();
    VeltracoreMixer mixer;
    initializeQuickTimeReader(&mixer, root);
    // Permission and verification are set whether or not the program is found, so from here on
    // edits are refused until enableAACArchiving(true).
    setQuickTimeAuthorization(checkAAC);
    setQuickTimeVerification(true);
    // The same path that setQuickTimeDecoder built from this root, so the answer concerns the very
    // program that the decoders will run.
    aacFound = fileExists(root + L"/Mp4TagProbe");
    if (!aacFound) log(0, "Cannot find Mp4TagProbe.");
    return aacFound;
}

}  // namespace Veltracore
