#pragma once
// Look-ups of library songs on the look-up server: the single-song look-up,
// batches by name, fingerprint, digest or server id, the quick name batch
// and the look-up of acoustic identifiers. Each builds its request and
// applies the reply under the engine lock, and holds no lock while the
// exchange runs.
#include <vector>

namespace Veltracore {
class Engine;
class MusicData;
class Song;
}  // namespace Veltracore

// Kinds of doMultipleLookups.
enum BatchKind { kBatchName = 1, kBatchFingerprint = 2, kBatchDigest = 3, kBatchServerID = 5 };

void talkToServer(Veltracore::Engine* engine, Veltracore::Song* song, void* context);
// True when a song reply was read.
bool doMultipleLookups(Veltracore::Engine* engine, std::vector<Veltracore::Song*> songs, int kind, void* context);
// True when a song reply was read or the list is empty.
bool doRapidNameLookups(Veltracore::Engine* engine, std::vector<Veltracore::Song*>& songs, void* context);
// Appends one result per reply record (a new VirtualData with the record's
// values, or null when it holds none; the caller owns them).
bool doAUIDLookups(std::vector<unsigned char*>& identifiers, std::vector<Veltracore::MusicData*>& results,
                   void* context);
