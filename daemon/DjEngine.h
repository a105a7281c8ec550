#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace OVD {

// What a playlist is made from: the DJ (loaded by name from the work
// folder that holds the copy of its file), the mix settings and, for a
// track mix, the seed's file.
struct DjMixRequest {
    QString workFolder;
    QString djName;
    QByteArray djText;  // the copied DJ file's content
    int playlistType = 0;
    int playlistSize = 0;
    int artistStyle = 0;  // the genre preference
    int songStyle = 0;    // the variety
    bool restrictToSeedGenres = false;
    bool alwaysIncludeSeeds = false;
    int energy = 1;
    QString seedPath;  // empty: a mood mix from the energy
};

struct DjMix {
    enum Outcome {
        Made,
        Failed,     // the engine could not make it; said in the log
        NotRunning  // no engine runs: nothing was made, the playlist stays owed
    };
    Outcome outcome = Failed;
    QStringList files;  // the mix's tracks, in order
};

// The engine services the DJ worker uses: analysis of the DJ library's
// files and the making of a mix. Used by the worker thread only, except
// stop().
class DjEngine {
public:
    virtual ~DjEngine() = default;

    // Starts the engine on its cache file; false when it cannot start.
    virtual bool start(const QString& cacheFile) = 0;
    virtual void shutdown() = 0;
    // Ends running processing soon; callable from any thread.
    virtual void stop() = 0;

    virtual bool hasTrack(const QString& path) = 0;
    virtual bool add(const QString& path) = 0;
    virtual bool isProcessing() = 0;
    virtual bool startProcessing(bool firstPass) = 0;
    // Writes the engine's cache file.
    virtual void flush() = 0;
    // The analysis result of a known file; false when the engine does not know it.
    virtual bool trackResult(const QString& path, int* status, bool* mixable) = 0;

    // Loads the DJs of the request's work folder and makes the mix of the
    // one of that name.
    virtual DjMix createMixForDj(const DjMixRequest& request) = 0;
};

}  // namespace OVD
