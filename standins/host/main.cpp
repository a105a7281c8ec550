// hostStandIn: plays the host for one run of a plug-in.
//
//   hostStandIn [--plugin PROGRAM] [--socket PATH] [--language LANG]
//               [--action ITEM]... [--wait MS] [--timeout MS]
//
// Starts PROGRAM (default: lanePilot beside this program) with
// "-pipe PATH", sends hello, language, each action and exit, waiting for the
// response to each, and prints every document the plug-in sent with the
// reader's verdict. --wait keeps listening that long before exit, so what
// the plug-in sends later (a menu reloaded on the router's event) is seen
// too. Exit status 0 when every document was valid, every
// message was answered and the plug-in ended with status 0; 1 otherwise.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include "standins/host/StandInHost.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption pluginOption(QStringLiteral("plugin"), QStringLiteral("Plug-in program."),
                                          QStringLiteral("program"),
                                          QCoreApplication::applicationDirPath() + QStringLiteral("/lanePilot"));
    const QCommandLineOption socketOption(QStringLiteral("socket"), QStringLiteral("Socket path."),
                                          QStringLiteral("path"));
    const QCommandLineOption languageOption(QStringLiteral("language"), QStringLiteral("Host language."),
                                            QStringLiteral("lang"), QStringLiteral("en-US"));
    const QCommandLineOption actionOption(QStringLiteral("action"), QStringLiteral("Menu item to choose."),
                                          QStringLiteral("item"));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"), QStringLiteral("Wait per message, in ms."),
                                           QStringLiteral("ms"), QStringLiteral("30000"));
    const QCommandLineOption waitOption(QStringLiteral("wait"), QStringLiteral("Listening before exit is sent, in ms."),
                                        QStringLiteral("ms"), QStringLiteral("0"));
    parser.addOptions({pluginOption, socketOption, languageOption, actionOption, waitOption, timeoutOption});
    parser.process(application);

    QTextStream out(stdout);
    QTemporaryDir folder;
    QString socketPath = parser.value(socketOption);
    if (socketPath.isEmpty()) {
        if (!folder.isValid()) {
            out << "no temporary folder for the socket\n";
            return 1;
        }
        socketPath = folder.filePath(QStringLiteral("host.pipe"));
    }
    bool timeoutOk = false;
    const int timeout = parser.value(timeoutOption).toInt(&timeoutOk);
    if (!timeoutOk || timeout <= 0) {
        out << "bad --timeout\n";
        return 1;
    }
    bool waitOk = false;
    const int wait = parser.value(waitOption).toInt(&waitOk);
    if (!waitOk || wait < 0) {
        out << "bad --wait\n";
        return 1;
    }

    standin::StandInHost host(socketPath);
    if (!host.isListening()) {
        out << "can't listen on " << socketPath << "\n";
        return 1;
    }
    bool good = true;
    QObject::connect(&host, &standin::StandInHost::documentReceived, [&](int index) {
        const standin::HostDocument& document = host.documents().at(index);
        out << (document.valid ? "valid " : "INVALID ") << document.text << "\n";
        for (const QString& error : document.errors) out << "  " << error << "\n";
        out.flush();
        good = good && document.valid;
    });
    if (!host.startPlugin(parser.value(pluginOption))) {
        out << "can't start " << parser.value(pluginOption) << "\n";
        return 1;
    }
    if (!host.waitForConnection(timeout)) {
        out << "the plug-in did not connect\n";
        return 1;
    }
    auto answered = [&](const QString& id, const char* what) {
        if (host.waitForResponse(id, timeout) < 0) {
            out << "no response to " << what << "\n";
            good = false;
        }
    };
    answered(host.sendHello(), "hello");
    answered(host.sendLanguage(parser.value(languageOption)), "language");
    for (const QString& item : parser.values(actionOption)) answered(host.sendAction(item), "action");
    if (wait > 0) standin::StandInHost::pump(wait);
    answered(host.sendExit(), "exit");
    if (!host.waitForPluginExit(timeout)) {
        out << "the plug-in did not end\n";
        return 1;
    }
    const int status = host.process()->exitStatus() == QProcess::NormalExit ? host.process()->exitCode() : -1;
    out << "plug-in exit status " << status << "\n";
    return good && status == 0 ? 0 : 1;
}
