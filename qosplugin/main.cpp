// lanePilot: the traffic-priority plug-in process of the host tray
// application, started as "lanePilot -pipe <socket name>".

#include <QApplication>
#include <QStringList>

#include "Shared/SingleInstance.h"
#include "pluginapi/KxTranslations.h"
#include "qosplugin/CQosPlugin.h"
#include "qosplugin/QosNotifier.h"

namespace {

// The pipe name after the last "-pipe" (any letter case); "" when missing.
QString pipeNameFrom(const QStringList& arguments) {
    QString pipe;
    // Starts at 1 to skip the program name. Each match overwrites the one before: "-pipe a -PIPE
    // b" yields "b", while "-pipe a -pipe" ends with "" and counts as missing.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i).toLower() == QLatin1String("-pipe")) {
            pipe = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            // Steps over the name just taken, so a pipe that is itself called "-pipe" is not read
            // as another switch.
            ++i;
        }
    }
    return pipe;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    SingleInstance instance(QStringLiteral("lanePilot"));

    KxShared::setCurrentLocale(QStringLiteral("qosPlugin"), QString());
    qInitResources_qt_translations();

    const QString pipe = pipeNameFrom(application.arguments());
    if (pipe.isEmpty()) {
        qos::CNotifier::instance().notify(qos::Note::Critical, nullptr,
                                          QCoreApplication::translate("main", "Missing Arguments"),
                                          QCoreApplication::translate("main", "-pipe switch missing"));
        return 1;
    }

    // A send that succeeds means a process is already running: it is handed the pipe name, and
    // this one exits before a plug-in object is built.
    if (instance.sendMessage(QStringLiteral("Wake Up!"), 5000)) {
        instance.sendMessage(QStringLiteral("pipe=") + pipe, 5000);
        return 0;
    }

    QCoreApplication::setOrganizationName(QCoreApplication::translate("main", "Ravost"));
    QCoreApplication::setApplicationName(QCoreApplication::translate("main", "Flowvance"));

    CQosPlugin plugin(pipe, nullptr);
    // Closing the last window must not end the process; it keeps handling messages until something
    // quits the event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    QObject::connect(&instance, &SingleInstance::messageReceived, &plugin, &CQosPlugin::slotApplMessageRecieved);
    return application.exec();
}
