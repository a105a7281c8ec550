#pragma once
// Orderings of a mix's result: random, sawtooth by energy, smooth
// transitions (or the roughest), scan for contrast and, for song lists, the
// spread of artists and albums. Each works in place on the collector's
// scored entries or on a list of songs.
#include <vector>

#include "engine/SongCollector.h"
#include "mixing/MoodEnergy.h"

namespace Veltracore {

class MusicData;
class Profile;
class ProfileProvider;
class Song;

enum ShuffleMode {
    kShuffleRandom = 0,
    kShuffleSawtooth = 1,
    kShuffleSmooth = 2,
    kShuffleSmoothReversed = 3,
    kShuffleNone = 4,
    kShuffleScan = 5,
    kShuffleSmoothKeepFirst = 6,
    kShuffleSpread = 9,
};

// True when done (or nothing to do); false for a mode this variant does not
// support, with the order left as it was.
bool shuffle(FastScore* first, FastScore* last, int mode);
bool shuffle(std::vector<Song*>& songs, int mode);

// energyLevel of an item lives with the mood measures.
double energyLevel(const Profile* profile);

void sawtooth_shuffle(FastScore* entries, int count);
void sawtooth_shuffle(std::vector<Song*>& songs);

// fixed (may be null) marks positions that must not move.
void smooth_shuffle(FastScore* entries, int count, bool nearest, bool* fixed);
void smooth_shuffle(std::vector<Song*>& songs, bool nearest, bool* fixed);
int bestPosition(FastScore* entries, int count, int index, bool nearest, bool* fixed);
int bestPosition(std::vector<Song*>& songs, int index, bool nearest, bool* fixed);

void scan_shuffle(FastScore* entries, int count, bool avoidSecondLast);
void scan_shuffle(std::vector<Song*>& songs, bool avoidSecondLast);
// Spreads each artist's and album's songs evenly over the list.
void entropy_shuffle(std::vector<Song*>& songs);

// The position whose item, with its two neighbours (wrapping around), has
// the most energy; adjustForEnergy rotates the list to start there.
int pickHighestEnergy(std::vector<Song*>& songs);
int pickHighestEnergy(std::vector<ProfileProvider*>& items);
void adjustForEnergy(std::vector<Song*>& songs);
void adjustForEnergy(std::vector<ProfileProvider*>& items);

void swap(FastScore* entries, int a, int b);
void swap(std::vector<Song*>& songs, int a, int b);

}  // namespace Veltracore
