#pragma once
// A scored candidate of a mix: its score, then the item.
namespace Veltracore {
class MusicData;
}

struct FastScore {
    double score = 0.0;
    Veltracore::MusicData* item = nullptr;
};
