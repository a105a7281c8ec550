#pragma once

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace OVD {
class Database;
}

namespace storetest {

// The application object the queued signals and plug-in loading need.
void ensureApplication();

// Collects every Qt message written while it lives, as "<tag> <text>" with
// the tags D, W, C of debug, warning and critical messages.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    // True when a line of that level contains every piece, in order.
    bool has(char level, const QStringList& pieces) const;
    int count(char level, const QString& piece) const;
    void clear();

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString&);
    static LogCapture* s_current;
    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A private home and data folder for one test, so nothing touches the
// user's files.
class StoreTest : public ::testing::Test {
protected:
    StoreTest();
    ~StoreTest() override;

    QString dataHome() const;
    QString basePath() const;
    QString dbPath() const;
    // Opens the database object on dbPath().
    bool openDatabase();

    // Runs SQL on the calling thread's connection of the open database.
    QVariant scalar(const QString& sql, const QVariantList& bind = {});
    void exec(const QString& sql, const QVariantList& bind = {});
    int rowCount(const QString& table);

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ScopedEnv> home;
    std::unique_ptr<testsupport::ScopedEnv> xdg;
};

// Records every row signal of the database object into `events`, as
// "+artist 3", "+album 4", "-album 4", "-artist 3", "+track 5", "~track 5",
// "-track 5" and "file 5 <path>", in the order they are emitted.
void recordDatabaseEvents(OVD::Database* db, QStringList* events);

// Writes a database file by hand from SQL statements, on a connection of
// its own that is closed again before the test opens the file.
void buildDatabaseFile(const QString& path, const QStringList& statements);

// Audio files made at run time by sox, lame and oggenc; tags are written by
// the test with TagLib.
class AudioFixtures {
public:
    // A copy of a generated file of the given kind ("mp3", "ogg", "wav")
    // under `folder` with the given name, without tags.
    static QString copy(const QString& kind, const QString& folder, const QString& name);
    static bool available();
};

struct Tags {
    QString title, artist, album, comment, genre;
    unsigned int track = 0, year = 0;
};

// Writes tags with TagLib: into the ID3 tags of an MP3 file that are asked
// for (leaving the other as it is), otherwise through the generic tag.
void writeTags(const QString& path, const Tags& tags, bool id3v1 = true, bool id3v2 = true);
Tags readId3v1(const QString& path);
Tags readId3v2(const QString& path);
Tags readGeneric(const QString& path);

}  // namespace storetest
