#pragma once
// Settings of background processing, the running averages of task durations
// and the services that other areas register for the network step.
#include <atomic>
#include <vector>

namespace Veltracore {

class Artist;
class Engine;
class Genre;
class Song;

// ---- settings (process-wide) ----
// The batch limits (MaxNameLookups, MaxIDLookups, MaxFPLookups,
// MaxArtistLookups, MaxGenreLookups) are the look-up client's: its replies
// may change them.
extern int numThreads;                    // disk threads in threaded mode (1)
extern int refreshSocialData;             // days before service data is fetched again (60); <= 0 never
extern bool storeRelated;                 // prepare related-artist look-ups (false)
extern int autoburn_mode;                 // write-back mode after saves (0: none)
extern bool doAnalysis;                   // analysis jobs are queued (true)
extern bool doNameLookups;                // name look-ups are queued (true)
extern bool doGenreLookups;               // genre look-ups are queued (true)
extern bool doArtistLookups;              // artist look-ups are queued (true)
extern bool requireAUIDs;                 // fingerprinted songs without identifier are looked up (false)
extern bool useSHA1;                      // songs start with a file-digest job (true)
extern double analysisTimeoutMultiplier;  // factor of a job's time limit (3.0)
// No look-up is queued and every stage queues the next disk job directly.
extern std::atomic<bool> skipNetwork;

// ---- running averages of task durations (callers hold the job lock) ----
extern double secondsPerLookup;          // per song of a name look-up (5.0)
extern double secondsPerFP;              // per fingerprint run (5.0)
extern double secondsPerAnalysisSecond;  // per second of audio (1.0)
extern bool updateTrends;
// Kind 0 name look-ups, 1 fingerprint runs, 2 analysis runs: the value joins
// the kind's ring of the last five and its average becomes the statistic.
// Other kinds only set updateTrends.
void measureTask(int kind, double value);
// Puts every statistic and ring back to its start value.
void resetTrends();

// ---- services of the look-up client ----
// The network step reaches the look-up server only through these; they are
// the look-up client's functions unless a caller (a test) replaces them. A
// null function counts as a failed look-up: the songs go on to their next
// disk job as they would when the server cannot be reached.
struct LookupHooks {
    bool (*talkToServer)(Engine* engine, Song* song, void* data) = nullptr;
    bool (*doRapidNameLookups)(Engine* engine, std::vector<Song*>& batch, void* data) = nullptr;
    bool (*talkToServerGenres)(Engine* engine, std::vector<Genre*>& batch, void* data) = nullptr;
    bool (*talkToServerArtists)(Engine* engine, std::vector<Artist*>& batch, void* data) = nullptr;
    // Type 2 fingerprints, 3 digests, 5 service ids.
    bool (*doMultipleLookups)(Engine* engine, std::vector<Song*>& batch, int type, void* data) = nullptr;
    // Whether related artists wait to be fetched.
    bool (*hasRelatedLookups)(Engine* engine) = nullptr;
    // Fetches one batch; whether ids remain.
    bool (*doRelatedLookups)(Engine* engine, void* data) = nullptr;
    // Closes the look-up server connection.
    void (*disconnect)() = nullptr;
    // The transport's useServer setting; null answers false.
    bool (*useServer)() = nullptr;
    // The activity log line of a fingerprint or analysis run.
    void (*logSong)(long when, int elapsed, const wchar_t* text, const wchar_t* path) = nullptr;
};
extern LookupHooks lookupHooks;
// The look-up client's own functions.
LookupHooks clientLookups();

// Saves the library (the cache file's flush); registered by the cache-file
// code. While it is null the library is not saved by the workers.
extern bool (*engineSaver)(Engine* engine, bool force, void* data);

}  // namespace Veltracore
