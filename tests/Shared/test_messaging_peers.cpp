// Peers that do not play along: one that never reads, one that floods the
// log with refused documents, one that drips a long document, and peers that
// flood the server while a normal front end waits for its answer.
#include "Shared/OVDMessageClient.h"
#include "Shared/OVDMessageServer.h"
#include "daemon/Logger.h"
#include "tests/Shared/LoggedServerTest.h"
#include "tests/Shared/messaging_test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using msgtest::document;
using msgtest::RawPeer;
using msgtest::waitFor;

// A peer on a plain socket, so the test decides when (and whether) it reads.
class PlainPeer {
public:
    // Connects at once. A failure leaves the descriptor at -1, which tests check through fd()
    // before they go on.
    explicit PlainPeer(const QString& path) {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = path.toLocal8Bit();
        // The zeroed address and a copy one byte short of the field keep the path zero-terminated.
        std::strncpy(address.sun_path, native.constData(), sizeof address.sun_path - 1);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~PlainPeer() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int fd() const { return m_fd; }

    // Reads (blocking, events of this thread processed meanwhile) until the
    // hello has come; returns its plug-in-id.
    QString readHello() {
        // Collects pieces over several tries, so a hello split between reads is still recognised
        // by its closing "/>" and newline. No hello in time, or one without the attribute, gives
        // an empty string.
        std::string text;
        const bool got = waitFor([&] {
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) text.append(chunk, static_cast<size_t>(n));
            return text.find("/>\n") != std::string::npos;
        });
        if (!got) return QString();
        const QRegularExpression id(QStringLiteral("plug-in-id=\"([^\"]*)\""));
        return id.match(QString::fromStdString(text)).captured(1);
    }

    // Writes what the socket takes without waiting; false once the server
    // has closed the connection.
    bool writeSome(const QByteArray& bytes, qsizetype* taken) {
        // The socket may take only part of the bytes, so callers must look at `taken` and keep the
        // rest. MSG_NOSIGNAL makes a closed connection an error return; otherwise SIGPIPE could
        // end the whole test process.
        const ssize_t n =
            ::send(m_fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            *taken = 0;
            // A full socket buffer or an interrupted call still means connected, with nothing
            // taken; other errors count as closed.
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        }
        *taken = n;
        return true;
    }

private:
    int m_fd = -1;
};

// Gives each test a running server and a way from the id in a peer's hello to the server's own
// object for that connection, whose counters the tests read.
class UnrulyPeers : public msgtest::LoggedServerTest {
protected:
    void SetUp() override {
        LoggedServerTest::SetUp();
        startServer();
    }

    OVDMessageClient* connectionWithId(const QString& id) const {
        for (OVDMessageClient* c : server->connections()) {
            if (c->connectionId() == id) return c;
        }
        return nullptr;
    }
};

// After its hello the peer reads nothing more, so answers or broadcasts first fill the socket
// buffers and then queue in the server. The connection has to go before that queue passes its
// limit.
TEST_F(UnrulyPeers, PeerThatNeverReadsIsDisconnectedWithBoundedMemory) {
    struct Case {
        const char* what;
        bool broadcasts;  // the server sends on its own instead of answering requests
    };
    const Case cases[] = {{"answers to its requests", false}, {"broadcasts", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlainPeer peer(server->socketPath());
        ASSERT_GE(peer.fd(), 0);
        const QString id = peer.readHello();
        ASSERT_FALSE(id.isEmpty());
        OVDMessageClient* connection = connectionWithId(id);
        ASSERT_NE(connection, nullptr);

        const QByteArray request = document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", "x"}});
        OVDMessage notification(QStringLiteral("OVD_TRACK_MODIFIED"));
        notification.setRootElementAttribute(QStringLiteral("comment"), QString(16 * 1024, QLatin1Char('n')));
        qint64 mostWaiting = 0;
        // What the socket has not yet taken of the current request. Sending resumes from here,
        // since starting a new request midway would garble the stream.
        QByteArray unsent;
        const bool dropped = waitFor(
            [&] {
                // In the broadcast case one round queues 512 notifications of 16 kB, about 8 MB,
                // before events are handled.
                for (int i = 0; i < 512; ++i) {
                    if (c.broadcasts) {
                        server->postMessage(notification);
                    } else {
                        if (unsent.isEmpty()) unsent = request;
                        qsizetype taken = 0;
                        // A failed write shows the server has closed its end. The connection may
                        // still be listed at that moment, so its removal is waited for separately
                        // below.
                        if (!peer.writeSome(unsent, &taken)) return true;
                        unsent.remove(0, taken);
                    }
                }
                QCoreApplication::processEvents();
                // Checked before the pointer is used, because the events just handled may have
                // removed the connection.
                if (!server->connections().contains(connection)) return true;
                mostWaiting = std::max(mostWaiting, connection->pendingOutgoingBytes());
                return false;
            },
            30000);
        EXPECT_TRUE(dropped) << "still connected with " << mostWaiting << " bytes waiting";
        EXPECT_LE(mostWaiting, OVDMessageClient::kMaxPendingOutgoingBytes);
        EXPECT_TRUE(waitFor([&] { return !server->connections().contains(connection); }));
        // Someone who does read is still served.
        RawPeer good(server->socketPath());
        const QString goodId = good.waitForHello();
        EXPECT_EQ(good.exchange(document("OVD_GET_STATUS", {{"plug-in-id", goodId}, {"message-id", "g"}}), "g"),
                  QStringLiteral("200"));
    }
    // The log spans both cases, so this is one line for each dropped peer.
    EXPECT_EQ(logText().count(QStringLiteral("Disconnecting a peer that does not read")), 2) << logText().toStdString();
}

TEST_F(UnrulyPeers, RefusedDocumentsAreLoggedOnceWithACountAndCutShort) {
    RawPeer peer(server->socketPath());
    const QString id = peer.waitForHello();
    ASSERT_FALSE(id.isEmpty());
    const QString filler(4000, QLatin1Char('z'));
    constexpr int kRefused = 1000;
    QByteArray batch;
    for (int i = 0; i < kRefused; ++i) {
        // The id is not the one this connection was given, which is why the server refuses the
        // document. Each refusal is still answered.
        batch += document("OVD_GET_STATUS", {{"plug-in-id", "{somebody else}"}, {"message-id", "w"}, {"pad", filler}});
        // Every document exceeds 4000 bytes, so a batch holds at most 16. The second condition
        // sends the remainder after the last document.
        if (batch.size() > 60 * 1024 || i == kRefused - 1) {
            peer.send(batch);
            batch.clear();
            QCoreApplication::processEvents();
        }
    }
    // Its answer arrives behind those to the refused documents, so once it is here all of them
    // have been handled.
    ASSERT_EQ(peer.exchange(document("BARRIER", {{"plug-in-id", id}, {"message-id", "b"}}), "b"),
              QStringLiteral("200"));
    EXPECT_EQ(peer.documentCount(), kRefused + 2);  // hello, the refusals, the barrier's answer
    // The connection is ended before the log is read, so that the count of repeats can be expected
    // in it.
    peer.close();
    ASSERT_TRUE(waitFor([&] { return server->connections().isEmpty(); }));

    const QString log = logText();
    // The filler alone has 4000 characters, so a log below that size cannot contain even one
    // refused document in full.
    EXPECT_LT(log.size(), 4000) << "about 4 MB of refused documents gave " << log.size() << " bytes of log";
    EXPECT_EQ(log.count(QStringLiteral("Message not intended for us")), 2) << log.toStdString();
    // The first refusal is logged itself, which leaves 999 of the 1000 to be counted as repeats.
    EXPECT_TRUE(log.contains(QStringLiteral("repeated %1 more times").arg(kRefused - 1))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("characters)"))) << "the raw document is cut short";
}

// Guards against rescanning the buffer from its start for each piece. The value alone fills 8192
// pieces of 64 bytes; rescanning would look at about 64 * 8192 * 8192 / 2 bytes, some 2 GB, where
// the test allows three times the document's half megabyte.
TEST_F(UnrulyPeers, DocumentDrippedInSmallPiecesIsScannedAboutOnce) {
    PlainPeer peer(server->socketPath());
    const QString id = peer.readHello();
    ASSERT_FALSE(id.isEmpty());
    OVDMessageClient* connection = connectionWithId(id);
    ASSERT_NE(connection, nullptr);
    // Markup of every kind the framing follows, and a long value.
    const QByteArray whole = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<OVD_ADD_TRACK plug-in-id=\"" + id.toUtf8() +
                             "\" message-id=\"drip\" comment=\"" + QByteArray(512 * 1024, 'a') +
                             " &amp; &lt;done&gt;\"/>\n";
    // The counter runs for the whole connection, so the test works with the difference from here.
    const quint64 before = connection->scannedBytes();
    for (qsizetype at = 0; at < whole.size(); at += 64) {
        const QByteArray piece = whole.mid(at, 64);
        qsizetype taken = 0;
        ASSERT_TRUE(peer.writeSome(piece, &taken));
        ASSERT_EQ(taken, piece.size());
        // The server reads each piece on its own.
        QElapsedTimer waited;
        waited.start();
        // Waits until the count passes the bytes sent before this piece: at offset 128, a count
        // above before + 128. The two-second limit turns a stalled server into a failed assertion
        // instead of a hang.
        while (connection->scannedBytes() <= before + static_cast<quint64>(at) && waited.elapsed() < 2000)
            QCoreApplication::processEvents();
        ASSERT_GT(connection->scannedBytes(), before + static_cast<quint64>(at));
    }
    OVDMessage message;
    ASSERT_TRUE(waitFor([&] { return connection->getNextMessage(&message); }));
    // The entities are decoded, so the tail after the long run of letters is " & <done>", nine
    // characters.
    EXPECT_EQ(message.getRootElementAttribute(QStringLiteral("comment")).size(), 512 * 1024 + 9);
    const quint64 scanned = connection->scannedBytes() - before;
    EXPECT_LE(scanned, 3 * static_cast<quint64>(whole.size())) << "bytes looked at for " << whole.size();
}

// Writes documents to the server as fast as it takes them, reading (and
// throwing away) the answers, until told to stop.
class Flood {
public:
    // Borrows the descriptor without closing it, so the peer that owns it must outlive this
    // object. The batch is made of whole documents, at least 64 kB of them.
    Flood(const QString& id, int fd) : m_fd(fd) {
        const QByteArray one = document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", "f"}});
        while (m_batch.size() < 64 * 1024) m_batch += one;
        m_documentSize = one.size();
        // Started last, when the batch and document size are set; the thread reads the batch
        // without a lock and nothing changes it afterwards.
        m_thread = std::thread([this] { run(); });
    }
    ~Flood() { stop(); }
    // Can be called again, as the destructor does after an explicit stop: a joined thread is no
    // longer joinable. The 50 ms poll timeout lets the thread notice the flag even when the socket
    // is idle.
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    qint64 bytesSent() const { return m_sent; }
    qsizetype documentSize() const { return m_documentSize; }

private:
    void run() {
        qsizetype at = 0;
        char sink[64 * 1024];
        while (!m_stop) {
            pollfd fd{m_fd, POLLIN | POLLOUT, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            if (fd.revents & POLLIN) {
                // Taking the answers off the socket keeps this peer from being dropped as one that
                // does not read. Zero bytes means the server has closed.
                if (::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT) == 0) return;
            }
            if (fd.revents & POLLOUT) {
                const ssize_t n = ::send(m_fd, m_batch.constData() + at, static_cast<size_t>(m_batch.size() - at),
                                         MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n < 0 && errno != EAGAIN && errno != EINTR) return;
                if (n > 0) {
                    m_sent += n;
                    // Continues after a partial send and wraps to 0 at the end of the batch. As
                    // the batch ends on a document boundary, the stream stays well-formed across
                    // the wrap.
                    at = (at + n) % m_batch.size();
                }
            }
            if (fd.revents & (POLLHUP | POLLERR)) return;
        }
    }

    int m_fd;
    QByteArray m_batch;
    qsizetype m_documentSize = 0;
    std::atomic<bool> m_stop{false};
    // Atomic because the test reads the total while the thread is still adding to it.
    std::atomic<qint64> m_sent{0};
    std::thread m_thread;
};

TEST_F(UnrulyPeers, NormalClientIsAnsweredWhileTwoPeersFlood) {
    PlainPeer first(server->socketPath());
    PlainPeer second(server->socketPath());
    const QString firstId = first.readHello();
    const QString secondId = second.readHello();
    ASSERT_FALSE(firstId.isEmpty());
    ASSERT_FALSE(secondId.isEmpty());

    // How many messages each announcement of a flooding connection brings.
    int mostInOneTurn = 0;
    // Plain counters are enough: the handler runs on the test's thread while events are processed,
    // and the flood threads do not touch them.
    qint64 floodMessages = 0;
    QObject::connect(server.get(), &OVDMessageServer::messageReceived, [&](OVDMessageClient* sender) {
        if (sender->connectionId() != firstId && sender->connectionId() != secondId) return;
        // Takes messages until none is left, so the count is what this announcement brought.
        // Passing nullptr discards each message.
        int taken = 0;
        while (sender->getNextMessage(nullptr)) ++taken;
        mostInOneTurn = std::max(mostInOneTurn, taken);
        floodMessages += taken;
    });

    // Declared after the two peers, so on every way out of the test the threads are joined before
    // the descriptors are closed.
    Flood one(firstId, first.fd());
    Flood two(secondId, second.fd());
    // The normal client connects only once flood messages are already streaming in.
    ASSERT_TRUE(waitFor([&] { return floodMessages > 2000; }));

    RawPeer normal(server->socketPath());
    const QString id = normal.waitForHello();
    ASSERT_FALSE(id.isEmpty());
    for (int i = 0; i < 5; ++i) {
        const QString messageId = QStringLiteral("n%1").arg(i);
        const qint64 floodBefore = floodMessages;
        EXPECT_EQ(
            normal.exchange(document("OVD_GET_STATUS", {{"plug-in-id", id}, {"message-id", messageId}}), messageId),
            QStringLiteral("200"));
        // Served in between the floods, not after them.
        EXPECT_LT(floodMessages - floodBefore, 20000);
    }
    const qint64 sentBeforeStop = one.bytesSent() + two.bytesSent();
    one.stop();
    two.stop();
    EXPECT_GT(sentBeforeStop, 0);
    // The division drops the fraction, and one is added for a document begun in an earlier turn.
    // With turns of 1000 bytes and documents of 300, 1000 / 300 gives 3; 200 bytes left from
    // before make 1200, which completes 4.
    const int perTurn = static_cast<int>(OVDMessageClient::kReadBytesPerTurn / one.documentSize()) + 1;
    EXPECT_LE(mostInOneTurn, perTurn) << "a flooding peer was read for more than its turn";
}

}  // namespace
