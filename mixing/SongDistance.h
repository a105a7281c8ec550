#pragma once
// A distance from the seeds of a mix to a candidate song: smaller is closer.
// Whoever asked for a distance deletes it through the virtual destructor.
#include <string>

namespace Veltracore {

class Song;

class SongDistance {
public:
    virtual ~SongDistance();
    virtual double operator()(const Song* song) const = 0;
    virtual std::string debug() const = 0;
};

}  // namespace Veltracore
