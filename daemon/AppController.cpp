/*
 * Runs the daemon's controller from wiring to teardown. setup() opens the database, obtains the
 * worker from the delegate, connects the signals, and then starts the messaging thread and the
 * worker, in that order. From there, front end requests arrive through the messaging thread, while
 * database and worker events come in as signals. Words passed on by a second start of the program
 * control the same worker. The destructor stops the threads before it frees what they use.
 */
#include "daemon/AppController.h"

#include "Shared/ovddatabase.h"
#include "daemon/AppControllerDelegate.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaType>
#include <QStringList>

namespace OVD {

// The delegate must not be null, as it is asked for the socket name at once. That call goes
// through the parameter because m_delegate is declared after m_messagingThread and is not yet set
// at this point.
AppController::AppController(AppControllerDelegate* delegate)
    : QObject(nullptr),
      m_messagingThread(delegate->serverSocketName()),
      m_tolvexinClient(nullptr),
      m_delegate(delegate) {}

AppController::~AppController() {
    if (m_messagingThread.isRunning()) {
        m_messagingThread.exit(0);
        // exit() only asks the thread to end; wait() makes sure it has, since a QThread must not
        // be destroyed while it still runs.
        m_messagingThread.wait();
    }
    if (m_identificationThread) {
        if (m_identificationThread->isRunning()) m_identificationThread->stop(kStopTimeoutMs, true);
        delete m_identificationThread;
        m_identificationThread = nullptr;
    }
    delete m_delegate;
    m_delegate = nullptr;
}

// A false return leaves what was already built in place, and the destructor cleans it up.
bool AppController::setup() {
    Database* database = Database::instance();
    if (!database->open(QString())) {
        qCritical() << "setup"
                    << "can't open database";
        return false;
    }
    m_identificationThread = m_delegate->createIdentificationThread();
    if (!m_identificationThread) {
        qCritical() << "setup"
                    << "can't create identification thrad object";
        return false;
    }
    IdentificationThread* worker = m_identificationThread;
    // The connections are made before either thread starts, so no early request or event goes
    // unheard.
    connect(&m_messagingThread, &MessagingThread::messageReceived, this,
            &AppController::onMessageReceivedFromGuiFrontEnd);
    connect(database, &Database::newTrackAdded, this, &AppController::onNewTrackAdded);
    connect(database, &Database::trackModified, this, &AppController::onTrackModified);
    connect(database, &Database::trackRemoved, this, &AppController::onTrackRemoved);
    connect(database, &Database::newAlbumAdded, this, &AppController::onNewAlbumAdded);
    connect(database, &Database::albumModified, this, &AppController::onAlbumModified);
    connect(database, &Database::albumRemoved, this, &AppController::onAlbumRemoved);
    // A new track has two receivers: the slot above tells the front ends, this one tells the
    // worker.
    connect(database, &Database::newTrackAdded, worker, &IdentificationThread::onNewTrackAdded);
    connect(worker, &IdentificationThread::stateChanged, this, &AppController::onStateChanged);
    // A queued delivery between threads copies its arguments through Qt's metatype system, so the
    // enum has to be registered for statusChanged to arrive.
    qRegisterMetaType<OVD::IdentificationThread::Status>("OVD::IdentificationThread::Status");
    connect(worker, &IdentificationThread::statusChanged, this, &AppController::onStatusChanged);
    connect(worker, &IdentificationThread::trackIdentified, this, &AppController::onTrackIdentified);
    connect(this, &AppController::djAdded, worker, &IdentificationThread::onNewDjAdded);
    connect(this, &AppController::djSchedulerUpdated, worker, &IdentificationThread::onDjSchedulerUpdated);
    connect(worker, &IdentificationThread::playlistGenerated, this, &AppController::onPlaylistGenerated);
    connect(database, &Database::trackFileUpdated, this, &AppController::onTrackFileUpdated);

    m_messagingThread.start(QThread::InheritPriority);
    // A daemon that no front end can reach reports the failure instead of
    // running deaf (or ending as if all went well).
    if (!m_messagingThread.waitForServer()) {
        qCritical() << "setup"
                    << "can't listen for front ends:" << m_messagingThread.serverError();
        return false;
    }
    // The worker starts only once the server listens, so a failed listen leaves no scan to stop.
    worker->startWorker();
    return true;
}

void AppController::onMessageReceivedFromTolvexin() {}

void AppController::quitEventLoop() { QCoreApplication::exit(0); }

void AppController::onMessageReceivedFromAnotherInstance(QString message) {
    // Words are obeyed from left to right in any letter case, so "stop START" restarts the worker.
    // Unknown words are passed over.
    const QStringList words = message.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words) {
        if (word.compare(QLatin1String("stop"), Qt::CaseInsensitive) == 0) {
            if (m_identificationThread) m_identificationThread->stop(kStopTimeoutMs, true);
        } else if (word.compare(QLatin1String("start"), Qt::CaseInsensitive) == 0) {
            if (m_identificationThread && !m_identificationThread->isRunning()) m_identificationThread->startWorker();
        } else if (word.compare(QLatin1String("exit"), Qt::CaseInsensitive) == 0 ||
                   word.compare(QLatin1String("quit"), Qt::CaseInsensitive) == 0) {
            // With no worker, or one already stopped, this succeeds at once. On failure the
            // remaining words are dropped and the daemon stays up.
            if (!handleSetStateMessage(false)) {
                qWarning() << "onMessageReceivedFromAnotherInstance"
                           << "can't stop scanning thread, Daemon can't quit";
                return;
            }
            quitEventLoop();
        }
    }
}

}  // namespace OVD
