#pragma once
// Positions of a library's objects while its cache file is written: every
// record names artists, albums and songs by position, and a hash look-up
// keeps a large library's write linear.
#include <unordered_map>

#include "engine/Engine.h"

namespace Veltracore {

struct Engine::WritePositions {
    std::unordered_map<const Artist*, int> artists;
    std::unordered_map<const Album*, int> albums;
    std::unordered_map<const Song*, int> songs;

    template <typename T>
    static int find(const std::unordered_map<const T*, int>& map, const T* item) {
        auto it = map.find(item);
        return it == map.end() ? -1 : it->second;
    }
};

}  // namespace Veltracore
