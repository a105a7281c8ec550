#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <string>

class CancelToken;

namespace OVD {

class Track;

// A text as the engine's wide functions take it: one 32-bit character per
// code point (a surrogate pair becomes one), followed by at least one NUL.
std::wstring stdWStringFromQString(const QString& text);

// The daemon's worker thread: runs the role's work loop between the role's
// start-up and clean-up, keeps a status (what it does, on which object) that
// the controller passes on to the front end, and can be stopped from another
// thread with a time-out and, if need be, by force.
class IdentificationThread : public QThread {
    Q_OBJECT
public:
    enum Status {
        Initializing = 0,
        Pass1 = 1,
        Pass2 = 2,
        GeneratingPlaylist = 3,
        Identifying = 4,
        Sleeping = 5,
        Exiting = 6,
        Terminated = 7,
        Unknown = 8,  // the status of a worker that has not reported anything yet
    };
    Q_ENUM(Status)

    IdentificationThread();
    // Neither stops the thread nor frees what it started: the owner stops it first.
    ~IdentificationThread() override;

    // Sets the running flag and starts the thread (no effect while it runs).
    // Use this rather than start(), so a stop that comes before the thread
    // has begun its body is not undone by it.
    void startWorker(QThread::Priority priority = QThread::InheritPriority);

    // Called from another thread: clears the running flag, cancels an
    // identification in progress and waits up to `timeout` ms for the thread
    // to end. With `force` it then waits for as long as the thread takes:
    // a thread is never cut off from outside, since it may hold a lock (the
    // engine's, the database's) that nothing would ever release. True when
    // the thread has ended (a thread never started has).
    bool stop(int timeout, bool force);

    // The current status; the object id and name or path go where given.
    Status status(int* objectId, QString* objectNameOrPath) const;

    static QString statusName(Status status);

    bool isRunningFlagSet() const { return m_running.load(); }

signals:
    // True when start-up begins, false once the worker has ended (also when
    // its start-up failed, so a dead worker is never left announced as running).
    void stateChanged(bool running);
    void trackIdentified(int trackId, int state, bool mixable);
    void playlistGenerated(int djId);
    void statusChanged(OVD::IdentificationThread::Status status, int objectId, QString objectNameOrPath);

public slots:
    void onNewTrackAdded(int trackId);
    void onNewDjAdded(int djId);
    void onDjSchedulerUpdated();

protected:
    void run() override;

    // The role's engine cache file.
    virtual QString orxCacheFilepath() const = 0;
    // The role's start-up and clean-up on the worker thread around threadProc().
    virtual bool initOrvanta() = 0;
    virtual void cleanupOrvanta() = 0;
    // The role's work loop; returns once the running flag is cleared.
    virtual void threadProc() = 0;
    // Called by stop() after the running flag is cleared, in the caller's
    // thread: ends the role's long engine work soon.
    virtual void interruptWork() {}

    virtual void handleNewTrackAdded(int trackId);
    virtual void handleNewDjAdded(int djId);
    virtual void handleDjSchedulerUpdated();

    // Announces a new status unless it equals the last one announced in this process.
    void setStatus(Status status, int objectId, const QString& objectNameOrPath);

    // Sleeps in steps of 100 ms while the running flag is set and no new work came.
    void sleepUntilWorkOrStop();

    // Identifies the track's file online by its acoustic fingerprint and sets
    // the answer's title, genre, album, artist and year on it (not saved).
    // False when there is no answer, no usable data, or the identification
    // was cancelled by a stop (see identificationCancelled()).
    bool identifyTrack(Track* track);
    // Whether the current run's identifications were cancelled by a stop.
    bool identificationCancelled() const;

    std::atomic<bool> m_running{true};
    std::atomic<bool> m_newWork{false};

private:
    // The cancel of the current run; each start gets a new one, since a
    // cancel is final for its token.
    std::shared_ptr<CancelToken> currentCancel() const;

    mutable QMutex m_cancelLock;
    std::shared_ptr<CancelToken> m_cancel;

    Status m_status = Unknown;
    int m_objectId = 0;
    QString m_objectNameOrPath;
};

}  // namespace OVD
