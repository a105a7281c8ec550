#pragma once
// Shared pieces of the library benchmarks: songs whose tags come from
// memory, an importer that hands them to the library without touching the
// disk, and a guard that keeps the import's trace off standard output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/Engine.h"
#include "engine/UntaggedFile.h"
#include "foundation/TagDecoder.h"

namespace enginebench {

// Adding music traces its steps on standard output: send them to
// /dev/null while the benchmark runs.
class QuietOutput {
public:
    QuietOutput() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietOutput() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    QuietOutput(const QuietOutput&) = delete;
    QuietOutput& operator=(const QuietOutput&) = delete;

private:
    int saved_;
};

struct Tags {
    std::wstring name, artist, album, genre;
    int track = 0;
    int year = 0;
};

// The tags of one song, read from memory.
class Decoder : public Veltracore::UntaggedFile {
public:
    explicit Decoder(const Tags& t) : tags(t) {}
    std::wstring getName() override { return tags.name; }
    std::wstring getArtist() override { return tags.artist; }
    std::wstring getAlbum() override { return tags.album; }
    std::wstring getGenre() override { return tags.genre; }
    int getTrack() override { return tags.track; }
    int getYear() override { return tags.year; }
    std::wstring getTrackString() override { return std::to_wstring(tags.track); }
    std::wstring getYearString() override { return std::to_wstring(tags.year); }
    int getSeconds() override { return 240; }
    bool supportsComments() override { return true; }
    int getBitRate() override { return 192000; }
    int getChannels() override { return 2; }

private:
    const Tags& tags;
};

// Fixed dates and size, and the tags of one song.
class Importer : public Veltracore::FileImporter {
public:
    explicit Importer(const Tags& t) : decoder(t) {}
    long getDateAdded() override { return 1000; }
    long getLastModified() override { return 2000; }
    long getSize() override { return 4000000; }
    Veltracore::TagDecoder* getDecoder() override { return &decoder; }
    Decoder decoder;
};

}  // namespace enginebench
