#pragma once
// The standard rules of a mix's song collector: variety (random refusals),
// the duplicate-artist window, duplicate songs and excluded songs, with the
// helpers that install them.
#include <string>
#include <vector>

#include "engine/SongCollector.h"

namespace Veltracore {

// Refuses candidates at random with the given probability, except those on
// the collector's keep list; a refusal is final.
class RandomRejector : public SongRejector {
public:
    double probability;

    explicit RandomRejector(double probability) : probability(probability) {}
    bool reject(SongCollector* collector, Song* song, bool& keep) override;
    std::wstring getDescription() const override { return L"RandomRejector"; }
    void selfDestruct(void*) const override {}
};

// Refuses a candidate that duplicates one of the most recent results within
// a window of songs, minutes or megabytes; the refused candidate may come
// back once the window has moved on.
class DuplicateRejector : public SongRejector {
public:
    int window;
    int unit;  // 0 songs, 1 minutes, 2 megabytes

    DuplicateRejector(int window, int unit) : window(window), unit(unit) {}
    bool reject(SongCollector* collector, Song* song, bool& keep) override;
    virtual bool isDuplicate(const Song* collected, const Song* candidate) const = 0;
};

class DuplicateArtistRejector : public DuplicateRejector {
public:
    using DuplicateRejector::DuplicateRejector;
    bool isDuplicate(const Song* collected, const Song* candidate) const override;
    std::wstring getDescription() const override { return L"DuplicateArtistRejector"; }
    void selfDestruct(void*) const override {}
};

// Refuses for good a song already collected, or the same recording or title.
class DuplicateSongRejector : public SongRejector {
public:
    DuplicateSongRejector() = default;
    bool reject(SongCollector* collector, Song* song, bool& keep) override;
    std::wstring getDescription() const override { return L"DuplicateSongRejector"; }
    void selfDestruct(void*) const override {}
};

// Refuses for good songs that match one of a list.
class SpecificSongRejector : public SongRejector {
public:
    std::vector<Song*> songs;

    explicit SpecificSongRejector(std::vector<Song*>& songs) : songs(songs) {}
    bool reject(SongCollector* collector, Song* song, bool& keep) override;
    std::wstring getDescription() const override { return L"SpecificSongRejector"; }
    void selfDestruct(void*) const override {}
};

// Refuses nothing.
class GroupingRejector : public SongRejector {
public:
    bool flag;

    explicit GroupingRejector(bool flag = false) : flag(flag) {}
    bool reject(SongCollector*, Song*, bool&) override { return false; }
    std::wstring getDescription() const override { return L"GroupingRejector"; }
    void selfDestruct(void*) const override {}
};

void addVariety(SongCollector& collector, int variety);
void addReject(SongCollector& collector, int window, int unit);
void addDuplicateSongFilter(SongCollector& collector);
void addDefaultSpices(SongCollector& collector, int variety, int window, int unit);
void addExclusions(SongCollector& collector, std::vector<Song*>& songs);

bool auids_match(const unsigned char* a, const unsigned char* b);

}  // namespace Veltracore
