// The front end's requests: the dispatcher and the track, library and state helpers.
#include "Shared/OVDMessageClient.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"
#include "daemon/AppController.h"
#include "daemon/AppControllerDelegate.h"

#include <QDebug>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>

#include <memory>

namespace OVD {

namespace {

// Shared by dispatch() and handleStopSaving(), so the request that is carried out and the one that
// is discarded can't drift apart.
const QString kSaveTrack = QStringLiteral("OVD_SAVE_TRACK");
// Distinct unknown request names remembered for logging once each.
constexpr qsizetype kMaxRememberedUnknownNames = 256;

}  // namespace

// Empties the sender's queue in one go, handling each request before fetching the next. The sender
// is passed along because a stop-saving request edits the same queue this loop is reading.
void AppController::onMessageReceivedFromGuiFrontEnd(OVDMessageClient* sender) {
    if (!sender) {
        qWarning() << "onMessageReceivedFromGuiFrontEnd"
                   << "Some message received but sender parameter"
                   << "is unexpectedly NULL";
        return;
    }
    // Every request is followed by the next queued one, failed or not, so a
    // failure never leaves the rest of the queue waiting for new traffic.
    OVDMessage message;
    while (sender->getNextMessage(&message)) dispatch(sender, message);
}

// Request names must match exactly, including letter case. Saving a track, starting or ending a
// library and asking for the status are answered with a message; failures of the other requests
// are only logged.
void AppController::dispatch(OVDMessageClient* sender, const OVDMessage& message) {
    const QString name = message.getRootElementName();
    auto attribute = [&](const char* key) { return message.getRootElementAttribute(QString::fromLatin1(key)); };

    if (name == QLatin1String("OVD_ADD_TRACK")) {
        bool ok = false;
        // A missing or unreadable count becomes 0 and does not stop the track from being added:
        // "12" gives 12, "" and "many" give 0.
        int playCount = attribute("playCount").toInt(&ok, 10);
        if (!ok) playCount = 0;
        // Text in another format yields an invalid date, which is handed on as it is and doesn't
        // reject the track.
        const QDateTime lastPlayDate = QDateTime::fromString(attribute("lastPlayDate"), Qt::TextDate);
        if (!handleAddTrackMessage(attribute("path"), playCount, lastPlayDate))
            qWarning() << "onMessageReceivedFromGuiFrontEnd"
                       << "Adding track to database failed";
    } else if (name == kSaveTrack) {
        // The text is kept beside the number so that the reply can echo exactly what was sent. An
        // id of "abc" is answered with Object_Id "abc" and succeeded "no", and no track is loaded.
        const QString idText = attribute("Object_Id");
        bool ok = false;
        const int trackId = idText.toInt(&ok, 10);
        bool saved = false;
        if (!ok || trackId == 0) {
            qWarning() << "onMessageReceivedFromGuiFrontEnd"
                       << "Invalid id" << idText << "of the track to be saved";
        } else {
            saved = handleSaveTrackMessage(trackId);
            if (!saved)
                qWarning() << "onMessageReceivedFromGuiFrontEnd"
                           << "An error occured while saving track with id" << trackId;
        }
        // Posted on success and failure alike, so a front end can match every handled save to its
        // outcome.
        OVDMessage reply(QStringLiteral("OVD_TRACK_SAVED"));
        reply.setRootElementAttribute(QStringLiteral("Object_Id"), idText);
        reply.setRootElementAttribute(QStringLiteral("succeeded"),
                                      saved ? QStringLiteral("yes") : QStringLiteral("no"));
        m_messagingThread.postMessage(reply);
    } else if (name == QLatin1String("OVD_STOP_SAVING")) {
        handleStopSaving(sender);
    } else if (name == QLatin1String("DJ_CREATEPLAYLIST") || name == QLatin1String("DJ_ADDPLAYLIST") ||
               name == QLatin1String("DJ_MODIFYPLAYLIST") || name == QLatin1String("DJ_REMOVEPLAYLIST")) {
        handleDjRequest(message);
    } else if (name == QLatin1String("DJ_SCHEDULE")) {
        handleDjSchedule(message);
    } else if (name == QLatin1String("OVD_LIBRARY_START")) {
        qWarning() << "onMessageReceivedFromGuiFrontEnd"
                   << "Starting new library;"
                   << "path" << attribute("path") << "name" << attribute("name") << "type" << attribute("type");
        // The reply is posted after the library change has finished, so "yes" means the old
        // library has been cleaned and tracks can be sent.
        postLibraryReply(message, handleLibraryStart(attribute("path"), attribute("name"), attribute("type")));
    } else if (name == QLatin1String("OVD_LIBRARY_END")) {
        qWarning() << "onMessageReceivedFromGuiFrontEnd"
                   << "ending library";
        postLibraryReply(message, handleLibraryEnd());
    } else if (name == QLatin1String("OVD_START")) {
        handleSetStateMessage(true);
    } else if (name == QLatin1String("OVD_STOP")) {
        handleSetStateMessage(false);
    } else if (name == QLatin1String("OVD_QUIT")) {
        // The event loop ends only once the worker has stopped. If the worker can't be stopped,
        // the daemon keeps running and can be asked again.
        if (handleSetStateMessage(false))
            quitEventLoop();
        else
            qWarning() << "onMessageReceivedFromGuiFrontEnd"
                       << "can't stop scanning thread, Daemon can't quit";
    } else if (name == QLatin1String("OVD_GET_STATUS")) {
        // These values are sent as they are, id 0 and an empty name, when there is no worker;
        // otherwise status() fills them through the pointers.
        int objectId = 0;
        QString objectNameOrPath;
        const IdentificationThread::Status status = m_identificationThread
                                                        ? m_identificationThread->status(&objectId, &objectNameOrPath)
                                                        : IdentificationThread::Unknown;
        onStatusChanged(status, objectId, objectNameOrPath);
    } else {
        // Dropped; each unknown name is logged once so a flood cannot fill the log.
        if (!m_unknownRequestsLogged.contains(name) && m_unknownRequestsLogged.size() < kMaxRememberedUnknownNames) {
            m_unknownRequestsLogged.insert(name);
            qWarning() << "onMessageReceivedFromGuiFrontEnd"
                       << "dropping unknown request" << name;
        }
    }
}

// Discards the saves still waiting in this sender's queue and keeps all other requests. A save
// that came earlier in the queue has already been completed, since requests are handled one at a
// time. The discarded saves get no OVD_TRACK_SAVED reply.
void AppController::handleStopSaving(OVDMessageClient* sender) {
    QList<OVDMessage> kept;
    OVDMessage queued;
    while (sender->getNextMessage(&queued)) {
        if (queued.getRootElementName() != kSaveTrack) kept.append(queued);
    }
    // Putting requests back last first keeps their order. From save, A, save, B the list holds A,
    // B; B goes back first and A after it, so A is again the next one read.
    for (auto it = kept.crbegin(); it != kept.crend(); ++it) sender->ungetMessage(*it);
}

// The clone has to be a deep one because copies of a QDomDocument share their nodes: setting
// "succeeded" on a plain copy would change the request as well.
void AppController::postLibraryReply(const OVDMessage& request, bool succeeded) {
    // The request itself goes back, with the outcome added; it gets this
    // connection's ids again when it is written.
    OVDMessage reply(request.document().cloneNode(true).toDocument());
    reply.setRootElementAttribute(QStringLiteral("succeeded"),
                                  succeeded ? QStringLiteral("yes") : QStringLiteral("no"));
    m_messagingThread.postMessage(reply);
}

// Checks the name and the file before reading tags, so an unsuitable path is turned down cheaply.
// True means the track was saved with its play data, its New state and its owner.
bool AppController::handleAddTrackMessage(const QString& path, int playCount, const QDateTime& lastPlayDate) {
    // Looks at the end of the path only, ignoring case: "song.MP3" passes, "song.mp3.part" does
    // not. Being static, the pattern is built once and reused.
    static const QRegularExpression supported(QStringLiteral("(wma|mp3|ogg|aac|m4a)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    if (!supported.match(path).hasMatch()) {
        qWarning() << "handleAddTrackMessage"
                   << "can't add track" << path << ": unsupported format";
        return false;
    }
    const QFileInfo file(path);
    // Qt follows symbolic links here, so a link whose target is gone counts as missing.
    if (!file.exists()) {
        qWarning() << "handleAddTrackMessage"
                   << "can't add track" << path << ": file does not exist";
        return false;
    }
    // A pipe or device would block the main thread in the tag reader.
    if (!file.isFile()) {
        qWarning() << "handleAddTrackMessage"
                   << "can't add track" << path << ": not a regular file";
        return false;
    }
    std::unique_ptr<Track> track(Database::instance()->loadTrackFromFile(path));
    if (!track) {
        qWarning() << "handleAddTrackMessage"
                   << "can't load track" << path;
        return false;
    }
    // All values are set before save(), so the track is never stored without its state or owner.
    track->setPlayCount(playCount);
    track->setLastPlayDate(lastPlayDate);
    track->setState(Track::New);
    track->setOrxStatus(0);
    // The delegate only borrows the track; the unique_ptr still frees it on return.
    m_delegate->setTrackOwner(track.get());
    const bool saved = track->save();
    if (!saved)
        qWarning() << "handleAddTrackMessage"
                   << "error saving track" << path;
    return saved;
}

// Writes the media file first and marks the track Consistent afterwards. If the file can't be
// updated, the state stays as it was, so the track is not recorded as matching its file.
bool AppController::handleSaveTrackMessage(int trackId) {
    std::unique_ptr<Track> track(Database::instance()->loadTrackFromDB(trackId));
    if (!track) {
        qWarning() << "handleSaveTrackMessage"
                   << "can't load track with id" << trackId;
        return false;
    }
    if (!track->updateMediaFile()) {
        qWarning() << "handleSaveTrackMessage"
                   << "error updating file for track with id" << trackId;
        return false;
    }
    track->setState(Track::Consistent);
    track->save();
    return true;
}

// The worker must be stopped before the database is cleaned, or it could go on working with tracks
// that are being removed. If it can't be stopped, the library is left untouched.
bool AppController::handleLibraryStart(const QString& path, const QString& name, const QString& type) {
    // Noted before the stop, which would change the answer. A worker that was idle before the
    // request stays idle after it.
    const bool wasRunning = m_identificationThread && m_identificationThread->isRunning();
    if (m_identificationThread && !m_identificationThread->stop(kStopTimeoutMs, true)) {
        qWarning() << "handleLibraryStart"
                   << "can't stop identification thread";
        return false;
    }
    if (!m_delegate->cleanDatabase(path, name, type)) {
        qWarning() << "handleLibraryStart"
                   << "can't clean database";
        return false;
    }
    // No null check is needed, as wasRunning can be true only if there is a worker.
    if (wasRunning) m_identificationThread->startWorker();
    return true;
}

// Closes what handleLibraryStart() began: the front end has sent all its tracks and the library
// may be marked complete. The worker is neither stopped nor started here.
bool AppController::handleLibraryEnd() {
    if (!m_delegate->completeDatabase(true)) {
        qWarning() << "handleLibraryEnd"
                   << "can't mark database complete";
        return false;
    }
    return true;
}

// Returns whether the worker is in the wanted state, so asking for the state it already has
// succeeds without a call to it. With no worker, a stop counts as done and a start as failed,
// which is why quitting still works.
bool AppController::handleSetStateMessage(bool run) {
    if (!m_identificationThread) return !run;
    if (run) {
        if (!m_identificationThread->isRunning()) m_identificationThread->startWorker();
        return true;
    }
    // The stop may take up to kStopTimeoutMs, 20 seconds, before it is forced. The quit requests
    // rely on this result to decide whether the daemon may end.
    if (m_identificationThread->isRunning() && !m_identificationThread->stop(kStopTimeoutMs, true)) {
        qWarning() << "handleSetStateMessage"
                   << "can't stop identification thread";
        return false;
    }
    return true;
}

}  // namespace OVD
