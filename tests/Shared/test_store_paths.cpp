// The daemon's folders and the log lines its store writes.
#include "tests/Shared/store_support.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovddir.h"
#include "Shared/ovdtrack.h"
#include "daemon/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <thread>

using storetest::LogCapture;
using storetest::StoreTest;

namespace {

class StorePaths : public StoreTest {};

TEST_F(StorePaths, BaseFolderIsMadeInTheDataHomeOnceAndNamesEveryFile) {
    // The folder must be absent at the start; otherwise the test could not tell a folder that
    // basePath(true) made from one it merely found.
    ASSERT_FALSE(QFileInfo::exists(basePath()));
    LogCapture log;
    const QString first = OVD::OVDDir::basePath(true);
    EXPECT_EQ(first, basePath());
    EXPECT_TRUE(QFileInfo(first).isDir());
    // A second call, with either flag, finds the folder and returns the same.
    QFile marker(first + QStringLiteral("/keep"));
    // Opening for writing creates the marker. If a later call emptied or rebuilt the folder, the
    // marker would be gone.
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EXPECT_EQ(OVD::OVDDir::basePath(false), first);
    EXPECT_TRUE(QFileInfo::exists(first + QStringLiteral("/keep")));

    EXPECT_EQ(OVD::OVDDir::defaultPathToDatabaseFileForLabeler(), first + QStringLiteral("/labeler.db"));
    EXPECT_EQ(OVD::OVDDir::defaultPathToDatabaseFileForDj(), first + QStringLiteral("/dj.db"));
    EXPECT_EQ(OVD::OVDDir::pathToOrxCacheFileForLabeler(), first + QStringLiteral("/labeler.cache"));
    EXPECT_EQ(OVD::OVDDir::pathToOrxCacheFileForDj(), first + QStringLiteral("/dj.cache"));
    EXPECT_EQ(OVD::OVDDir::pathToBin(), QCoreApplication::applicationDirPath());
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(StorePaths, GoneBaseFolderIsMadeAgain) {
    const QString first = OVD::OVDDir::basePath(true);
    // The folder disappears behind OVDDir's back, so a path remembered from the first call is not
    // enough: the second call has to look at the disk again.
    ASSERT_TRUE(QDir(first).removeRecursively());
    EXPECT_EQ(OVD::OVDDir::basePath(true), first);
    EXPECT_TRUE(QFileInfo(first).isDir());
}

TEST_F(StorePaths, WithoutXdgDataHomeTheFolderLiesInTheHomeShareFolder) {
    // Passing nullopt removes the variable for the length of the scope, which forces the fallback
    // below the home folder.
    testsupport::ScopedEnv unset("XDG_DATA_HOME", std::nullopt);
    const QString expected = QString::fromStdString(dir.file("home")) + QStringLiteral("/.local/share/OVD");
    EXPECT_EQ(OVD::OVDDir::basePath(true), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
}

TEST_F(StorePaths, FolderThatCannotBeMadeGivesEmptyPathsAndErrorLines) {
    // A plain file where the data folder should be: nothing can be made under it.
    const std::string blocker = dir.write("blocker", "x");
    // A path below a plain file cannot become a folder even for root, whereas permission bits
    // would not stop root.
    testsupport::ScopedEnv xdgBlocked("XDG_DATA_HOME", blocker + "/data");
    LogCapture log;
    EXPECT_EQ(OVD::OVDDir::basePath(true), QString());
    EXPECT_TRUE(log.has('C', {QStringLiteral("can't create"), QStringLiteral("directory")}));

    log.clear();
    EXPECT_EQ(OVD::OVDDir::defaultPathToDatabaseFileForLabeler(), QString());
    const QStringList lines = log.lines();
    // One failing call leaves two lines in a fixed order: first the folder that could not be made,
    // then the database path that depended on it.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("C can't create")));
    EXPECT_EQ(lines[1], QStringLiteral("C can't determine database filepath"));

    // The database refuses to run on a nameless (temporary) file.
    log.clear();
    // An empty argument stands for the labeler's default path, as the next test shows. That
    // default is empty here too, so the name is still empty after the fallback.
    EXPECT_FALSE(OVD::Database::instance()->open(QString()));
    EXPECT_TRUE(log.has('C', {QStringLiteral("Can't open database:")}));
}

TEST_F(StorePaths, EmptyPathOpensTheLabelerDatabaseInTheBaseFolder) {
    // SQLite creates a missing file but not a missing folder, so this succeeds only if the base
    // folder is made on the way.
    ASSERT_TRUE(OVD::Database::instance()->open(QString()));
    EXPECT_TRUE(QFileInfo::exists(basePath() + QStringLiteral("/labeler.db")));
    EXPECT_EQ(OVD::Database::instance()->actualSchemaVersion(), 6);
}

// The store's messages reach the daemon log as whole lines of the log's format.
TEST_F(StorePaths, StoreMessagesReachTheLogFileInItsLineFormat) {
    const QString logPath = OVD::OVDDir::basePath(true) + QStringLiteral("/tagwright.log");
    {
        QFile old(logPath);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // This line would fail the format check and raise the count to 4, so the test also shows
        // that the Logger starts the file afresh.
        old.write("left over from an earlier run\n");
    }
    {
        // The Logger lives in its own block so that it is destroyed, and its output finished,
        // before the file is read.
        OVD::Logger logger(logPath, true);
        OVD::Track track;
        track.setOrxStatus(3);
        std::thread other([] { OVD::Track().setOrxStatus(-9); });
        // Joining here fixes the order of the log lines: the worker's message is written before
        // the folder error.
        other.join();
        const std::string blocker = dir.write("blocker", "x");
        testsupport::ScopedEnv xdgBlocked("XDG_DATA_HOME", blocker + "/data");
        OVD::OVDDir::basePath(true);
    }
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    // A matching line is "0x0000a1b2 09:05:07:042 [Msg]: text". Group 1 captures the hex digits of
    // the thread, at least eight of them; an hour of 24 does not match.
    const QRegularExpression format(QStringLiteral(
        R"(^0x([0-9a-f]{8,}) ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9]{3} (\[Dbg\]|\[Msg\]|\[Err\]|\[Ftl\]): (.*)$)"));
    QStringList threads;
    for (const QString& line : lines) {
        const auto match = format.match(line);
        // A fatal check ends the test at the first bad line, so the threads list is complete when
        // it is indexed below.
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        threads << match.captured(1);
    }
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("[Msg]: setOrxStatus Incorrent orxStatus 3")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("[Msg]: setOrxStatus Incorrent orxStatus -9")));
    // The first message came from the main thread and the second from the worker, so their ids
    // must differ.
    EXPECT_NE(threads[0], threads[1]);
    const QString base = QString::fromStdString(dir.file("blocker")) + QStringLiteral("/data/OVD");
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("[Err]: can't create \"") + base + QStringLiteral("\" directory")))
        << lines[2].toStdString();
}

}  // namespace
