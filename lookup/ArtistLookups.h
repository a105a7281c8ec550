#pragma once
// The server's data about the library's genres and artists, and the artist
// record that artist replies carry.
#include <string>
#include <vector>

#include "foundation/DataInput.h"

namespace Veltracore {
class Artist;
class Engine;
class Genre;
}  // namespace Veltracore

// Reply readers throw plain texts on unsupported versions; these operations
// leave them to their caller.
void talkToServerGenres(Veltracore::Engine* engine, std::vector<Veltracore::Genre*> genres, void* context);
void talkToServerArtists(Veltracore::Engine* engine, std::vector<Veltracore::Artist*> artists, void* context);
// Reads one artist record of a reply of the given version into the artist,
// or into a new one when null is given (the caller owns it). `failed` tells
// whether the stream failed. Sub-artists nest at most kMaxSubArtistDepth deep.
Veltracore::Artist* loadArtist(BufferDataInput& in, int version, Veltracore::Artist* artist, bool& failed);
// The record after its server id, as the id fetch reads it too; `firstText`
// receives the first of the record's two texts (versions 3 and up).
void loadArtistFields(DataInput& in, int version, Veltracore::Artist* artist, int depth, std::wstring* firstText);
// The name of the artist with that server id, empty when there is no answer.
std::wstring getNameFromServer(Veltracore::Engine* engine, int artistId, void* context);
// Orders two 16-bit values (pairs sorted by their first value).
int cmpshort(const void* a, const void* b);
// Reads the head of an artist reply after its class name: the version byte
// (up to maxVersion, else throws "Unsupported version: ArtistResponse"), the
// core-genre version given to the engine and the batch limit. Returns the
// version and sets `count` to the record count.
int readArtistReplyHead(DataInput& in, Veltracore::Engine* engine, int maxVersion, int& count);
