/*
 * Runs the whole life of the process and returns its exit code. A start that finds another
 * instance hands its words over to it; a start with no words and no other instance becomes the
 * daemon, sets up the controller and enters the event loop. Words with no daemon to take them are
 * only reported. All three paths share one teardown, whose order matters.
 */
#include "daemon/DaemonMain.h"

#include "Shared/OpenFileLimit.h"
#include "Shared/SingleInstance.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddir.h"
#include "daemon/AppController.h"
#include "daemon/CocoaAppInitializer.h"
#include "daemon/Logger.h"
#include "daemon/SecondStart.h"
#include "daemon/SignalRelay.h"

#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

#include <csignal>
#include <memory>
#include <vector>

namespace OVD {

namespace {

// Called through the relay's Qt signal rather than installed as a signal handler. SIGPIPE is
// raised by writing to a closed pipe or socket, so a front end that goes away must not end the
// daemon.
void onSignal(int signal) {
    if (signal == SIGPIPE) {
        qWarning() << "Ignoring Signal SIGPIPE" << SIGPIPE;
        return;
    }
    qWarning() << "Got signal" << signal << "shuting down";
    QCoreApplication::exit(0);
}

}  // namespace

int runDaemon(int argc, char** argv, const std::function<AppControllerDelegate*()>& makeDelegate) {
    const std::vector<int> handled{SIGINT, SIGHUP, SIGTERM, SIGPIPE};
    // Taken before the relay is created, so it shows which signals were ignored when the process
    // started.
    const std::vector<int> ignoredAtStart = SignalRelay::ignoredNow(handled);
    OpenFileLimit::raiseToHardLimit();
    QCoreApplication app(argc, argv);
    auto instance = std::make_unique<SingleInstance>(QStringLiteral("Tagwright"));
    SignalRelay relay(handled, ignoredAtStart);
    QObject::connect(&relay, &SignalRelay::signalReceived, &app, &onSignal);
    auto pool = std::make_unique<CocoaAppInitializer>();

    // Without a base folder there is no log file; messages stay on standard error.
    const QString base = OVDDir::basePath();
    const QString logPath = base.isEmpty() ? QString() : base + QStringLiteral("/tagwright.log");
    auto controller = std::make_unique<AppController>(makeDelegate());
    QObject::connect(instance.get(), &SingleInstance::messageReceived, controller.get(),
                     &AppController::onMessageReceivedFromAnotherInstance);

    const QStringList words = app.arguments().mid(1);
    std::unique_ptr<Logger> logger;
    bool setUp = false;
    // Stays 1 unless the event loop runs and returns its own code.
    int status = 1;
    if (instance->isRunning()) {
        handOverToRunningDaemon(*instance, words, QString::fromLocal8Bit(argv[0]));
    } else if (words.isEmpty()) {
        // Created only on this path, so a start that merely passes on words does not open the
        // running daemon's log.
        logger = std::make_unique<Logger>(logPath, true);
        qWarning() << "Logfile created, build timestamp" << __DATE__ << __TIME__;
        setUp = controller->setup();
        if (setUp)
            status = app.exec();
        else
            qWarning() << "application controller setup failed";
    } else {
        reportNoRunningDaemon(QString::fromLocal8Bit(argv[0]));
    }

    // The controller goes first because its threads use the database, which is deleted next. The
    // logger outlives the last message, and the instance is released at the very end, once
    // everything else has been torn down.
    controller.reset();
    if (setUp) {
        Database::deleteInstance();
        qWarning() << "Daemon is exiting with code" << status;
    }
    logger.reset();
    pool.reset();
    instance.reset();
    return status;
}

}  // namespace OVD
