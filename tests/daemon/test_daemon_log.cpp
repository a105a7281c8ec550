/*
 * Checks how Logger turns Qt's messages into lines of a log file, first through its static line
 * builder and then through real files in temporary folders. Most tests keep a Logger alive in an
 * inner block, send messages with qDebug and its kin, and read the file back after the block has
 * ended the logger. Where messages go is state shared by the whole process, so a logger left over
 * from one test would change the next. The pattern kLine takes written lines apart into thread,
 * time, tag and message.
 */
#include "daemon/Logger.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <set>
#include <thread>
#include <vector>

namespace {

using OVD::Logger;

QString fileText(const std::string& path) { return QString::fromStdString(testsupport::readFile(path)); }

// Splitting "a\nb\n" gives "a", "b" and an empty piece, which is dropped so that the count equals
// the lines written. An empty file gives an empty list, and a last line without its newline is
// still counted.
QStringList lines(const std::string& path) {
    QStringList result = fileText(path).split(QLatin1Char('\n'));
    if (!result.isEmpty() && result.last().isEmpty()) result.removeLast();
    return result;
}

// Group 1 is the thread in lower-case hex, 2 to 5 are hour, minute, second and millisecond, 6 is
// the tag and 7 the message. The anchors make two lines run together at the wrong place fail to
// match.
const QRegularExpression kLine(
    QStringLiteral("^0x([0-9a-f]{8,}) (\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d) (\\[(?:Dbg|Msg|Err|Ftl)\\]): (.*)$"));

quintptr currentThread() { return reinterpret_cast<quintptr>(QThread::currentThreadId()); }

struct FormatCase {
    quintptr thread;
    QTime time;
    QtMsgType type;
    const char* message;
    const char* expected;
};

TEST(DaemonLogFormat, BuildsExactLines) {
    // The thread is padded to eight hex digits but never cut: 0x1a becomes 0x0000001a, while
    // 0x7f3a12345678 keeps all twelve. A warning gets the tag [Msg], and an empty message still
    // leaves the blank after the colon.
    const FormatCase cases[] = {
        {0x1a, QTime(0, 0, 5, 7), QtDebugMsg, "x", "0x0000001a 00:00:05:007 [Dbg]: x\n"},
        {0xdeadbeef, QTime(23, 59, 59, 999), QtWarningMsg, "w", "0xdeadbeef 23:59:59:999 [Msg]: w\n"},
        {quintptr(0x7f3a12345678ULL), QTime(13, 4, 0, 50), QtCriticalMsg, "c",
         "0x7f3a12345678 13:04:00:050 [Err]: c\n"},
        {0, QTime(9, 30, 1, 0), QtFatalMsg, "f", "0x00000000 09:30:01:000 [Ftl]: f\n"},
        // Placeholders inside the message are not touched.
        {0xabc, QTime(1, 2, 3, 4), QtDebugMsg, "rate %1 of %2", "0x00000abc 01:02:03:004 [Dbg]: rate %1 of %2\n"},
        {0xabc, QTime(1, 2, 3, 4), QtDebugMsg, "", "0x00000abc 01:02:03:004 [Dbg]: \n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Logger::formatLine(c.thread, c.time, c.type, QString::fromUtf8(c.message)),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
}

TEST(DaemonLog, WritesEveryLevelWithThreadTimeAndTag) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tagwright.log");
    const QTime before = QTime::currentTime();
    {
        Logger logger(QString::fromStdString(path), true);
        ASSERT_TRUE(Logger::isLoggingToFile());
        qDebug() << "readyRead"
                 << "Received error response" << QStringLiteral("500");
        qWarning() << "open" << 42;
        qCritical() << "save" << QStringLiteral("/music/a b.mp3");
    }
    const QTime after = QTime::currentTime();
    EXPECT_FALSE(Logger::isLoggingToFile());

    const QStringList got = lines(path);
    ASSERT_EQ(got.size(), 3) << fileText(path).toStdString();
    // QDebug puts a blank between items and quotes a QString but not a C string, hence the quotes
    // around 500 and the path only.
    const struct {
        const char* tag;
        const char* message;
    } expected[] = {
        {"[Dbg]", "readyRead Received error response \"500\""},
        {"[Msg]", "open 42"},
        {"[Err]", "save \"/music/a b.mp3\""},
    };
    for (int i = 0; i < 3; ++i) {
        const auto m = kLine.match(got[i]);
        ASSERT_TRUE(m.hasMatch()) << got[i].toStdString();
        EXPECT_EQ(m.captured(1).toULongLong(nullptr, 16), currentThread());
        const QTime t(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
        ASSERT_TRUE(t.isValid());
        if (before <= after) {  // not across midnight
            // Both bounds are counted in milliseconds from before, the same resolution the line
            // carries, so a message logged at once gives 0 and still passes.
            EXPECT_LE(before.msecsTo(t), before.msecsTo(after));
            EXPECT_GE(before.msecsTo(t), 0);
        }
        EXPECT_EQ(m.captured(6), QString::fromUtf8(expected[i].tag));
        EXPECT_EQ(m.captured(7), QString::fromUtf8(expected[i].message));
    }
}

TEST(DaemonLog, TruncatesOrAppendsAtStart) {
    for (const bool truncate : {true, false}) {
        testsupport::TempDir dir;
        const std::string path = dir.write("tagwright.log", "earlier line\n");
        {
            Logger logger(QString::fromStdString(path), truncate);
            qDebug() << "started";
        }
        const QStringList got = lines(path);
        ASSERT_EQ(got.size(), truncate ? 1 : 2) << "truncate=" << truncate;
        if (!truncate) {
            EXPECT_EQ(got[0], QStringLiteral("earlier line"));
        }
        // The new line comes last in both modes, so one check serves for the truncated and the
        // appended file.
        EXPECT_TRUE(got.last().endsWith(QStringLiteral("[Dbg]: started"))) << got.last().toStdString();
    }
}

TEST(DaemonLog, FileIsRotatedAtItsSizeKeepingOneOlderFile) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tagwright.log");
    const std::string older = Logger::olderFilePath(QString::fromStdString(path)).toStdString();
    // This file stands where the rotated one will go and has to be replaced. Its text has no line
    // number, so if it survived, the match in the loop below would fail.
    dir.write("tagwright.log.1", "from a run long ago\n");
    constexpr qint64 kLimit = 4096;
    // At roughly 80 bytes a line this makes about 80,000 bytes, some twenty times the limit, so
    // the file is rotated many times and not just once.
    constexpr int kLines = 1000;
    {
        Logger logger(QString::fromStdString(path), true, kLimit);
        for (int i = 0; i < kLines; ++i) qDebug().noquote() << QStringLiteral("line %1 ").arg(i) + QString(40, 'x');
    }
    const QStringList current = lines(path);
    const QStringList previous = lines(older);
    ASSERT_FALSE(current.isEmpty());
    ASSERT_FALSE(previous.isEmpty());
    EXPECT_LE(testsupport::readFile(path).size(), static_cast<size_t>(kLimit));
    EXPECT_LE(testsupport::readFile(older).size(), static_cast<size_t>(kLimit));
    EXPECT_EQ(QDir(QString::fromStdString(dir.path())).entryList(QDir::Files).size(), 2);
    // The two files hold the newest lines, in order and without a gap.
    const QStringList all = previous + current;
    const QRegularExpression number(QStringLiteral("line (\\d+) "));
    // The first number kept follows from how many lines are left: with 90 lines in both files it
    // is 910, and the last must then be 999. A lost line at the end or in the middle shifts the
    // numbers and fails.
    int expected = kLines - static_cast<int>(all.size());
    for (const QString& line : all) {
        const auto match = number.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        EXPECT_EQ(match.captured(1).toInt(), expected++) << line.toStdString();
    }
}

TEST(DaemonLog, LoggersShareOneFileAndTheLastRestoresDefaultOutput) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tagwright.log");
    const std::string unused = dir.file("other.log");
    auto first = std::make_unique<Logger>(QString::fromStdString(path), true);
    // The file of the first logger stays in use; the path given here is not even created.
    auto second = std::make_unique<Logger>(QString::fromStdString(unused), true);
    qDebug() << "both";
    // The logger that opened the file goes first, which shows that the file lives as long as any
    // logger does, not just its opener.
    first.reset();
    ASSERT_TRUE(Logger::isLoggingToFile());
    qDebug() << "one left";
    second.reset();
    EXPECT_FALSE(Logger::isLoggingToFile());
    qDebug() << "none left";

    EXPECT_FALSE(testsupport::fileExists(unused));
    const QStringList got = lines(path);
    ASSERT_EQ(got.size(), 2) << fileText(path).toStdString();
    EXPECT_TRUE(got[0].endsWith(QStringLiteral(": both")));
    EXPECT_TRUE(got[1].endsWith(QStringLiteral(": one left")));

    // A new first logger opens its own file again.
    const std::string next = dir.file("next.log");
    {
        Logger again(QString::fromStdString(next), false);
        qWarning() << "again";
    }
    ASSERT_EQ(lines(next).size(), 1);
    EXPECT_EQ(lines(path).size(), 2);
}

TEST(DaemonLog, UnopenableFileLeavesDefaultOutput) {
    testsupport::TempDir dir;
    const std::string path = dir.file("missing-folder/tagwright.log");
    {
        Logger logger(QString::fromStdString(path), true);
        // The missing folder is not created, and output counts as not going to a file even while
        // this logger is alive.
        EXPECT_FALSE(Logger::isLoggingToFile());
        qDebug() << "to standard error";
    }
    EXPECT_FALSE(testsupport::fileExists(path));
    // A later logger with a usable path still works.
    const std::string good = dir.file("tagwright.log");
    {
        Logger logger(QString::fromStdString(good), true);
        qDebug() << "fine";
    }
    EXPECT_EQ(lines(good).size(), 1);
}

TEST(DaemonLog, LinesOfManyThreadsStayWhole) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tagwright.log");
    constexpr int kThreads = 8;
    constexpr int kPerThread = 300;
    // Sized before the threads start, so each thread writes only its own element and no lock is
    // needed; the values are read after the joins.
    std::vector<quintptr> ids(kThreads);
    {
        Logger logger(QString::fromStdString(path), true);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &ids] {
                ids[t] = currentThread();
                for (int i = 0; i < kPerThread; ++i)
                    qDebug().noquote() << "worker" << t << "line" << i << QString(40, QChar('a' + t));
            });
        }
        // The joins must come before the block ends, or threads would still be logging while the
        // logger goes away.
        for (auto& th : threads) th.join();
    }
    const QStringList got = lines(path);
    ASSERT_EQ(got.size(), kThreads * kPerThread);
    std::vector<int> nextIndex(kThreads, 0);
    for (const QString& line : got) {
        const auto m = kLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QStringList words = m.captured(7).split(QLatin1Char(' '));
        ASSERT_EQ(words.size(), 5) << line.toStdString();
        const int t = words[1].toInt();
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(m.captured(1).toULongLong(nullptr, 16), ids[t]);
        // Lines of different threads may mix in any order, but those of one thread must come in
        // the order it sent them.
        EXPECT_EQ(words[3].toInt(), nextIndex[t]++);
        EXPECT_EQ(words[4], QString(40, QChar('a' + t)));
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(nextIndex[t], kPerThread);
}

TEST(DaemonLog, NonAsciiTextReachesTheFileUnchanged) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tagwright.log");
    const QString name = QString::fromUtf8("Bj\xc3\xb6rk \xe2\x80\x94 \xe6\x9d\xb1\xe4\xba\xac");
    {
        Logger logger(QString::fromStdString(path), true);
        qDebug().noquote() << name;
    }
    const std::string bytes = testsupport::readFile(path);
    // The raw bytes are compared, including the tag before and the newline after, so neither a
    // changed encoding nor added quotes could pass.
    EXPECT_NE(bytes.find("[Dbg]: Bj\xc3\xb6rk \xe2\x80\x94 \xe6\x9d\xb1\xe4\xba\xac\n"), std::string::npos) << bytes;
}

// The fatal message ends a child process without running the destructor of its Logger, so the line
// must have reached the file by then. The parent reads it afterwards.
TEST(DaemonLogDeathTest, FatalMessageIsWrittenBeforeTheProcessEnds) {
    testsupport::TempDir dir;
    const std::string path = dir.file("tagwright.log");
    EXPECT_DEATH(
        {
            Logger logger(QString::fromStdString(path), true);
            qFatal("giving up on %s", "labeler.db");
        },
        "");
    const QStringList got = lines(path);
    ASSERT_EQ(got.size(), 1) << fileText(path).toStdString();
    const auto m = kLine.match(got[0]);
    ASSERT_TRUE(m.hasMatch()) << got[0].toStdString();
    EXPECT_EQ(m.captured(6), QStringLiteral("[Ftl]"));
    EXPECT_EQ(m.captured(7), QStringLiteral("giving up on labeler.db"));
}

}  // namespace
