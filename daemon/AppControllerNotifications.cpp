// Notifications: database and worker events broadcast to every front end.
#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"
#include "daemon/AppController.h"

#include <QDebug>
#include <QFileInfo>

#include <memory>

namespace OVD {

namespace {

// Builds the short notifications that carry a single value, such as an id or a flag, and need
// nothing from the database.
OVDMessage withAttribute(const QString& name, const QString& key, const QString& value) {
    OVDMessage message(name);
    message.setRootElementAttribute(key, value);
    return message;
}

}  // namespace

// Loads the track and broadcasts its current data. `slot` serves only to name the caller in the
// log. When `base` is given, its message is filled in further and `name` is not used, which lets a
// caller add attributes of its own.
void AppController::postTrackNotification(const char* slot, const QString& name, int trackId, const OVDMessage* base) {
    // The loaded object belongs to this method. If the track has been removed since the event was
    // raised, a warning is logged and nothing is posted.
    std::unique_ptr<Track> track(Database::instance()->loadTrackFromDB(trackId));
    if (!track) {
        qWarning() << slot << "can't load track with id" << trackId;
        return;
    }
    OVDMessage message = base ? *base : OVDMessage(name);
    message.setRootElementAttribute(QStringLiteral("Track_Id"), QString::number(trackId));
    message.setRootElementAttribute(QStringLiteral("Track_State"), QString::number(track->state()));
    message.setRootElementAttribute(QStringLiteral("Track_Album"), track->album());
    message.setRootElementAttribute(QStringLiteral("Track_Artist"), track->artist());
    // The cast selects the unsigned overload of QString::number().
    message.setRootElementAttribute(QStringLiteral("Track_Number"),
                                    QString::number(static_cast<uint>(track->trackNumber())));
    message.setRootElementAttribute(QStringLiteral("Track_Title"), track->title());
    message.setRootElementAttribute(QStringLiteral("Track_Path"), track->path());
    // baseName() ends at the first dot, not the last: "/music/01.Intro.mp3" is sent as "01", and
    // "/music/Intro.mp3" as "Intro".
    message.setRootElementAttribute(QStringLiteral("Track_Filename"), QFileInfo(track->path()).baseName());
    message.setRootElementAttribute(QStringLiteral("Track_Album_Id"), QString::number(track->albumId()));
    m_messagingThread.postMessage(message);
}

void AppController::onNewTrackAdded(int trackId) {
    postTrackNotification("onNewTrackAdded", QStringLiteral("OVD_TRACK_ADDED"), trackId);
}

void AppController::onTrackModified(int trackId) {
    postTrackNotification("onTrackModified", QStringLiteral("OVD_TRACK_MODIFIED"), trackId);
}

// Prepares a message with the mixable flag and lets postTrackNotification() add the rest. For
// track 7, mixable, the result holds Track_Id "7", Track_Mixable "1" and the usual track data.
// Track_State comes from the loaded track, not from the signal's second argument.
void AppController::onTrackIdentified(int trackId, int, bool isTrackMixable) {
    OVDMessage message(QStringLiteral("OVD_TRACK_IDENTIFIED"));
    message.setRootElementAttribute(QStringLiteral("Track_Id"), QString::number(trackId));
    message.setRootElementAttribute(QStringLiteral("Track_Mixable"),
                                    isTrackMixable ? QStringLiteral("1") : QStringLiteral("0"));
    postTrackNotification("onTrackIdentified", message.getRootElementName(), trackId, &message);
}

// Sends the id alone, because a removed track can no longer be loaded for its title or path.
void AppController::onTrackRemoved(int trackId) {
    m_messagingThread.postMessage(
        withAttribute(QStringLiteral("OVD_TRACK_REMOVED"), QStringLiteral("Track_Id"), QString::number(trackId)));
}

// Album events carry only the id, so they are posted without loading the album, unlike those for
// added and modified tracks.
void AppController::onNewAlbumAdded(int albumId) {
    m_messagingThread.postMessage(
        withAttribute(QStringLiteral("OVD_ALBUM_ADDED"), QStringLiteral("Album_Id"), QString::number(albumId)));
}

void AppController::onAlbumRemoved(int albumId) {
    m_messagingThread.postMessage(
        withAttribute(QStringLiteral("OVD_ALBUM_REMOVED"), QStringLiteral("Album_Id"), QString::number(albumId)));
}

void AppController::onAlbumModified(int albumId) {
    m_messagingThread.postMessage(
        withAttribute(QStringLiteral("OVD_ALBUM_MODIFIED"), QStringLiteral("Album_Id"), QString::number(albumId)));
}

// The flag travels as "1" or "0", the same form as Track_Mixable, not as the "yes" or "no" of
// request replies.
void AppController::onStateChanged(bool running) {
    m_messagingThread.postMessage(withAttribute(QStringLiteral("OVD_STATE_CHANGED"), QStringLiteral("State_Running"),
                                                running ? QStringLiteral("1") : QStringLiteral("0")));
}

// Also called directly to answer OVD_GET_STATUS, so that answer reaches every front end. The
// status is sent as the enum's number; renumbering the enum would change what front ends receive.
void AppController::onStatusChanged(IdentificationThread::Status status, int objectId, QString objectNameOrPath) {
    OVDMessage message(QStringLiteral("OVD_STATUS_CHANGED"));
    message.setRootElementAttribute(QStringLiteral("Status"), QString::number(static_cast<int>(status)));
    message.setRootElementAttribute(QStringLiteral("Object_Id"), QString::number(objectId));
    message.setRootElementAttribute(QStringLiteral("Object_Name_Or_Path"), objectNameOrPath);
    m_messagingThread.postMessage(message);
}

}  // namespace OVD
