#pragma once

#include "Shared/MessagingThread.h"
#include "Shared/TolvexinMessageClient.h"
#include "daemon/IdentificationThread.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

class OVDMessageClient;

namespace OVD {

class AppControllerDelegate;
class Track;

// The daemon's centre on the main thread: turns the front end's requests
// into database changes, worker control and settings, and database and
// worker events into notifications broadcast to every connected front end.
class AppController : public QObject {
    Q_OBJECT
public:
    // Takes ownership of `delegate`; starts no thread.
    explicit AppController(AppControllerDelegate* delegate);
    // Stops the messaging thread, then the worker; frees the worker and the delegate.
    ~AppController() override;

    // Opens the database, creates the worker, wires the signals and starts
    // both threads.
    bool setup();

    // The running worker (null before setup()).
    IdentificationThread* identificationThread() const { return m_identificationThread; }
    MessagingThread& messagingThread() { return m_messagingThread; }

    bool handleAddTrackMessage(const QString& path, int playCount, const QDateTime& lastPlayDate);
    bool handleSaveTrackMessage(int trackId);
    bool handleLibraryStart(const QString& path, const QString& name, const QString& type);
    bool handleLibraryEnd();
    bool handleSetStateMessage(bool run);

    // Time a stop of the worker may take before it is forced.
    static constexpr int kStopTimeoutMs = 20000;

signals:
    void djAdded(int djId);
    void djSchedulerUpdated();

public slots:
    void onMessageReceivedFromGuiFrontEnd(OVDMessageClient* sender);
    void onMessageReceivedFromTolvexin();
    void onMessageReceivedFromAnotherInstance(QString message);
    void onNewTrackAdded(int trackId);
    void onTrackModified(int trackId);
    void onTrackRemoved(int trackId);
    void onTrackIdentified(int trackId, int state, bool isTrackMixable);
    void onNewAlbumAdded(int albumId);
    void onAlbumRemoved(int albumId);
    void onAlbumModified(int albumId);
    void onStateChanged(bool running);
    void onStatusChanged(OVD::IdentificationThread::Status status, int objectId, QString objectNameOrPath);
    void onPlaylistGenerated(int djId);
    void onTrackFileUpdated(int trackId, QString filepath);

private:
    // Handles one request.
    void dispatch(OVDMessageClient* sender, const OVDMessage& message);
    void handleStopSaving(OVDMessageClient* sender);
    void handleDjRequest(const OVDMessage& message);
    void handleDjSchedule(const OVDMessage& message);
    // Renames a written playlist through the library type's playlist writer.
    void renamePlaylist(const QString& oldName, const QString& newName);
    void postLibraryReply(const OVDMessage& request, bool succeeded);
    void postTrackNotification(const char* slot, const QString& name, int trackId, const OVDMessage* base = nullptr);
    void quitEventLoop();

    MessagingThread m_messagingThread;
    TolvexinMessageClient m_tolvexinClient;
    IdentificationThread* m_identificationThread = nullptr;
    AppControllerDelegate* m_delegate;
    // Names of unknown requests already logged, so a flood logs each once.
    QSet<QString> m_unknownRequestsLogged;
};

}  // namespace OVD
