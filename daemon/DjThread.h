#pragma once

#include "daemon/DjEngine.h"
#include "daemon/IdentificationThread.h"

#include <QList>
#include <QMutex>

#include <atomic>
#include <memory>

namespace OVD {

class DjSchedule;
class Track;

// The worker of the DJ role: has the engine analyse the DJ library's new
// tracks (pass 1), removes old playlists, generates the playlists of the
// schedules that are due, finishes the tracks that need a second analysis
// (pass 2), then waits up to 10 seconds for new work.
class DjThread : public IdentificationThread {
    Q_OBJECT
public:
    explicit DjThread(std::unique_ptr<DjEngine> engine);
    ~DjThread() override;

    // One generation cycle; `generated` gets the number of playlists written.
    void generatePlaylistsIfNeeded(int* generated);
    void deleteOldPlaylists();

protected:
    QString orxCacheFilepath() const override;
    bool initOrvanta() override;
    void cleanupOrvanta() override;
    void threadProc() override;
    // Ends the engine's processing soon; the pass then sees the stop.
    void interruptWork() override;

    void handleNewDjAdded(int djId) override;
    void handleDjSchedulerUpdated() override;

private:
    enum class Cycle { Next, End };

    // One analysis pass; false when the tracks were not analysed at all
    // (their states are then left as stored).
    bool runPassForTracks(int pass, const QList<Track*>& tracks);
    bool doProcessing(bool firstPass);
    void runFirstPass();
    void runSecondPass();
    // Saves a track whose state was set and announces it; false when a stop was asked for.
    bool saveAndAnnounce(Track* track);
    Cycle generatePlaylistFor(DjSchedule& schedule, const QDateTime& due, int* count);
    // Puts a schedule that was taken but not handled back to its old due time.
    static void keepDue(DjSchedule& schedule, const QDateTime& due);
    void sleepUntilWorkOrTimeout();

    std::unique_ptr<DjEngine> m_engine;
    std::atomic<bool> m_scheduleFlag{false};
    // Tracks whose analysis this run of the engine could not even start
    // (the add failed); they fail, not pass, whatever their stored status.
    QList<int> m_failedTracks;

    static QMutex s_mutex;
};

}  // namespace OVD
