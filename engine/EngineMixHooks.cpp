// What the library asks of the mixes: a mix filter from the text that
// names it, and a new list of songs near given ones.
#include <string>
#include <vector>

#include "engine/Engine.h"

namespace Veltracore {

EngineFilter* (*filterFromText)(Engine* engine, const std::wstring& text) = nullptr;

EngineFilter* Engine::createFilter(std::wstring text) {
    if (text.empty() || filterFromText == nullptr) return nullptr;
    return filterFromText(this, text);
}

std::vector<Song*> (*playlistMorpher)(Engine* engine, std::vector<Song*>& songs, int weight, bool noAggregate,
                                      GenreFilter* filter, int rejectA, int rejectB, bool mixFlag,
                                      void* context) = nullptr;

std::vector<Song*> Engine::morphPlaylist(std::vector<Song*>& songs, int weight, bool noAggregate, GenreFilter* filter,
                                         int rejectA, int rejectB, bool mixFlag, void* context) {
    if (playlistMorpher == nullptr) return {};
    return playlistMorpher(this, songs, weight, noAggregate, filter, rejectA, rejectB, mixFlag, context);
}

}  // namespace Veltracore
