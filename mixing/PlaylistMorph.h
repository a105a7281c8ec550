#pragma once
// Turning a list of songs into a new mix of songs near them.
#include <vector>

namespace Veltracore {

class Engine;
class GenreFilter;
class Song;

// One mix per analysed song of the list, all into one collector that grows
// by a song per mix and never takes the given songs nor duplicates. With a
// weight above 0 a mix goes by profile: the list's aggregate profile (of at
// least two analysed songs) unless noAggregate, else the song's own; with
// neither, or a weight of 0 or less, by the plain acoustic distance. A
// rejectA above 0 keeps an artist out for rejectA units of kind rejectB.
std::vector<Song*> morphSongs(Engine* engine, std::vector<Song*>& songs, int weight, bool noAggregate,
                              GenreFilter* filter, int rejectA, int rejectB, bool mixFlag, void* context);

}  // namespace Veltracore
