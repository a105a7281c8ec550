#pragma once
// The lyrics data a song holds as its custom field 7: its distinct
// normalised words and 23 style statistics.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {

class Lyrics;
class Song;

class SongLyrics {
public:
    static constexpr int kStatistics = 23;

    std::vector<std::string> words;  // distinct normalised words, in byte order
    int16_t statistics[kStatistics] = {};

    SongLyrics() = default;
    void setWords(std::vector<std::string>& list);
    // Takes the song's entries out of the index and empties the word list;
    // the statistics stay.
    void remove(Song* song, Lyrics& index);

    void writeExternal(DataOutput& out, std::map<std::wstring, int>& texts) const;
    // Throws "unsupported version" for a version byte other than 1.
    void readExternal(DataInput& in, std::vector<const wchar_t*>& texts);
    static SongLyrics* readFrom(DataInput& in, std::vector<const wchar_t*>& texts);
};

}  // namespace Veltracore
