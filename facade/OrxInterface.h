#pragma once
// The engine facade: the one object through which the daemon uses the music
// library, its background processing and its look-ups, and the handles that
// stand for the library's songs, albums, artists, genres and DJs.
#include <functional>
#include <string>
#include <vector>

#include "facade/OrxMix.h"
#include "facade/OrxProxy.h"

// Reports of background processing, called on the workers' threads; set them
// while no processing runs. The track hook gets the file, the step (0
// fingerprint, 1 analysis) and whether the step has finished.
using OrxDoneHook = std::function<void()>;
using OrxCheckpointHook = std::function<void()>;
using OrxTrackHook = std::function<void(const wchar_t* path, int step, bool finished)>;

class OrxInterface {
public:
    virtual ~OrxInterface() = default;
    // Ends syncing and processing and writes the cache file. A final stop
    // (final = true while processing runs) refuses every later creation.
    virtual void shutdown(bool final) = 0;
    virtual bool add(const wchar_t* path) = 0;
    virtual bool remove(const wchar_t* path) = 0;
    // Makes the library hold exactly the songs of these paths.
    virtual void sync(const std::vector<std::wstring>& paths) = 0;
    virtual void stopSync(bool wait, bool final) = 0;
    virtual void getGenres(std::vector<OrxGenre>& list) = 0;
    virtual void getArtists(std::vector<OrxArtist>& list) = 0;
    virtual void getAlbums(std::vector<OrxAlbum>& list) = 0;
    virtual void getTracks(std::vector<OrxTrack>& list, bool onlyAnalysed) = 0;
    virtual void getTracksByCustomField(std::vector<OrxTrack>& list, const wchar_t* name, const wchar_t* value) = 0;
    virtual bool startProcessing(bool namesPass, bool storeTags) = 0;
    virtual void stopProcessing(bool wait, bool final) = 0;
    virtual void setProcessingDoneHook(OrxDoneHook hook) = 0;
    virtual void setProcessingCheckpointHook(OrxCheckpointHook hook) = 0;
    virtual void setProcessingTrackHook(OrxTrackHook hook) = 0;
    virtual bool isProcessing() = 0;
    virtual void getStatus(int& total, int& analysed, int& waiting, int& failed, int& nameCheck) = 0;
    virtual void getExtStatus(int& total, int& analysed, int& waiting, int& failed, int& nameCheck, int& stale) = 0;
    virtual bool flush() = 0;
    virtual int getCacheID() = 0;
    virtual OrxArtist getArtist(const wchar_t* name) = 0;
    virtual OrxAlbum getAlbum(const wchar_t* folder, const wchar_t* albumName) = 0;
    virtual OrxTrack getTrack(const wchar_t* path) = 0;

    // ---- DJs ----
    // One handle per distinct DJ definition, in name order (replaces the
    // list's contents).
    virtual void getDJs(std::vector<OrxDJ>& list) = 0;
    // Loads the DJ files (".v3dj") of the folder; later DJ files of the
    // online account are written there.
    virtual void setDJFolder(const wchar_t* folder) = 0;
    // Synchronises the DJs with the online DJ account; false when a pass
    // failed.
    virtual bool syncDJs(const wchar_t* account, const wchar_t* password) = 0;
};

// A new facade over the cache file (a missing or unreadable one starts a new
// library) with the analyser program in the install root; null when the
// program is missing or a facade exists already (see
// getCreateInterfaceError). The caller owns and deletes it.
OrxInterface* createExtInterface(const wchar_t* cachePath, const wchar_t* installRoot);
// A facade without a cache file for identification; it stays the process's
// facade and is not handed out. Whether it was made.
bool createZQVExtInterface(const wchar_t* installRoot);
// The code of the last refused creation: 0 none, 3 a facade exists or
// processing was stopped finally.
int getCreateInterfaceError();

// The formats, registered once per process; the facade is not used.
bool initializeMP3(OrxInterface* facade);
bool initializeOgg(OrxInterface* facade);
bool initializeWAV(OrxInterface* facade);

// Engine log: level 1 error details, 2 lock tracing, 3 debug output.
void enableOrvantaLogging(const wchar_t* logFilePath, int level);
// The proxy of the look-up requests; empty host or user switches it off.
void setOrvantaProxy(const char* host, int port, const char* user, const char* password);

// ---- tag archiving and tracks with caller-supplied tags ----

// Whether background processing writes the analysis of processed songs into
// their files after each periodic save and at its end.
void enableAutomaticTagArchiving(bool on);
// Writes every song's analysis, fingerprint and identifier into its own
// file on a thread of its own and returns at once; getArchivingStatus follows
// the run. The facade waits for the run before it is deleted.
void archiveTags(OrxInterface* facade);
// The songs of the library when the last run started, the songs written,
// the songs still to visit, and whether the run has ended.
void getArchivingStatus(int& total, int& archived, int& toArchive, bool& finished);
// Whether the file's tags hold both an archived analysis and an archived
// fingerprint.
bool trackHasArchivedTags(const wchar_t* path);
// Social tags are not kept: always false, the text unchanged.
bool getSocialTag(OrxTrack track, std::string& text);
// Adds the path as one song whose tags come from the arguments; the file is
// never opened and need not exist. The analysis and fingerprint texts are
// the Base64 of the stored texts that OrxTrack::getTags gives; the extended
// analysis is the archived data text as files hold it. The three unnamed
// ints reach nothing the library keeps. A date added of 0 means now.
bool add(OrxInterface* facade, const wchar_t* path, const wchar_t* name, const wchar_t* artist, const wchar_t* album,
         const wchar_t* genre, int track, int year, int, int, int, int dateAdded, const std::string& analysis,
         const std::string& fingerprint, const std::string& extendedAnalysis);

// ---- DJs ----
// The text as UTF-8, also written to standard output with a line end.
std::string wstring2string(const std::wstring& text);
