/*
 * Reads and changes the tags of MP4 files through TagLib and answers with a Status. The two
 * readers open the file itself and put their result in a separate output file. The three changers
 * hand a callback to editFile, which runs it on a temporary copy and renames that copy over the
 * file only after the callback, the save and the flush have succeeded. One table links field names
 * to atoms for reading and writing alike, so what is written under a key is read back under it.
 */
#include "standins/mp4tagprobe/Mp4Tags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4properties.h>
#include <taglib/mp4tag.h>
#include <taglib/tstring.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mp4probe {

namespace {

// readTags strips this prefix from an atom to get the custom name and writeTags puts it back:
// "custom:mood" is stored under this prefix followed by "mood".
const std::string CUSTOM_MEAN = "----:com.orvanta:";

struct TextAtom {
    const char* key;
    const char* atom;
};
const TextAtom TEXT_ATOMS[] = {
    {"name", "\251nam"},
    {"artist", "\251ART"},
    {"album", "\251alb"},
    {"genre", "\251gen"},
    {"composer", "\251wrt"},
    {"year", "\251day"},
    {"conductor", "----:com.apple.iTunes:CONDUCTOR"},
    {"orchestra", "----:com.apple.iTunes:ORCHESTRA"},
    {"lyricist", "----:com.apple.iTunes:LYRICIST"},
};

// A value as one output line holds it: line breaks become blanks, so no
// tag text can start a line of its own.
std::string oneLine(const TagLib::String& text) {
    std::string bytes = text.to8Bit(true);
    for (char& c : bytes) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return bytes;
}

// Uses the first value only. A missing atom and an empty list both give an empty string, for which
// readTags writes no line.
std::string firstText(const TagLib::MP4::Tag* tag, const std::string& atom) {
    if (!tag->contains(atom)) return std::string();
    TagLib::StringList list = tag->item(atom).toStringList();
    return list.isEmpty() ? std::string() : oneLine(list.front());
}

// write() may take fewer bytes than offered: if 4 of 10 go out, the loop goes on with the other 6.
// An interrupted call is repeated, and a result of 0 counts as failure so the loop cannot spin.
bool writeAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t done = ::write(fd, data, n);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        n -= (size_t)done;
    }
    return true;
}

// Writes the whole output file (never through a link).
bool writeOutput(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes.data(), bytes.size());
    // close() can be the first to report a failed write, so its result counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool readWhole(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // The upper limit keeps the size within the unsigned count that writeImage passes to TagLib.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= INT_MAX;
    if (ok) {
        bytes.resize((size_t)st.st_size);
        size_t got = 0;
        while (ok && got < bytes.size()) {
            ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            // End of file before the expected size means the file shrank; failing here avoids a
            // picture padded with zero bytes.
            if (n <= 0)
                ok = false;
            else
                got += (size_t)n;
        }
    }
    ::close(fd);
    return ok;
}

// A copy of the file beside it that TagLib edits; commit() flushes it and
// renames it over the file, otherwise it is removed.
class Edit {
public:
    explicit Edit(const std::string& file) {
        // Links are resolved first, so the later rename replaces the real file and not the link to
        // it. realpath() allocates its result, hence free.
        std::unique_ptr<char, void (*)(void*)> real(realpath(file.c_str(), nullptr), free);
        target = real ? std::string(real.get()) : file;
    }
    ~Edit() {
        // The path is empty before begin() has made the copy and after commit() has moved it, so
        // only an abandoned copy is removed.
        if (!copyPath.empty()) ::unlink(copyPath.c_str());
    }
    Edit(const Edit&) = delete;
    Edit& operator=(const Edit&) = delete;

    // Makes the copy with the original's permission bits. After a failure the caller just drops
    // the object; the destructor clears up.
    bool begin() {
        int in = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        if (fstat(in, &original) != 0 || !S_ISREG(original.st_mode)) {
            ::close(in);
            return false;
        }
        size_t slash = target.rfind('/');
        // rename() works only within one file system, so the copy goes in the target's own folder:
        // "/music/a.m4a" gives "/music/.mp4probe-XXXXXX", and a bare "a.m4a" uses ".".
        std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
        std::string pattern = folder + "/.mp4probe-XXXXXX";
        // mkostemp() overwrites the X characters in place and so needs a writable, null-terminated
        // buffer.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        int out = mkostemp(name.data(), O_CLOEXEC);
        if (out < 0) {
            ::close(in);
            return false;
        }
        copyPath = name.data();
        // mkostemp() creates the file for its owner only; without this the renamed copy would lose
        // the original's mode.
        bool ok = fchmod(out, original.st_mode & 07777) == 0;
        char buffer[65536];
        ssize_t n;
        while (ok && ((n = ::read(in, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))) {
            if (n > 0) ok = writeAll(out, buffer, (size_t)n);
        }
        if (n < 0) ok = false;
        if (::close(out) != 0) ok = false;
        ::close(in);
        return ok;
    }

    const std::string& copy() const { return copyPath; }

    bool commit(bool keepTime) {
        int fd = ::open(copyPath.c_str(), O_RDWR | O_CLOEXEC);
        // The data must reach the disk before the rename, or a crash could leave the file's name
        // on incomplete contents.
        bool ok = fd >= 0 && fsync(fd) == 0;
        if (fd >= 0 && ::close(fd) != 0) ok = false;
        if (!ok || ::rename(copyPath.c_str(), target.c_str()) != 0) return false;
        // The temporary name is gone now, so the destructor must not unlink it.
        copyPath.clear();
        if (keepTime) {
            // The first entry sets the access time to now, the second restores the modification
            // time begin() recorded. A failure here does not undo the change, which is already in
            // place.
            timespec times[2] = {{0, UTIME_NOW}, original.st_mtim};
            utimensat(AT_FDCWD, target.c_str(), times, 0);
        }
        return true;
    }

private:
    std::string target;
    std::string copyPath;
    struct stat original {};
};

// Runs one change on an edited copy of the file and puts it in place.
template <class Change>
Status editFile(const std::string& file, bool keepTime, Change change) {
    Edit edit(file);
    if (!edit.begin()) return NotMp4;
    {
        // The inner block makes TagLib close the copy before commit() flushes and renames it. The
        // false skips the audio properties, which no change needs.
        TagLib::MP4::File mp4(edit.copy().c_str(), false);
        if (!mp4.isValid() || mp4.tag() == nullptr) return NotMp4;
        Status status = change(*mp4.tag());
        // Leaving early drops the copy, so a refused change leaves the file as it was.
        if (status != Done) return status;
        if (!mp4.save()) return WriteFailed;
    }
    return edit.commit(keepTime) ? Done : WriteFailed;
}

void setText(TagLib::MP4::Tag& tag, const std::string& atom, const std::string& value) {
    // An empty value removes the atom; otherwise a single value replaces whatever list was there.
    if (value.empty()) {
        tag.removeItem(atom);
    } else {
        tag.setItem(atom, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    }
}

// "n" or "n/total"; anything without a positive number removes the track.
void setTrack(TagLib::MP4::Tag& tag, const std::string& value) {
    char* end = nullptr;
    long number = strtol(value.c_str(), &end, 10);
    long total = 0;
    // "3/12" stops at the slash with number 3 and then reads total 12; "3" leaves the total 0, and
    // "abc" gives number 0, which removes the track.
    if (end != nullptr && *end == '/') total = strtol(end + 1, nullptr, 10);
    if (number <= 0 || number > INT_MAX) {
        tag.removeItem("trkn");
        return;
    }
    // A total outside the int range is stored as 0, which readTags takes as no total.
    tag.setItem("trkn", TagLib::MP4::Item((int)number, total > 0 && total <= INT_MAX ? (int)total : 0));
}

// Goes by the leading bytes, not the file name. Data shorter than a signature simply does not
// match it, and unrecognised data is still stored, as Unknown.
TagLib::MP4::CoverArt::Format pictureFormat(const std::string& bytes) {
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return TagLib::MP4::CoverArt::PNG;
    if (bytes.compare(0, 3, "\xff\xd8\xff") == 0) return TagLib::MP4::CoverArt::JPEG;
    if (bytes.compare(0, 4, "GIF8") == 0) return TagLib::MP4::CoverArt::GIF;
    if (bytes.compare(0, 2, "BM") == 0) return TagLib::MP4::CoverArt::BMP;
    return TagLib::MP4::CoverArt::Unknown;
}

}  // namespace

Status readTags(const std::string& file, const std::string& output) {
    TagLib::MP4::File mp4(file.c_str(), true, TagLib::AudioProperties::Average);
    if (!mp4.isValid() || mp4.tag() == nullptr) return NotMp4;
    const TagLib::MP4::Tag* tag = mp4.tag();
    std::string out;
    auto line = [&out](const std::string& key, const std::string& value) {
        if (!value.empty()) out += key + " " + value + "\n";
    };
    for (const TextAtom& text : TEXT_ATOMS) line(text.key, firstText(tag, text.atom));
    if (tag->contains("trkn")) {
        TagLib::MP4::Item::IntPair track = tag->item("trkn").toIntPair();
        // The pair (3, 12) gives "track 3/12" and (3, 0) gives "track 3".
        if (track.first > 0)
            line("track", std::to_string(track.first) + (track.second > 0 ? "/" + std::to_string(track.second) : ""));
    }
    if (const TagLib::MP4::Properties* properties = mp4.audioProperties()) {
        if (properties->lengthInSeconds() > 0) line("seconds", std::to_string(properties->lengthInSeconds()));
        // TagLib reports kilobits per second, so 128 becomes 128000; widening first keeps the
        // product from overflowing.
        if (properties->bitrate() > 0) line("bitrate", std::to_string((long long)properties->bitrate() * 1000));
        if (properties->channels() > 0) line("channels", std::to_string(properties->channels()));
    }
    for (const auto& [key, item] : tag->itemMap()) {
        std::string atom = key.to8Bit(false);
        if (atom.compare(0, CUSTOM_MEAN.size(), CUSTOM_MEAN) != 0) continue;
        std::string name = atom.substr(CUSTOM_MEAN.size());
        // A blank separates key and value in the output, so a name containing one could not be
        // told from its value.
        if (name.empty() || name.find_first_of(" \t\r\n") != std::string::npos) continue;
        line("custom:" + name, firstText(tag, atom));
    }
    if (tag->contains("covr") && !tag->item("covr").toCoverArtList().isEmpty()) line("image", "1");
    if (mp4.readOnly() || access(file.c_str(), W_OK) != 0) line("readonly", "1");
    return writeOutput(output, out) ? Done : WriteFailed;
}

// Assignments apply in order, so the last one for a key wins. One bad assignment discards them
// all, since they were made on the copy.
Status writeTags(const std::string& file, const std::vector<std::string>& assignments, bool keepTime) {
    return editFile(file, keepTime, [&assignments](TagLib::MP4::Tag& tag) {
        for (const std::string& assignment : assignments) {
            // Only the first "=" splits: "name=a=b" sets name to "a=b".
            size_t equals = assignment.find('=');
            if (equals == std::string::npos || equals == 0) return Usage;
            std::string key = assignment.substr(0, equals);
            std::string value = assignment.substr(equals + 1);
            bool known = false;
            for (const TextAtom& text : TEXT_ATOMS) {
                if (key == text.key) {
                    setText(tag, text.atom, value);
                    known = true;
                }
            }
            if (known) continue;
            if (key == "track") {
                setTrack(tag, value);
            } else if (key.compare(0, 7, "custom:") == 0 && key.size() > 7) {
                // Both 7s are the length of "custom:", and the size test demands at least one
                // character after it.
                setText(tag, CUSTOM_MEAN + key.substr(7), value);
            } else {
                return Usage;
            }
        }
        return Done;
    });
}

Status readImage(const std::string& file, const std::string& output) {
    TagLib::MP4::File mp4(file.c_str(), false);
    if (!mp4.isValid() || mp4.tag() == nullptr) return NotMp4;
    const TagLib::MP4::Tag* tag = mp4.tag();
    if (!tag->contains("covr")) return NoImage;
    TagLib::MP4::CoverArtList covers = tag->item("covr").toCoverArtList();
    if (covers.isEmpty() || covers.front().data().isEmpty()) return NoImage;
    TagLib::ByteVector data = covers.front().data();
    // The size is passed along because picture data may contain zero bytes.
    return writeOutput(output, std::string(data.data(), data.size())) ? Done : WriteFailed;
}

Status writeImage(const std::string& file, const std::string& picture, bool keepTime) {
    std::string bytes;
    // Reading the picture first means an unusable one is refused before any copy is made.
    if (!readWhole(picture, bytes)) return NoImage;
    return editFile(file, keepTime, [&bytes](TagLib::MP4::Tag& tag) {
        TagLib::MP4::CoverArtList covers;
        covers.append(
            TagLib::MP4::CoverArt(pictureFormat(bytes), TagLib::ByteVector(bytes.data(), (unsigned)bytes.size())));
        tag.setItem("covr", TagLib::MP4::Item(covers));
        return Done;
    });
}

// A file without covers is still saved and replaced, and gives Done if that succeeds.
Status clearImages(const std::string& file, bool keepTime) {
    return editFile(file, keepTime, [](TagLib::MP4::Tag& tag) {
        tag.removeItem("covr");
        return Done;
    });
}

}  // namespace mp4probe
