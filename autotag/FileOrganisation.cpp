#include "autotag/FileOrganisation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/FileFormat.h"
#include "autotag/NamingPatterns.h"
#include "autotag/TagEdits.h"
#include "engine/Album.h"
#include "engine/Artist.h"
#include "engine/AutoTagRows.h"
#include "engine/Engine.h"
#include "engine/EngineListener.h"
#include "engine/Song.h"
#include "foundation/CocoaUtil.h"
#include "foundation/TagDecoder.h"
#include "foundation/log.h"
#include "foundation/paths.h"
#include "foundation/UniqueFd.h"
#include "platform/RenameNoReplace.h"

namespace Veltracore {

namespace {

// Destinations this long or longer are refused.
constexpr size_t kMaxPath = 1024;

struct Place {
    bool exists = false;
    struct stat st {};
};

Place statOf(const std::wstring& path) {
    Place place;
    place.exists = ::lstat(squash(path).c_str(), &place.st) == 0;
    return place;
}

bool sameFile(const Place& a, const Place& b) {
    return a.exists && b.exists && a.st.st_dev == b.st.st_dev && a.st.st_ino == b.st.st_ino;
}

std::wstring folderOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'/');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Whether `path` is `folder` or lies inside it.
bool inside(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty()) return false;
    std::wstring prefix = folder;
    if (prefix.back() != L'/') prefix += L'/';
    return path == folder || path.compare(0, prefix.size(), prefix) == 0;
}

// Whether both files hold the same bytes.
bool sameBytes(int a, int b) {
    std::unique_ptr<unsigned char[]> x(new unsigned char[65536]), y(new unsigned char[65536]);
    if (::lseek(a, 0, SEEK_SET) != 0 || ::lseek(b, 0, SEEK_SET) != 0) return false;
    for (;;) {
        const ssize_t n = ::read(a, x.get(), 65536);
        if (n < 0) return false;
        if (n == 0) return ::read(b, y.get(), 1) == 0;
        if (!readBytes(b, y.get(), static_cast<int>(n))) return false;
        if (std::memcmp(x.get(), y.get(), static_cast<size_t>(n)) != 0) return false;
    }
}

// Copies the source to a destination that does not exist yet: a complete
// copy is written beside it and then given the destination's name, which
// fails when a file appeared there meanwhile. With `verify` the copy is read
// back and compared. False (and nothing left behind) on any failure or a
// cancellation.
bool copyToNewFile(const std::wstring& source, const std::wstring& destination, const CancelCheck& isCanceled,
                   bool verify) {
    UniqueFd in(_wopen(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return false;
    struct stat st;
    // The copy loop counts in int.
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > INT_MAX) return false;
    const std::string target = squash(destination);
    const size_t slash = target.rfind('/');
    std::string temp = (slash == std::string::npos ? std::string(".") : target.substr(0, slash)) + "/.copy-XXXXXX";
    UniqueFd out(::mkostemp(temp.data(), O_CLOEXEC));  // created exclusively, mode 0600
    if (!out.valid()) return false;
    bool ok = false;
    try {
        ok = copyBytes(in.get(), out.get(), static_cast<int>(st.st_size), isCanceled);
        if (ok && verify) ok = sameBytes(in.get(), out.get());
    } catch (...) {
        logcrash(L"copyFile (extended)");
        ok = false;
    }
    if (ok && ::fsync(out.get()) != 0) ok = false;
    if (!out.close()) ok = false;
    if (ok && platform::renameNoReplace(temp, target) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

// The folder below which a move may remove emptied folders: the library's
// watch folder that holds the old folder, else the deepest folder that
// holds both the old and the new place.
std::wstring libraryRoot(const Engine* engine, const std::wstring& oldFolder, const std::wstring& newPath) {
    for (const WatchFolder* watch : engine->watchFolders) {
        std::wstring path = watch->path;
        while (path.size() > 1 && path.back() == L'/') path.pop_back();
        if (inside(oldFolder, path)) return path;
    }
    std::wstring root = oldFolder;
    while (!root.empty() && !inside(newPath, root)) root = folderOf(root);
    return root.empty() ? std::wstring(L"/") : root;
}

// Puts the song into the album of its name in its new folder. The song
// leaves its old album first, and an old album left empty goes before the
// new one is looked for: the library finds albums by name and by the folder
// of their first song, which this song's move has changed.
void regroup(Engine* engine, Song* song, void* context) {
    Album* old = song->album;
    if (old == nullptr) return;
    const std::wstring name = old->name != nullptr ? old->name : L"";
    song->setAlbum(nullptr);  // its artists drop the album when it no longer holds them
    if (old->songs.empty()) engine->remove(old, context);
    Album* album = engine->createAlbum(name.c_str(), song, context);
    song->setAlbum(album);
    if (album != nullptr && song->artist != nullptr) {
        song->artist->add(album);
        song->artist->refreshAlbums();
    }
}

void addOnce(std::vector<Song*>& songs, Song* song) {
    for (Song* s : songs)
        if (s == song) return;
    songs.push_back(song);
}

bool setLocation(Engine* engine, Song* song, const std::wstring& path) {
    const std::wstring folder = folderOf(path);
    return engine->setSongLocation(song, engine->getCachedString(folder), engine->getCachedString(nameOf(path)));
}

// Moves a file to a path that holds no file: renamed on one volume, else
// copied, checked and only then removed at its old place. False leaves the
// file where it was.
bool moveFile(const std::wstring& from, const std::wstring& to, bool acrossVolumes) {
    const int error = platform::renameNoReplace(squash(from), squash(to));
    if (error == 0) return true;
    if (error != EXDEV || !acrossVolumes) return false;
    if (!copyToNewFile(from, to, CancelCheck(), true)) return false;
    if (wcsunlink(from.c_str()) != 0) {
        log(0, (L"The file was copied but could not be removed: " + from).c_str());
        return false;
    }
    return true;
}

using Writer = FormatDecoder;

Writer openWriter(const std::wstring& path) {
    return Writer(getTagWriter(path.c_str(), false), DecoderRelease{getFormat(path.c_str())});
}

CancelCheck cancelCheckOf(EngineListener* listener) {
    if (listener == nullptr) return CancelCheck();
    return [listener] { return listener->isCanceled(nullptr); };
}

}  // namespace

bool removeEmptyDirs(std::wstring folder, std::wstring root) {
    while (root.size() > 1 && root.back() == L'/') root.pop_back();
    bool removed = false;
    for (;;) {
        while (folder.size() > 1 && folder.back() == L'/') folder.pop_back();
        if (folder.empty() || folder == L"/") break;
        if (!root.empty() && (folder == root || !inside(folder, root))) break;
        if (wcsrmdir(folder.c_str()) != 0) break;
        removed = true;
        folder = folderOf(folder);
    }
    return removed;
}

bool copyFile(const wchar_t* source, const wchar_t* destination, EngineListener* listener, Song* song,
              bool storeAnalysis) {
    if (source == nullptr || destination == nullptr) return false;
    if (listener != nullptr && listener->isCanceled(nullptr)) return false;
    const std::wstring from = source;
    const std::wstring to = destination;
    const Place sourcePlace = statOf(from);
    if (!sourcePlace.exists || !S_ISREG(sourcePlace.st.st_mode)) return false;
    if (!folderOf(to).empty() && !validateFile(to)) return false;
    const Place target = statOf(to);
    if (target.exists) {
        // Never replaced: the source itself, or a copy of its size, counts
        // as done; any other file is left alone and the copy fails.
        if (sameFile(sourcePlace, target)) return true;
        return S_ISREG(target.st.st_mode) && target.st.st_size == sourcePlace.st.st_size &&
               !(song != nullptr && storeAnalysis && song->hasData() && (song->flags & kSongArchived) == 0);
    }
    const bool withAnalysis = song != nullptr && storeAnalysis && song->hasData() && (song->flags & kSongArchived) == 0;
    if (withAnalysis && tagWriterCanCreateNewFile(source)) {
        Writer writer = openWriter(from);
        if (!writer) return false;
        const bool stored = storeData(nullptr, static_cast<TagWriter*>(writer.get()), song, to);
        writer.reset();
        // When the source already holds the data nothing is written: a plain
        // copy then carries it.
        if (stored && statOf(to).exists) return true;
        if (!stored) return false;
    }
    if (!copyToNewFile(from, to, cancelCheckOf(listener), false)) return false;
    if (!withAnalysis) return true;
    Writer writer = openWriter(to);
    if (!writer) return false;
    return storeData(nullptr, static_cast<TagWriter*>(writer.get()), song, std::wstring());
}

bool renameFile(Engine* engine, Song* song, std::string pattern) {
    if (engine == nullptr || song == nullptr) return false;
    const std::wstring from = song->getFull();
    bool ok = false;
    if (pattern.find('\\') == std::string::npos) {
        const std::wstring name = expand(fillInPattern(pattern, engine, song, ok, true));
        if (!ok || name.empty() || name.find(L'/') != std::wstring::npos || name == L"." || name == L"..") return false;
        if (song->fileName != nullptr && name == song->fileName) return true;
        const std::wstring to = folderOf(from) + L"/" + name;
        if (platform::renameNoReplace(squash(from), squash(to)) != 0) return false;
        return engine->setSongLocation(song, song->folder, engine->getCachedString(name));
    }
    if (!pattern.empty() && pattern[0] == '.') return false;
    std::wstring to = expand(fillInPattern(pattern, engine, song, ok, true));
    if (!ok) return false;
    to = fixPath(to);
    if (!to.empty() && to[0] != L'/') to = folderOf(from) + L"/" + to;
    if (to.empty() || to.back() == L'/' || to.size() >= kMaxPath) return false;
    if (to == from) return true;
    const Place target = statOf(to);
    if (target.exists) return false;  // another file, or this one under another name
    if (!validateFile(to)) return false;
    if (!moveFile(from, to, true)) return false;
    return setLocation(engine, song, to);
}

bool organizeFiles(Engine* engine, std::vector<AutoTagsTableRow*>& rows, bool copyOnly, bool removeEmptyFolders,
                   std::vector<std::wstring>& failed, std::vector<Song*>& changed, EngineListener* listener,
                   void* context) {
    if (engine == nullptr) return false;
    if (listener == nullptr) listener = engine->listener;
    for (AutoTagsTableRow* row : rows) row->done = false;
    const bool regrouping = engine->restrictAlbumsToDirectories && !copyOnly;
    bool result = true;
    auto fail = [&](const AutoTagsTableRow* row) {
        failed.push_back(row->filePath);
        result = false;
    };
    for (AutoTagsTableRow* row : rows) {
        if (listener != nullptr && listener->isCanceled(context)) return result;
        if (row->newValue.empty()) continue;
        bool relative = false;
        const std::wstring to = resolvePath(row->filePath, row->newValue, relative);
        const std::wstring& from = row->filePath;
        const Place sourcePlace = statOf(from);
        const Place target = statOf(to);
        if (copyOnly) {
            bool copied;
            if (target.exists)
                copied = sameFile(sourcePlace, target) || (S_ISREG(target.st.st_mode) && sourcePlace.exists &&
                                                           target.st.st_size == sourcePlace.st.st_size);
            else
                copied = validateFile(to) && copyToNewFile(from, to, CancelCheck(), false);
            if (copied)
                row->done = true;
            else
                fail(row);
            continue;
        }
        if (to.size() >= kMaxPath || !sourcePlace.exists) {
            fail(row);
            continue;
        }
        if (to == from) {  // already in place
            row->done = true;
            continue;
        }
        // An existing destination is never replaced, also not when it is
        // this very file under another name.
        if (target.exists || !validateFile(to) || !moveFile(from, to, false)) {
            fail(row);
            continue;
        }
        row->done = true;
        Song* song = getSong(engine, row);
        if (song == nullptr) continue;
        const std::wstring oldFolder = folderOf(song->getFull());
        if (removeEmptyFolders) removeEmptyDirs(oldFolder, libraryRoot(engine, oldFolder, to));
        const std::wstring newFolder = folderOf(to);
        const bool regroupThis = regrouping && wcsicmp(newFolder.c_str(), oldFolder.c_str()) != 0;
        setLocation(engine, song, to);
        if (regroupThis) regroup(engine, song, context);
        engine->setDirty(false);
        addOnce(changed, song);
    }
    return result;
}

}  // namespace Veltracore
