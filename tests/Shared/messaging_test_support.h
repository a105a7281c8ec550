#pragma once

// Helpers for the messaging tests: an application object, event waiting, a
// private runtime folder and a raw socket peer that frames what it receives
// on its own (split at each "<?xml", parsed with QDom), independent of the
// transport's framer.

#include "foundation/UniqueFd.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDomDocument>
#include <QList>
#include <QLocalSocket>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace msgtest {

// The process's application object, made on first use.
QCoreApplication* app();

// Processes events until `done` holds or `ms` have passed; returns `done()`.
bool waitFor(const std::function<bool()>& done, int ms = 10000);
// Processes events for `ms`.
void spin(int ms);

// Points XDG_RUNTIME_DIR at a private folder for the test's lifetime.
struct RuntimeFolder {
    testsupport::TempDir dir;
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", dir.path()};
};

using Attributes = std::vector<std::pair<QString, QString>>;

// One document as a front end would write it, built by hand (no QDom):
// declaration, then an empty root element with the attributes escaped.
QByteArray document(const QString& name, const Attributes& attributes);

// Number of threads and of open file descriptors of this process.
int threadCount();
int openFileCount();

// Connects to the local socket `path` from a child process that runs as
// user and group 65534 and hands the connected descriptor to `act`, whose
// result is the child's exit status. Events are processed while the child
// runs. Returns that status; 10: the child could not become the other user,
// 11: it could not connect, -1: it did not end normally.
int connectAsOtherUser(const QByteArray& path, const std::function<int(int fd)>& act);

// A process of its own that holds `count` connections to the local socket
// `path` and never reads from them, so a flood costs this process no
// descriptors. It raises its own open-file limit as far as `count` needs and
// gives each connect at most 5 s (a full backlog makes it wait). Once the
// server has answered each (greeted it, seen without reading: the bytes stay
// waiting, or closed it without a word) or `answerMs` have passed, it reports
// what it saw; with 0 it reports as soon as it has tried them all. It keeps
// the connections until released or the object goes. It closes every
// descriptor it inherited, so what this process closes is closed for the
// server.
class PeerProcess {
public:
    PeerProcess(const QByteArray& path, int count, int answerMs = 10000);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    struct Report {
        int connected = 0;  // connect() succeeded
        int greeted = 0;    // bytes came (the hello)
        int closed = 0;     // closed before any byte came
    };
    // Waits for the report, processing this thread's events meanwhile (so a
    // server of this process can answer); false when none came.
    bool waitForReport(Report* report, int ms = 30000);

    // The child closes all its connections and ends; true when it ended
    // normally within `ms` (events are processed meanwhile).
    bool release(int ms = 10000);

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;    // -1 once reaped
    UniqueFd m_report;   // read end
    UniqueFd m_control;  // write end; closing it ends the child
};

class RawPeer {
public:
    explicit RawPeer(const QString& path);
    bool isConnected() const;
    void send(const QByteArray& bytes);
    void close();

    // Waits until at least `count` documents have arrived.
    bool waitForDocuments(int count, int ms = 10000);
    // Waits for the hello and returns its plug-in-id (empty on failure).
    QString waitForHello();
    // Sends `bytes` and waits for the response answering `messageId`;
    // returns its result ("" when none came).
    QString exchange(const QByteArray& bytes, const QString& messageId);
    // The response answering `messageId` among those received, or -1.
    int findResponse(const QString& messageId) const;

    QString name(int index) const;
    QString attribute(int index, const QString& attribute) const;
    int documentCount() const { return static_cast<int>(m_documents.size()); }
    // Bytes received that did not form a document.
    const QByteArray& unframed() const { return m_raw; }

    QLocalSocket socket;

private:
    void read();
    QByteArray m_raw;
    QList<QDomDocument> m_documents;
};

}  // namespace msgtest
