/*
 * Reads the Vorbis comments of an Ogg file into a decoder's field store and writes them back on
 * request. The constructor does all the reading and closes the file, so later getters answer from
 * memory. Setters change memory only; those for text and pictures also raise a flag, and a save
 * uses the flags to choose between the old comments and the store. A save copies the comments that
 * stay, empties the list, refills it and writes a replacement file that is committed last.
 * Decoding audio goes through a function pointer, which has to be installed before a load can
 * succeed.
 */
#include "audio/OggDecoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <set>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "audio/SafeFile.h"
#include "audio/SoundFile.h"
#include "audio/vcedit.h"
#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "foundation/log.h"
#include "foundation/paths.h"

std::wstring MultiFieldSeparator = L";";

namespace Veltracore {

namespace {

// Null until setOggLoader is called; until then OggFormat::load returns false.
bool (*oggLoader)(SongObj*, const wchar_t*, int) = nullptr;

const wchar_t* const OGG_EXTENSIONS[] = {L".ogg", nullptr};

// Whether the comment starts with the key (which ends with '='), ignoring
// the case of ASCII letters.
bool hasKey(const char* comment, int length, const char* key) {
    // Only the comment's letters are raised to upper case, so a key in the tables must itself be
    // upper case: "title=Foo" matches "TITLE=", but a key "title=" would match nothing.
    int n = (int)strlen(key);
    if (length < n) return false;
    for (int i = 0; i < n; ++i) {
        unsigned char a = (unsigned char)comment[i], b = (unsigned char)key[i];
        if (a >= 'a' && a <= 'z') a = (unsigned char)(a - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

// The thirteen text fields: the key (with "="), the field it fills, and
// whether repeated values are joined; in the order a save writes them.
struct TextKey {
    // The "=" is part of the key so that "TITLE=" does not match a comment such as "TITLESORT=x",
    // and so that the value starts right at strlen(key).
    const char* key;
    TagField field;
    // When false, a second value has no place in the field; the reader keeps the first and marks
    // the file read-only.
    bool joined;
};
const TextKey TEXT_KEYS[] = {
    {"TITLE=", kTextName, false},         {"ARTIST=", kTextArtist, true},         {"COMPOSER=", kTextComposer, true},
    {"PUBLISHER=", kTextPublisher, true}, {"DESCRIPTION=", kTextComments, false}, {"LYRICIST=", kTextLyricist, true},
    {"ORCHESTRA=", kTextOrchestra, true}, {"CONDUCTOR=", kTextConductor, true},   {"LYRICS=", kTextLyrics, false},
    {"ALBUM=", kTextAlbum, false},        {"GENRE=", kTextGenre, true},           {"DATE=", kTextYear, false},
    {"TRACKNUMBER=", kTextTrack, false}};
// Comments the save always writes anew from the decoder's fields.
const char* const DATA_KEYS[] = {"ANALYSIS=", "FINGERPRINT=", "ORVANTA_DATA=", "ORVANTA_AUID="};

bool isTextKey(const char* comment, int length) {
    for (const TextKey& k : TEXT_KEYS) {
        if (hasKey(comment, length, k.key)) return true;
    }
    return false;
}

bool isDataKey(const char* comment, int length) {
    for (const char* key : DATA_KEYS) {
        if (hasKey(comment, length, key)) return true;
    }
    return false;
}

}  // namespace

// ---- format -----------------------------------------------------------------------

OggFormat oggFormat;

const wchar_t* OggFormat::getDescription() { return L"Ogg Vorbis"; }

// The cast only satisfies the signature. The array is constant, so callers may read up to the
// closing null but must not write to it.
const wchar_t** OggFormat::getExtensions() { return const_cast<const wchar_t**>(OGG_EXTENSIONS); }

bool OggFormat::matches(const wchar_t* path, int length) {
    // The length has to exceed 4, so a path that is nothing but ".ogg" does not match.
    return path != nullptr && length > 4 && pathHasExtension(path, length, L".ogg");
}

TagDecoder* OggFormat::getDecoder(std::wstring path, bool) { return new OggDecoder(std::move(path)); }

bool OggFormat::tagWriterCanCreateNewFile(const wchar_t*) { return true; }

bool OggFormat::load(SongObj* song, const wchar_t* path, int maxMillis) {
    return oggLoader != nullptr && oggLoader(song, path, maxMillis);
}

void setOggLoader(bool (*loader)(SongObj*, const wchar_t*, int)) { oggLoader = loader; }

OggDecoder* getOggDecoder(std::wstring path) { return new OggDecoder(std::move(path)); }

void initializeOgg(VeltracoreMixer* mixer) {
    // The mixer receives the address of a global object, so it must not delete it.
    if (mixer != nullptr) mixer->addFormat(&oggFormat);
}

// ---- reading --------------------------------------------------------------------------

OggDecoder::OggDecoder(std::wstring p) : TagFieldWriter(2), path(std::move(p)) {
    std::string narrow = squash(path);
    FILE* file = fopen(narrow.c_str(), "rb");
    // A file that cannot be opened or is not Ogg Vorbis leaves an empty decoder with zero seconds,
    // bit rate and channels; the constructor reports no error.
    if (file == nullptr) return;
    OggVorbis_File vf;
    if (ov_open(file, &vf, nullptr, 0) != 0) {
        // ov_open takes over the FILE only when it succeeds, so after a failure it must be closed
        // here.
        fclose(file);
        return;
    }
    std::set<std::string> seen;
    // Asking also records the key, so ask once per comment: for two ARTIST comments the first call
    // gives false and the second gives true.
    auto repeated = [&seen](const char* key) { return !seen.insert(key).second; };
    vorbis_comment* vc = ov_comment(&vf, -1);
    for (int i = 0; vc != nullptr && i < vc->comments; ++i) {
        const char* c = vc->user_comments[i];
        int n = vc->comment_lengths[i];
        if (c == nullptr || n <= 0) continue;
        // Copied by its stated length, because a value may contain zero bytes that would cut a C
        // string short.
        std::string raw(c, (size_t)n);
        auto value = [&](const char* key) { return expand(raw.substr(strlen(key))); };
        auto rawValue = [&](const char* key) { return raw.substr(strlen(key)); };
        bool handled = false;
        for (const TextKey& k : TEXT_KEYS) {
            if (!hasKey(c, n, k.key)) continue;
            handled = true;
            std::wstring& field = store.text[k.field];
            if (!repeated(k.key)) {
                field = value(k.key);
            } else if (k.joined) {
                join(field, value(k.key));
            } else {
                // One field cannot hold both values, and a save from the store would lose the
                // second, so the decoder reports itself read-only.
                readOnly = true;
            }
            break;
        }
        if (handled) continue;
        if (hasKey(c, n, "COVERART=")) {
            // Kept as the base64 text of the comment; getImage decodes it when asked.
            if (!repeated("COVERART=")) cover = rawValue("COVERART=");
        } else if (hasKey(c, n, "ANALYSIS=")) {
            if (!repeated("ANALYSIS=")) {
                std::string v = rawValue("ANALYSIS=");
                store.analysis.copy(reinterpret_cast<const unsigned char*>(v.data()), v.size());
            }
        } else if (hasKey(c, n, "FINGERPRINT=")) {
            if (!repeated("FINGERPRINT=")) {
                std::string v = rawValue("FINGERPRINT=");
                store.fingerprint.copy(reinterpret_cast<const unsigned char*>(v.data()), v.size());
            }
        } else if (hasKey(c, n, "ORVANTA_DATA=")) {
            if (!repeated("ORVANTA_DATA=")) store.extAnalysis = rawValue("ORVANTA_DATA=");
        } else if (hasKey(c, n, "ORVANTA_AUID=")) {
            if (!repeated("ORVANTA_AUID=")) store.extAUID = rawValue("ORVANTA_AUID=");
        } else if (hasKey(c, n, "RG_RADIO=")) {
            // The gain and peak comments are not checked for repeats, so the last one in the file
            // wins, also between RG_RADIO and REPLAYGAIN_TRACK_GAIN, which share a field. atof
            // stops at the unit: "-6.50 dB" gives -6.5, and text without a number gives 0.
            store.trackGain = atof(rawValue("RG_RADIO=").c_str());
        } else if (hasKey(c, n, "RG_PEAK=")) {
            store.trackPeak = atof(rawValue("RG_PEAK=").c_str());
        } else if (hasKey(c, n, "RG_AUDIOPHILE=")) {
            store.albumGain = atof(rawValue("RG_AUDIOPHILE=").c_str());
        } else if (hasKey(c, n, "REPLAYGAIN_TRACK_GAIN=")) {
            store.trackGain = atof(rawValue("REPLAYGAIN_TRACK_GAIN=").c_str());
        } else if (hasKey(c, n, "REPLAYGAIN_TRACK_PEAK=")) {
            store.trackPeak = atof(rawValue("REPLAYGAIN_TRACK_PEAK=").c_str());
        } else if (hasKey(c, n, "REPLAYGAIN_ALBUM_GAIN=")) {
            store.albumGain = atof(rawValue("REPLAYGAIN_ALBUM_GAIN=").c_str());
        } else if (hasKey(c, n, "REPLAYGAIN_ALBUM_PEAK=")) {
            store.albumPeak = atof(rawValue("REPLAYGAIN_ALBUM_PEAK=").c_str());
        }
    }
    double total = ov_time_total(&vf, -1);
    // The library reports failure as a negative number, which becomes 0 here. Fractions are
    // dropped: 125.9 seconds gives 125.
    seconds = total > 0 ? (int)std::trunc(total) : 0;
    long rate = ov_bitrate(&vf, -1);
    bitRate = rate > 0 ? (int)rate : 0;
    vorbis_info* info = ov_info(&vf, -1);
    channels = info != nullptr ? info->channels : 0;
    // Also closes the file, which belongs to vf since ov_open. The comments and info point into
    // vf, so everything needed must be copied before this call.
    ov_clear(&vf);
}

OggDecoder::~OggDecoder() = default;

void OggDecoder::join(std::wstring& field, const std::wstring& value) {
    // Set even when nothing is appended, since the field no longer mirrors the separate comments.
    // With the default separator "A" followed by "B" becomes "A;B".
    readOnly = true;
    if (!field.empty() && !MultiFieldSeparator.empty()) field += MultiFieldSeparator + value;
}

unsigned char* OggDecoder::getImage(int* length, std::string&) {
    if (cover.empty()) {
        if (length != nullptr) *length = 0;
        return nullptr;
    }
    int n = 0;
    // Decodes afresh on each call, and the MIME type argument is left as the caller passed it.
    unsigned char* bytes = base64decode(reinterpret_cast<const unsigned char*>(cover.data()), (int)cover.size(), n);
    if (length != nullptr) *length = n;
    return bytes;
}

// ---- changing -----------------------------------------------------------------------------

bool OggDecoder::setText(TagField field, std::wstring value) {
    store.text[field] = std::move(value);
    // One flag covers all the text fields: changing a single one makes the save rewrite the whole
    // set from the store. An empty value therefore removes its comment.
    tagsChanged = true;
    return true;
}

bool OggDecoder::setAnalysis(unsigned char* data, int length) {
    // No flag is needed here or in the next three setters, because a save drops the old data
    // comments and writes them from the store every time.
    store.analysis.take(data, length);
    return true;
}

bool OggDecoder::setFingerprint(unsigned char* data, int length) {
    store.fingerprint.take(data, length);
    return true;
}

bool OggDecoder::setExtAnalysis(std::string text) {
    store.extAnalysis = std::move(text);
    return true;
}

bool OggDecoder::setExtAUID(std::string text) {
    store.extAUID = std::move(text);
    return true;
}

bool OggDecoder::setImage(std::wstring imagePath) {
    std::unique_ptr<unsigned char[]> bytes;
    int length = 0;
    // An unreadable or empty picture file returns before the old cover is touched.
    if (!readWholeFile(imagePath.c_str(), bytes, length) || length <= 0) return false;
    cover = base64encode(reinterpret_cast<const char*>(bytes.get()), length);
    imageChanged = true;
    return true;
}

bool OggDecoder::setImageBytes(unsigned char* bytes, int length, std::string) {
    if (bytes == nullptr || length < 0) return false;
    cover = base64encode(reinterpret_cast<const char*>(bytes), length);
    imageChanged = true;
    return true;
}

bool OggDecoder::clearAllImages() {
    cover.clear();
    // The flag with an empty cover makes the save drop the old COVERART comment and add none.
    imageChanged = true;
    return true;
}

// ---- saving ----------------------------------------------------------------------------------

int OggDecoder::savePendingChanges(bool keepTimes) { return savePendingChanges(std::wstring(), keepTimes); }

int OggDecoder::savePendingChanges(std::wstring target, bool keepTimes) {
    // An empty target means that the decoder's own file is replaced.
    bool inPlace = target.empty();
    if (!inPlace && !validateFile(target)) return 1;
    // Created before the file is replaced, so that the reset at the end has the earlier times to
    // go back to.
    FileTime time(path);
    FILE* in = wcsfopen(path.c_str(), L"rb");
    if (in == nullptr) return 3;
    // Declared before the vcedit state, so it is destroyed after it: the input stays open for as
    // long as the state exists.
    std::unique_ptr<FILE, int (*)(FILE*)> inGuard(in, fclose);

    ReplacementFile output;
    if (!output.create(inPlace ? path : target, path) || output.stream() == nullptr) return 4;

    std::unique_ptr<vcedit_state, void (*)(vcedit_state*)> state(vcedit_new_state(), vcedit_clear);
    if (vcedit_open(state.get(), in) < 0) return 3;

    // The old comments that stay, once each, in their old order.
    vorbis_comment* vc = vcedit_comments(state.get());
    // Holds copies, because clearing the comment list below frees the strings it owns.
    std::vector<std::string> kept;
    std::set<std::string> keptOnce;
    for (int i = 0; i < vc->comments; ++i) {
        std::string c(vc->user_comments[i], (size_t)vc->comment_lengths[i]);
        const char* p = c.data();
        int n = (int)c.size();
        if (isDataKey(p, n)) continue;
        // Without a text change the old text comments stay byte for byte, so separate ARTIST=A and
        // ARTIST=B comments survive a save that only stores new analysis data.
        if (tagsChanged && isTextKey(p, n)) continue;
        if (imageChanged && hasKey(p, n, "COVERART=")) continue;
        if (c.find('=') == std::string::npos) continue;
        // Compares whole comments exactly: a second "ARTIST=A" is dropped, while "artist=A" counts
        // as different and stays.
        if (!keptOnce.insert(c).second) continue;
        kept.push_back(c);
    }

    // Clearing frees the old entries and init leaves a valid empty list for the additions that
    // follow.
    vorbis_comment_clear(vc);
    vorbis_comment_init(vc);
    auto addText = [vc](const char* key, const std::wstring& value) {
        if (value.empty()) return;
        std::string utf8 = squash(value);
        vcedit_add_tag(vc, key, utf8.data(), (int)utf8.size());
    };
    if (tagsChanged) {
        // The tag name is passed without its "=", as the value goes in separately: "TITLE="
        // becomes "TITLE". The temporary string lives until addText returns.
        for (const TextKey& k : TEXT_KEYS) addText(std::string(k.key, strlen(k.key) - 1).c_str(), store.text[k.field]);
    }
    if (imageChanged && !cover.empty()) vcedit_add_tag(vc, "COVERART", cover.data(), (int)cover.size());
    const std::string& extAnalysis = store.extAnalysis;
    const std::string& extAUID = store.extAUID;
    if (!extAnalysis.empty()) vcedit_add_tag(vc, "ORVANTA_DATA", extAnalysis.data(), (int)extAnalysis.size());
    for (const auto& [key, data] :
         {std::pair<const char*, const TagBytes*>{"ANALYSIS", &store.analysis}, {"FINGERPRINT", &store.fingerprint}}) {
        if (data->data() != nullptr && data->length() > 0)
            vcedit_add_tag(vc, key, reinterpret_cast<const char*>(data->data()), data->length());
    }
    if (!extAUID.empty()) vcedit_add_tag(vc, "ORVANTA_AUID", extAUID.data(), (int)extAUID.size());
    // The kept comments follow the new ones and already contain their key, so they are added whole
    // instead of as a name and value.
    for (const std::string& c : kept) vcedit_add_comment(vc, c.data(), (int)c.size());

    if (vcedit_write(state.get(), output.stream()) < 0) {
        log(-1, path.c_str());
        log(0, vcedit_error(state.get()));
        return 4;
    }
    // The target gets the new content only here; each earlier return leaves this step undone.
    if (!output.commit()) return 4;
    if (inPlace && keepTimes) time.reset();
    return 0;
}

}  // namespace Veltracore

void initializeOggReader(Veltracore::VeltracoreMixer* mixer) {
    // The loader goes in before the format is registered, so the mixer does not get a format that
    // cannot load yet.
    Veltracore::setOggLoader(loadOgg);
    Veltracore::initializeOgg(mixer);
}
