// The network step's calls into the look-up client, in the shape of the
// hooks that tests may replace.
#include "audio/JobSettings.h"
#include "lookup/ArtistLookups.h"
#include "lookup/Feedback.h"
#include "lookup/RelatedArtists.h"
#include "lookup/SongLookups.h"
#include "lookup/Transport.h"

namespace Veltracore {

// The lambdas capture nothing, so they convert to the plain function pointers of the struct.
// Filling it calls no client function, which lets lookupHooks be initialised this way at program
// start.
LookupHooks clientLookups() {
    LookupHooks hooks;
    // The client's function reports nothing back here, so the hook answers true whatever happened;
    // the genre and artist hooks do the same.
    hooks.talkToServer = [](Engine* engine, Song* song, void* data) {
        ::talkToServer(engine, song, data);
        return true;
    };
    // Here the client's own result is passed on, so the caller can tell a failed batch.
    hooks.doRapidNameLookups = [](Engine* engine, std::vector<Song*>& batch, void* data) {
        return ::doRapidNameLookups(engine, batch, data);
    };
    hooks.talkToServerGenres = [](Engine* engine, std::vector<Genre*>& batch, void* data) {
        ::talkToServerGenres(engine, batch, data);
        return true;
    };
    hooks.talkToServerArtists = [](Engine* engine, std::vector<Artist*>& batch, void* data) {
        ::talkToServerArtists(engine, batch, data);
        return true;
    };
    hooks.doMultipleLookups = [](Engine* engine, std::vector<Song*>& batch, int type, void* data) {
        return ::doMultipleLookups(engine, batch, type, data);
    };
    hooks.hasRelatedLookups = [](Engine* engine) { return ::getLookupList(engine, nullptr); };
    hooks.doRelatedLookups = [](Engine* engine, void* data) { return ::doRelatedLookups(engine, data); };
    hooks.disconnect = [] { ::disconnect(); };
    // Reads the setting on each call, so later changes to it are seen.
    hooks.useServer = [] { return lookup::useServer; };
    hooks.logSong = [](long when, int elapsed, const wchar_t* text, const wchar_t* path) {
        ::logSong(when, elapsed, text, path);
    };
    return hooks;
}

}  // namespace Veltracore
