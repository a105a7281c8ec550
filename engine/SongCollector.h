#pragma once
// The bounded result list of one mix: scored candidates are offered one at a
// time and accepted while they fit the capacity (songs, minutes or
// megabytes) and no rule refuses them; a refused candidate that may become
// acceptable later is parked and taken as soon as the rules allow.
#include <cstdint>
#include <string>
#include <vector>

namespace Veltracore {

class MusicData;
class Song;
class SongCollector;

// A scored candidate; in a song collector the item is always a song.
struct FastScore {
    double score = 0.0;
    MusicData* item = nullptr;
};

// A rule of the collector: true refuses the candidate. A rule clears
// mayDefer when its refusal is final.
class SongRejector {
public:
    virtual ~SongRejector();
    virtual bool reject(SongCollector* collector, Song* song, bool& mayDefer) = 0;
    virtual std::wstring getDescription() const = 0;
    virtual void selfDestruct(void* context) const = 0;
};

// Told of every song the collector accepts.
class PlaylistModifier {
public:
    virtual ~PlaylistModifier();
    virtual void songAdded(SongCollector* collector, Song* song) = 0;
};

class SongCollector {
public:
    static constexpr int kDeferredCapacity = 100;
    // After this many candidates that did not fit, the collector asks to stop.
    static constexpr int kMaxMisses = 9;

    int64_t capacity = 0;
    int64_t left = 0;
    int unit = 0;  // 0 songs, 1 minutes, 2 megabytes
    int misses = 0;
    std::vector<SongRejector*> rejectors;      // owned
    std::vector<PlaylistModifier*> modifiers;  // owned
    std::vector<Song*> preserveList;           // not owned
    FastScore* deferred = nullptr;
    int deferredCount = 0;
    int deferredCapacity = 0;
    FastScore* results = nullptr;
    int resultCount = 0;
    int resultCapacity = 0;

    SongCollector();
    SongCollector(int amount, int unit);
    ~SongCollector();
    SongCollector(const SongCollector&) = delete;
    SongCollector& operator=(const SongCollector&) = delete;

    void setCapacity(int amount, int unit);
    // Adds an amount in the internal measure (songs, seconds or bytes).
    void addToCapacityLeft(int amount);

    // Whether the mix should go on offering candidates.
    bool add(FastScore* candidate);
    bool addDirect(Song* song, double score);
    bool insertDeferred(Song* song, double score, bool atFront);
    bool reject(Song* song, bool& mayDefer);
    bool preserve(Song* song) const;
    void truncate(int n);

    int64_t getHighEstimate() const;
    int64_t getSortCapacity() const;
    int getCount() const { return resultCount; }
    Song* getSong(int index) const;

private:
    void resizeResults();
    // The internal cost of a song, or -1 for an unknown unit.
    int64_t costOf(const Song* song) const;
    bool isCollected(const Song* song) const;
    bool isDeferred(const Song* song) const;
};

}  // namespace Veltracore
