// ovdfrontend: talks to the daemon's message socket like a front end.
//
//   ovdfrontend [--socket NAME] [--listen MS] [--timeout MS] [REQUEST...]
//
// A REQUEST is a message name followed by attribute=value arguments, e.g.
//   ovdfrontend OVD_ADD_TRACK path=/music/a.mp3 playCount=2 OVD_GET_STATUS
// An argument without "=" starts the next request.
//
// Prints one line per event on standard output:
//   hello plug-in-id="{...}"
//   response <REQUEST> <result> message-id="..."
//   notification <NAME> attr="value" ...   (attributes sorted by name)
// Requests are sent after the daemon's hello, each with the connection's
// plug-in-id; every response is matched to its request by message-id. After
// the last response it keeps printing notifications for --listen ms.
//
// Exit status: 0 when every request was answered 200, 3 when one was
// refused, 2 when an answer did not come within --timeout ms (default
// 10000), 1 when the socket could not be reached within --timeout ms, 64 on
// a bad command line.

#include "Shared/OVDMessageClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDomNamedNodeMap>
#include <QHash>
#include <QMap>
#include <QStringList>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

struct Request {
    QString name;
    QList<QPair<QString, QString>> attributes;
};

QString quoted(const QString& value) {
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\') + QString(c);
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    out += QLatin1Char('"');
    return out;
}

void printLine(const QString& line) {
    const QByteArray bytes = (line + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

int usage(const QString& problem) {
    std::fprintf(stderr,
                 "ovdfrontend: %s\nusage: ovdfrontend [--socket NAME] [--listen MS] [--timeout MS] "
                 "[NAME [attr=value]...]...\n",
                 problem.toLocal8Bit().constData());
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString socketName = QStringLiteral("labelersocket");
    int listenMs = 0;
    int timeoutMs = 10000;
    QList<Request> requests;

    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == QLatin1String("--socket") || arg == QLatin1String("--listen") || arg == QLatin1String("--timeout")) {
            if (i + 1 >= args.size()) return usage(arg + QStringLiteral(" needs a value"));
            const QString value = args[++i];
            if (arg == QLatin1String("--socket")) {
                socketName = value;
                continue;
            }
            bool ok = false;
            const int number = value.toInt(&ok);
            if (!ok || number < 0) return usage(arg + QStringLiteral(" needs a number of milliseconds"));
            (arg == QLatin1String("--listen") ? listenMs : timeoutMs) = number;
            continue;
        }
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        if (eq < 0) {
            requests.append(Request{arg, {}});
        } else {
            if (requests.isEmpty()) return usage(QStringLiteral("attribute %1 before any request name").arg(arg));
            if (eq == 0) return usage(QStringLiteral("attribute without a name: %1").arg(arg));
            requests.last().attributes.append({arg.left(eq), arg.mid(eq + 1)});
        }
    }

    OVDMessageClient client;
    QHash<QString, QString> outstanding;  // message-id -> request name
    bool refused = false;
    bool allSent = false;
    int status = -1;

    auto finish = [&](int code) {
        if (status < 0) {
            status = code;
            app.exit(code);
        }
    };
    auto maybeDone = [&]() {
        if (allSent && outstanding.isEmpty()) QTimer::singleShot(listenMs, &app, [&]() { finish(refused ? 3 : 0); });
    };

    QObject::connect(&client, &OVDMessageClient::connected, &app, [&]() {
        printLine(QStringLiteral("hello plug-in-id=%1").arg(quoted(client.connectionId())));
        for (const Request& request : std::as_const(requests)) {
            OVDMessage message(request.name);
            for (const auto& [key, value] : request.attributes) message.setRootElementAttribute(key, value);
            const QString id = OVD::createGuid();
            message.setRootElementAttribute(QStringLiteral("message-id"), id);
            outstanding.insert(id, request.name);
            client.postMessage(message);
        }
        allSent = true;
        maybeDone();
    });
    QObject::connect(&client, &OVDMessageClient::responseReceived, &app, [&](const OVDMessage& response) {
        const QString id = response.getRootElementAttribute(QStringLiteral("message-id"));
        const QString result = response.getRootElementAttribute(QStringLiteral("result"));
        const QString name = outstanding.take(id);
        printLine(QStringLiteral("response %1 %2 message-id=%3")
                      .arg(name.isEmpty() ? QStringLiteral("?") : name, result, quoted(id)));
        if (!name.isEmpty() && result != QLatin1String("200")) refused = true;
        if (!name.isEmpty()) maybeDone();
    });
    QObject::connect(&client, &OVDMessageClient::messageReceived, &app, [&](OVDMessageClient* sender) {
        OVDMessage message;
        while (sender->getNextMessage(&message)) {
            const QDomNamedNodeMap attributes = message.getRootElement().attributes();
            QMap<QString, QString> sorted;
            for (int i = 0; i < attributes.count(); ++i) {
                const QDomAttr attribute = attributes.item(i).toAttr();
                sorted.insert(attribute.name(), attribute.value());
            }
            QString line = QStringLiteral("notification ") + message.getRootElementName();
            for (auto it = sorted.cbegin(); it != sorted.cend(); ++it)
                line += QLatin1Char(' ') + it.key() + QLatin1Char('=') + quoted(it.value());
            printLine(line);
        }
    });
    QObject::connect(&client, &OVDMessageClient::disconnected, &app, [&]() {
        std::fprintf(stderr, "ovdfrontend: the daemon closed the connection\n");
        finish(allSent && outstanding.isEmpty() ? (refused ? 3 : 0) : 2);
    });

    // A daemon started a moment ago may not listen yet: its socket is tried
    // again until the time-out.
    const QDeadlineTimer connectDeadline(timeoutMs);
    while (!client.connectToServer(socketName)) {
        if (connectDeadline.hasExpired()) {
            std::fprintf(stderr, "ovdfrontend: can't connect to %s\n", socketName.toLocal8Bit().constData());
            return 1;
        }
        QThread::msleep(100);
    }
    QTimer::singleShot(timeoutMs, &app, [&]() {
        if (!(allSent && outstanding.isEmpty())) {
            std::fprintf(stderr, "ovdfrontend: %lld answer(s) missing\n",
                         static_cast<long long>(allSent ? outstanding.size() : requests.size()));
            finish(2);
        }
    });
    const int code = app.exec();
    client.closeConnection();
    return code;
}
