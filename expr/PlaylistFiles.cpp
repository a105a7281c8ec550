/*
 * Reads M3U files into paths or library songs, and writes song lists as M3U, ASX or a property
 * list. Reading runs through forEachLine: a line starting with '#' is a comment, and other lines
 * are trimmed at the end, expanded and resolved against the playlist's own path. The writers share
 * one course: create a ReplacementFile, write to its stream, then commit, whose failure is
 * reported as false. Titles pass through oneLine for M3U and through xmlText for the XML forms, so
 * that their characters cannot break the format around them.
 */
#include "expr/PlaylistFiles.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "audio/SafeFile.h"
#include "autotag/NamingPatterns.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/Engine.h"
#include "engine/Ideas.h"
#include "engine/Song.h"
#include "expr/UserPlaylist.h"
#include "foundation/CocoaUtil.h"
#include "foundation/escapes.h"
#include "foundation/paths.h"
#include "foundation/textutil.h"

namespace Veltracore {

std::string extm3u_pattern;

namespace {

// The six characters that isspace accepts in the C locale, tested without regard to the current
// locale and also defined for negative char values, which isspace is not.
bool isTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool isComment(const std::string& line) { return !line.empty() && line[0] == '#'; }

// Compares the first 7 characters without regard to case, so "#extm3u" counts, and so does a
// header with more text after it.
bool isExtendedHeader(const std::string& line) {
    return line.size() >= 7 && strncasecmp(line.c_str(), "#EXTM3U", 7) == 0;
}

// Trims the end alone: "a.mp3 \r" becomes "a.mp3", while leading blanks stay part of the name.
// This is also what removes the '\r' of a CRLF line, since forEachLine takes off just the '\n'.
std::string trimmedEnd(const std::string& line) {
    size_t n = line.size();
    while (n > 0 && isTrailingSpace(line[n - 1])) --n;
    return line.substr(0, n);
}

using FileHandle = std::unique_ptr<FILE, int (*)(FILE*)>;

// The handle closes the file when it goes out of scope; callers compare it with nullptr to learn
// whether the open failed.
FileHandle openForReading(const std::wstring& path) { return FileHandle(wcsfopen(path.c_str(), L"r"), &std::fclose); }

// Calls `each` with every line of the file, whole whatever its length and
// without its line end.
template <class Each>
void forEachLine(const FileHandle& file, Each each) {
    std::unique_ptr<char, void (*)(void*)> buffer(nullptr, &std::free);
    size_t capacity = 0;
    for (;;) {
        // getline may move the buffer, so ownership is given up for the call and taken back right
        // after it. Even a call that fails can leave an allocated buffer, which the reset before
        // the break makes sure is freed.
        char* raw = buffer.release();
        const ssize_t n = getline(&raw, &capacity, file.get());
        buffer.reset(raw);
        // A negative count means end of file or a read error; both end the loop in the same way.
        if (n < 0) break;
        // Built from the returned length, so a zero byte within a line does not cut it short.
        std::string line(buffer.get(), static_cast<size_t>(n));
        // The last line of a file may have no line end, hence the test before removing it.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        each(line);
    }
}

bool holdsLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

// A title on one line: line breaks become blanks.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\r' || c == '\n') c = ' ';
    return text;
}

// On failure ok is false and the result 0; the callers test ok and then keep their old fileTime.
int32_t modificationTime(const std::wstring& path, bool& ok) {
    struct stat st;
    ok = wcsstat(path.c_str(), &st) == 0;
    return ok ? static_cast<int32_t>(st.st_mtime) : 0;
}

std::string titleOf(const Song* song) { return squash(song->name != nullptr ? song->name : L""); }

// Both results go through oneLine, because a line break in a title would begin a new line that a
// reader takes for an entry.
std::string extinfTitle(Engine* engine, const Song* song) {
    if (!extm3u_pattern.empty()) {
        bool ok = true;
        std::string filled = fillInPattern(extm3u_pattern, engine, song, ok, false);
        if (ok) return oneLine(filled);
    }
    return oneLine(titleOf(song));
}

// With no pattern set, a song of 215 seconds named Blue gives "#EXTINF:215,Blue".
void writeExtinf(FILE* f, Engine* engine, const Song* song) {
    std::fprintf(f, "#EXTINF:%d,%s\n", song->seconds, extinfTitle(engine, song).c_str());
}

// Text for XML content and attribute values: characters XML 1.0 does not
// allow are dropped, the special characters become entities.
std::string xmlText(const wchar_t* text) {
    std::wstring clean;
    for (const wchar_t* p = text != nullptr ? text : L""; *p != 0; ++p) {
        const wchar_t c = *p;
        // The gaps between the ranges drop control characters such as 0x1, the surrogates 0xD800
        // to 0xDFFF, and 0xFFFE and 0xFFFF. This happens before encoding, as XML 1.0 does not
        // allow these characters as numeric references either.
        const bool allowed = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                             (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        if (allowed) clean += c;
    }
    return squash(XMLEncode(clean));
}

// This and the two helpers below may return null, which xmlText turns into an empty text.
const wchar_t* artistName(const Song* s) { return s->artist != nullptr ? s->artist->name : nullptr; }
const wchar_t* albumName(const Song* s) { return s->album != nullptr ? s->album->name : nullptr; }
const wchar_t* genreName(const Song* s) { return s->genre != nullptr ? s->genre->name : nullptr; }

// Splits at the last separator; a path whose only separator is its first
// character, or that has none, is both parts.
void splitLocation(const std::wstring& full, std::wstring& folder, std::wstring& fileName) {
    // A backslash separates too. "/music/a/b.mp3" is cut into "/music/a" and "b.mp3", while
    // "/b.mp3" has its cut at 0 and is given whole as both parts.
    const size_t cut = full.find_last_of(L"/\\");
    if (cut == std::wstring::npos || cut == 0) {
        folder = full;
        fileName = full;
        return;
    }
    folder = full.substr(0, cut);
    fileName = full.substr(cut + 1);
}

}  // namespace

// Flag and type must both fit: a song flagged as offered that is not a RecommendableSong also
// gives an empty text.
std::wstring getURL(const Song* song) {
    if (song == nullptr || (song->flags & kSongOffered) == 0) return std::wstring();
    const auto* offered = dynamic_cast<const RecommendableSong*>(song);
    return offered != nullptr ? offered->getPlayURL() : std::wstring();
}

// ---- user playlists ----

std::wstring UserPlaylist::resolvePath(std::wstring entry, bool& wasRelative) const {
    // The leading :: is needed to reach the free function, as the plain name would find this
    // method.
    return ::resolvePath(path, std::move(entry), wasRelative);
}

bool UserPlaylist::load(Engine* engine) {
    if (path.empty()) return false;
    const FileHandle file = openForReading(path);
    if (file == nullptr) return false;
    // Cleared once the file is open, so a failed open keeps the entries held so far.
    clear();
    int relativeCount = 0;
    int absoluteCount = 0;
    forEachLine(file, [&](const std::string& line) {
        if (isComment(line)) {
            // A header found when the list is already loaded and not yet extended is a change and
            // sets dirty; during the first load it just sets extended.
            if (isExtendedHeader(line) && !extended) {
                extended = true;
                if (loaded) dirty = true;
            }
            return;
        }
        bool wasRelative = false;
        const std::wstring full = resolvePath(expand(trimmedEnd(line)), wasRelative);
        ++(wasRelative ? relativeCount : absoluteCount);
        std::wstring folder;
        std::wstring fileName;
        splitLocation(full, folder, fileName);
        // The lookup takes folder and file name apart. An entry without a song is not added, and
        // dirty then records that the list differs from its file.
        Song* song = engine != nullptr ? engine->getSongByFile(folder.c_str(), fileName.c_str()) : nullptr;
        if (song != nullptr)
            add(song);
        else
            dirty = true;
    });
    // The style changes when all entries agree: 3 relative and 0 absolute set relative, 0 and 2
    // clear it, while 2 and 1, or a file without entries, leave it as it was.
    if (relativeCount > 0 && absoluteCount == 0) relative = true;
    if (absoluteCount > 0 && relativeCount == 0) relative = false;
    bool ok = false;
    const int32_t time = modificationTime(path, ok);
    if (ok) fileTime = time;
    if (engine != nullptr) engine->setDirty(false);
    loaded = true;
    return true;
}

// Works from the stored references and not from songs, so a path that getSong finds no song for is
// still written, just without its EXTINF line.
bool UserPlaylist::save(Engine* engine) {
    ReplacementFile out;
    if (path.empty() || !out.create(path)) return false;
    FILE* f = out.stream();
    if (f == nullptr) return false;
    if (extended) std::fputs("#EXTM3U\n", f);
    for (size_t i = 0; i < references.size(); ++i) {
        const std::wstring entry = references[i]->path;
        // A path with a line break cannot be one line of the file.
        if (holdsLineBreak(entry)) continue;
        if (extended)
            if (const Song* song = getSong(i, engine)) writeExtinf(f, engine, song);
        // Relative entries are worked out from the playlist's own path, the same base that
        // resolvePath uses when they are read back.
        const std::string line =
            relative ? getSquashedRelativePath(path.c_str(), entry.c_str(), false) : squashFile(entry.c_str(), false);
        std::fprintf(f, "%s\n", line.c_str());
    }
    if (!out.commit()) return false;
    bool ok = false;
    // Read after the commit, when the new file stands at path; an earlier call would see the time
    // of the old one.
    const int32_t time = modificationTime(path, ok);
    if (ok) fileTime = time;
    if (engine != nullptr) engine->setDirty(false);
    return true;
}

void UserPlaylist::refreshContents(Engine*, void*) { refreshEntries(); }

// Rereads the entries as bare paths, without the engine, where load looks up a song for each.
bool UserPlaylist::refreshEntries() {
    // A list with unsaved changes is left alone, so the file does not replace them; this counts as
    // success, as does a list without a path.
    if (path.empty() || dirty) return true;
    // The ending may be in either case, but a path that is just ".m3u" has size 4 and is refused.
    if (!(path.size() > 4 && endsWithIgnoreCase(path.c_str(), L".m3u"))) return false;
    clear();
    const FileHandle file = openForReading(path);
    if (file == nullptr) return false;
    int relativeCount = 0;
    int absoluteCount = 0;
    forEachLine(file, [&](const std::string& line) {
        if (isComment(line)) {
            if (isExtendedHeader(line)) setExtended(true, true);
            return;
        }
        const std::string entry = trimmedEnd(line);
        // Tested after trimming, so a line of nothing but blanks is skipped too.
        if (entry.empty()) return;
        bool wasRelative = false;
        std::wstring full = resolvePath(expand(entry), wasRelative);
        ++(wasRelative ? relativeCount : absoluteCount);
        add(std::move(full));
    });
    // The same rule as in load: mixed entries or none leave the style unchanged.
    if (relativeCount > 0 && absoluteCount == 0) setRelative(true, false);
    if (absoluteCount > 0 && relativeCount == 0) setRelative(false, false);
    return true;
}

// ---- lists of paths ----

bool loadPlaylist(std::wstring path, std::vector<std::wstring>& out) {
    const FileHandle file = openForReading(path);
    if (file == nullptr) return false;
    // Emptied after the open succeeded, so on false the caller's list is untouched.
    out.clear();
    forEachLine(file, [&](const std::string& line) {
        if (isComment(line)) return;
        bool wasRelative = false;
        // The playlist's path is the base for relative entries; resolvePath needs the flag, but
        // its value is not used here.
        out.push_back(resolvePath(path, expand(trimmedEnd(line)), wasRelative));
    });
    return true;
}

// ---- exports ----

bool savePlaylistAsM3U(std::wstring path, Engine* engine, std::vector<Song*>& songs, bool extended) {
    ReplacementFile out;
    if (!out.create(path)) return false;
    FILE* f = out.stream();
    if (f == nullptr) return false;
    if (extended) std::fputs("#EXTM3U\n", f);
    for (const Song* song : songs) {
        if (song == nullptr) continue;
        // An offered song is written by its play address, any other by its file path.
        const std::wstring location = (song->flags & kSongOffered) != 0 ? getURL(song) : song->getFull();
        // Nothing is written for an offered song without address, nor for a
        // location that cannot stand on one line.
        if (location.empty() || holdsLineBreak(location)) continue;
        // Comes after the location has passed the test above, so no EXTINF line is left without
        // the entry it describes.
        if (extended) writeExtinf(f, engine, song);
        std::fprintf(f, "%s\n", squash(location).c_str());
    }
    return out.commit();
}

bool savePlaylistAsM3U(std::wstring path, Engine* engine, std::vector<Song*>& songs) {
    bool extended = !extm3u_pattern.empty();
    // One offered song is enough to make the whole file extended, for the other songs as well.
    for (const Song* s : songs)
        if (s != nullptr && (s->flags & kSongOffered) != 0) extended = true;
    return savePlaylistAsM3U(std::move(path), engine, songs, extended);
}

bool savePlaylistAsM3U(std::wstring path, std::vector<SongIdea*>& ideas) {
    ReplacementFile out;
    if (!out.create(path)) return false;
    FILE* f = out.stream();
    if (f == nullptr) return false;
    std::fputs("#EXTM3U\n", f);
    for (const SongIdea* idea : ideas) {
        // A break in the location skips the idea, while one in the title just becomes a blank: a
        // changed title still reads, but a changed location would name something else.
        if (idea == nullptr || holdsLineBreak(idea->location)) continue;
        std::fprintf(f, "#EXTINF:%d,%s\n", idea->seconds, oneLine(squash(idea->title)).c_str());
        std::fprintf(f, "%s\n", squash(idea->location).c_str());
    }
    return out.commit();
}

bool savePlaylistAsWAX(std::wstring path, std::vector<Song*>& songs) {
    ReplacementFile out;
    if (!out.create(path)) return false;
    FILE* f = out.stream();
    if (f == nullptr) return false;
    std::fputs("<ASX VERSION=\"3.0\">\n", f);
    std::fputs("<Param Name=\"Name\" Value=\"Veltracore Mixer\"/>\n", f);
    std::fputs("<Param Name=\"AllowShuffle\" Value=\"Yes\"/>\n", f);
    for (const Song* song : songs) {
        if (song == nullptr) continue;
        // Title and artist are converted once here because each is written twice below.
        const std::string title = xmlText(song->name);
        const std::string artist = xmlText(artistName(song));
        std::fputs("<Entry>", f);
        std::fprintf(f, "<Title>%s</Title>\n", title.c_str());
        std::fprintf(f, "<Param Name=\"Name\" Value=\"%s\" />\n", title.c_str());
        std::fprintf(f, "<Param Name=\"Genre\" Value=\"%s\" />\n", xmlText(genreName(song)).c_str());
        std::fprintf(f, "<Param Name=\"Artist\" Value=\"%s\" />\n", artist.c_str());
        std::fprintf(f, "<Author>%s</Author>\n", artist.c_str());
        std::fprintf(f, "<Param Name=\"Album\" Value=\"%s\" />\n", xmlText(albumName(song)).c_str());
        std::fputs("<Param Name=\"MediaType\" Value=\"audio\" />\n", f);
        const std::wstring location = (song->flags & kSongOffered) != 0 ? getURL(song) : song->getFull();
        // A song without a location keeps its Entry with title and artist, but gets no REF.
        if (!location.empty()) std::fprintf(f, "<REF HREF=\"%s\" />\n", xmlText(location.c_str()).c_str());
        std::fputs("</Entry>", f);
    }
    std::fputs("</ASX>", f);
    return out.commit();
}

bool savePlaylistAsITunes(std::wstring path, std::vector<Song*>& songs) {
    ReplacementFile out;
    if (!out.create(path)) return false;
    FILE* f = out.stream();
    if (f == nullptr) return false;
    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", f);
    std::fputs(
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n",
        f);
    std::fputs("<plist version=\"1.0\">\n<dict>\n", f);
    std::fputs("  <key>Major Version</key><integer>1</integer>\n", f);
    std::fputs("  <key>Minor Version</key><integer>1</integer>\n", f);
    std::fputs("  <key>Application Version</key><integer>4.0</integer>\n", f);
    std::fputs("  <key>Tracks</key>\n  <dict>\n", f);
    // Numbers count the songs that are not null: for A, null, B the tracks are 50000 and 50001.
    // The playlist further down refers to tracks by these numbers.
    int n = 50000;
    for (const Song* song : songs) {
        if (song == nullptr) continue;
        std::fprintf(f, "    <key>%d</key>\n    <dict>\n", n);
        std::fprintf(f, "      <key>Track ID</key><integer>%d</integer>\n", n);
        std::fprintf(f, "      <key>Name</key><string>%s</string>\n", xmlText(song->name).c_str());
        std::fprintf(f, "      <key>Artist</key><string>%s</string>\n", xmlText(artistName(song)).c_str());
        std::fputs("      <key>Kind</key><string>MPEG audio strean</string>\n", f);
        std::fprintf(f, "      <key>Genre</key><string>%s</string>\n", xmlText(genreName(song)).c_str());
        std::fprintf(f, "      <key>Album</key><string>%s</string>\n", xmlText(albumName(song)).c_str());
        std::fprintf(f, "      <key>Location</key><string>file://localhost/%s</string>\n",
                     xmlText(song->getFull().c_str()).c_str());
        std::fputs("    </dict>\n", f);
        ++n;
    }
    std::fputs("  </dict>\n  <key>Playlists</key>\n  <array>\n    <dict>\n", f);
    std::fputs("      <key>Name</key><string>Test Playlist</string>\n", f);
    std::fputs("      <key>All Items</key><true/>\n      <key>Playlist Items</key>\n      <array>\n", f);
    // Must restart at the value of the track loop, and the loop must skip the same nulls, or the
    // playlist items would point at other tracks.
    n = 50000;
    for (const Song* song : songs) {
        if (song == nullptr) continue;
        std::fprintf(f, "        <dict>\n          <key>TrackID</key><integer>%d</integer>\n        </dict>\n", n);
        ++n;
    }
    std::fputs("      </array>\n    </dict>\n  </array>\n</dict>\n</plist>\n", f);
    return out.commit();
}

}  // namespace Veltracore
