// What the library asks of the layers above it: a mix filter from the text
// that names it, a new list of songs near given ones, a playlist file read
// again, and the filters that may become a filter's parent.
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

bool (*refreshPlaylistFile)(UserPlaylist* playlist) = nullptr;

bool Engine::refreshContents(UserPlaylist* playlist) {
    if (playlist == nullptr || refreshPlaylistFile == nullptr) return false;
    return refreshPlaylistFile(playlist);
}

void (*candidateFilterNames)(Engine* engine, SongFilter* edited, std::vector<std::wstring>& names) = nullptr;

void Engine::getCandidateFilters(SongFilter* edited, std::vector<std::wstring>& names) {
    if (candidateFilterNames != nullptr) candidateFilterNames(this, edited, names);
}

}  // namespace Veltracore
