// Opening the database file: creation, the schema check and the upgrades.
#include "tests/Shared/store_support.h"

#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

using storetest::LogCapture;
using storetest::StoreTest;

namespace {

// A file lacking one of these tables is rebuilt, while further tables beside them are tolerated,
// as the tests below show.
const QStringList sevenTables = {QStringLiteral("track"),     QStringLiteral("album"),
                                 QStringLiteral("artist"),    QStringLiteral("labelerLibrary"),
                                 QStringLiteral("djLibrary"), QStringLiteral("djSchedule"),
                                 QStringLiteral("settings")};

class StoreSchema : public StoreTest {
protected:
    // LIMIT 0 fetches no rows, yet the record still describes the columns in table order. The
    // table name is joined into the text because SQL cannot bind identifiers.
    QStringList columns(const QString& table) {
        QStringList names;
        QSqlQuery query(OVD::Database::threadConnection());
        query.exec(QStringLiteral("SELECT * FROM ") + table + QStringLiteral(" LIMIT 0"));
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) names << record.fieldName(i);
        return names;
    }

    QSet<QString> tableNames() {
        QSet<QString> names;
        QSqlQuery query(OVD::Database::threadConnection());
        query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        while (query.next()) names.insert(query.value(0).toString());
        return names;
    }

    // Reads the stored row instead of asking GlobalSettings, so the tests see what the file itself
    // contains.
    QString setting(const QString& key) {
        return scalar(QStringLiteral("SELECT value FROM settings WHERE name=?"), {key}).toString();
    }
};

TEST_F(StoreSchema, FreshFileGetsSevenTablesAllSettingsAndVersionSix) {
    LogCapture log;
    ASSERT_TRUE(openDatabase());
    const QSet<QString> tables = tableNames();
    for (const QString& name : sevenTables) EXPECT_TRUE(tables.contains(name)) << name.toStdString();
    // Together with the loop above, a count of 7 means these tables and no others.
    EXPECT_EQ(tables.size(), 7);

    const QHash<QString, QString> defaults = OVD::GlobalSettings::defaults();
    EXPECT_EQ(defaults.size(), 22);
    EXPECT_EQ(rowCount(QStringLiteral("settings")), 22);
    for (auto it = defaults.constBegin(); it != defaults.constEnd(); ++it) {
        // The version row is the one exception to the defaults: a new file must carry the current
        // number, whatever the defaults table says.
        const QString expected = it.key() == QLatin1String("DbSchemaVersion") ? QStringLiteral("6") : it.value();
        EXPECT_EQ(setting(it.key()), expected) << it.key().toStdString();
    }
    EXPECT_EQ(OVD::Database::instance()->actualSchemaVersion(), 6);
    // A new file has no tables, so it takes the same path as a damaged one: the check fails,
    // warns, and the schema is built. No upgrade step may run.
    EXPECT_TRUE(log.has('W', {QStringLiteral("Wrong db schema is detected")}));
    EXPECT_FALSE(log.has('W', {QStringLiteral("upgrading database schema")}));

    // The lists are compared in order, so moving a column fails the test just as a missing one
    // does.
    EXPECT_EQ(columns(QStringLiteral("track")),
              QStringList({"id", "path", "albumId", "title", "genre", "trackNumber", "year", "comment", "trackState",
                           "playCount", "lastPlayDate", "mixable", "orxStatus"}));
    EXPECT_EQ(columns(QStringLiteral("djSchedule")),
              QStringList({"id", "pathToDjFile", "pathToPlaylistFile", "forceCreation", "lastRun", "nextRun"}));

    // Every searched column has an index.
    const int indexes =
        scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL")).toInt();
    // The filter on sql leaves out the indexes SQLite makes by itself for constraints, which have
    // no statement text.
    EXPECT_GE(indexes, 8);
    QSqlQuery query(OVD::Database::threadConnection());
    query.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM track WHERE path='x'"));
    ASSERT_TRUE(query.next());
    // Column 3 of the plan is its description. It names an index when the search uses one; a full
    // scan of the table's rows would not serve look-ups by path well.
    EXPECT_TRUE(query.value(3).toString().contains(QStringLiteral("INDEX"))) << query.value(3).toString().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

TEST_F(StoreSchema, ReopeningACurrentFileKeepsItsDataAndRunsNoStep) {
    ASSERT_TRUE(openDatabase());
    // 42 differs from the default of 10, so settings that were reset on reopening would show.
    ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_SIZE, 42));
    exec(QStringLiteral("INSERT INTO artist (id, artist) VALUES (NULL, 'Kept')"));
    // Deleting the instance closes the database, so the next open goes through the schema check
    // again instead of continuing with an open one.
    OVD::Database::deleteInstance();

    LogCapture log;
    ASSERT_TRUE(openDatabase());
    EXPECT_EQ(OVD::GlobalSettings::valueAsInt(OVD::PLAYLIST_SIZE), 42);
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 1);
    EXPECT_FALSE(log.has('W', {QStringLiteral("upgrading database schema")}));
    EXPECT_FALSE(log.has('W', {QStringLiteral("Wrong db schema")}));
}

TEST_F(StoreSchema, ForeignTableBesideTheSevenKeepsTheLibrary) {
    ASSERT_TRUE(openDatabase());
    exec(QStringLiteral("INSERT INTO artist (id, artist) VALUES (NULL, 'Kept')"));
    exec(QStringLiteral("CREATE TABLE notes (text VARCHAR(20))"));
    OVD::Database::deleteInstance();

    ASSERT_TRUE(openDatabase());
    // Eight tables pass: the check asks whether the seven are present, not whether they are alone.
    EXPECT_TRUE(OVD::Database::instance()->checkSchema());
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 1);
    EXPECT_TRUE(tableNames().contains(QStringLiteral("notes")));
}

TEST_F(StoreSchema, MissingTableRebuildsTheSevenAndLeavesOthers) {
    ASSERT_TRUE(openDatabase());
    exec(QStringLiteral("INSERT INTO artist (id, artist) VALUES (NULL, 'Gone')"));
    exec(QStringLiteral("CREATE TABLE notes (text VARCHAR(20))"));
    // One missing table is enough to make the whole schema count as wrong, even though the other
    // six still hold data.
    exec(QStringLiteral("DROP TABLE djLibrary"));
    OVD::Database::deleteInstance();

    LogCapture log;
    ASSERT_TRUE(openDatabase());
    EXPECT_TRUE(log.has('W', {QStringLiteral("Wrong db schema is detected")}));
    // The rebuild first drops the seven tables by name. The one already missing causes a warning
    // but does not stop the rebuild.
    EXPECT_TRUE(log.has('W', {QStringLiteral("can't drop table"), QStringLiteral("\"djLibrary\""),
                              QStringLiteral(": it does not exist")}));
    // The artist row is lost because its table was recreated empty. The total of 8 is the seven
    // plus the untouched notes table.
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 0);
    EXPECT_EQ(tableNames().size(), 8);
    EXPECT_EQ(OVD::Database::instance()->actualSchemaVersion(), 6);
}

// The tables as older versions of the daemon made them.
struct OldSchema {
    int version;
    QStringList statements;
};

// Returns the statements for an old file in the order they must run, tables before rows. The two
// tracks have states 3 and 4 and different play counts, so a later test can tell a reset from a
// kept value. PlaylistSize is 33, unlike the default of 10.
QStringList oldTables(bool mixable, bool orxStatus, const QString& djSchedule) {
    QString track = QStringLiteral(
        "CREATE TABLE track (id INTEGER PRIMARY KEY, path VARCHAR(512), albumId INTEGER NOT NULL, "
        "title VARCHAR(256), genre VARCHAR(64), trackNumber INTEGER, year INTEGER, comment VARCHAR(64), "
        "trackState INTEGER, playCount INTEGER, lastPlayDate DATE");
    // Both columns are optional because they arrived later: files up to version 3 have neither,
    // and versions 4 and 5 have mixable alone. The track inserts below name their columns, so they
    // fit each shape.
    if (mixable) track += QStringLiteral(", mixable INTEGER DEFAULT 0");
    if (orxStatus) track += QStringLiteral(", orxStatus INTEGER DEFAULT 0");
    track += QLatin1Char(')');
    return {track,
            QStringLiteral("CREATE TABLE album (id INTEGER PRIMARY KEY, album VARCHAR(64), artistId INTEGER)"),
            QStringLiteral("CREATE TABLE artist (id INTEGER PRIMARY KEY, artist VARCHAR(64))"),
            QStringLiteral("CREATE TABLE labelerLibrary (trackId INTEGER PRIMARY KEY)"),
            QStringLiteral("CREATE TABLE djLibrary (trackId INTEGER PRIMARY KEY)"),
            djSchedule,
            QStringLiteral("CREATE TABLE settings (name VARCHAR(32), value VARCHAR(256))"),
            QStringLiteral("INSERT INTO artist VALUES (1, 'Artist')"),
            QStringLiteral("INSERT INTO album VALUES (1, 'Album', 1)"),
            QStringLiteral("INSERT INTO track (id, path, albumId, title, trackState, playCount) "
                           "VALUES (1, '/music/a.mp3', 1, 'A', 3, 7)"),
            QStringLiteral("INSERT INTO track (id, path, albumId, title, trackState, playCount) "
                           "VALUES (2, '/music/b.mp3', 1, 'B', 4, 1)"),
            QStringLiteral("INSERT INTO labelerLibrary VALUES (1)"),
            QStringLiteral("INSERT INTO labelerLibrary VALUES (2)"),
            QStringLiteral("INSERT INTO settings VALUES ('PlaylistSize', '33')")};
}

// The schedule table exists in three shapes: the first has just the DJ file, the next adds the
// playlist file and the run dates, and the last adds forceCreation.
const QString scheduleV1 =
    QStringLiteral("CREATE TABLE djSchedule (id INTEGER PRIMARY KEY, pathToDjFile VARCHAR(256))");
const QString scheduleV3 = QStringLiteral(
    "CREATE TABLE djSchedule (id INTEGER PRIMARY KEY, pathToDjFile VARCHAR(256), pathToPlaylistFile VARCHAR(256), "
    "lastRun DATE, nextRun DATE)");
const QString scheduleV5 = QStringLiteral(
    "CREATE TABLE djSchedule (id INTEGER PRIMARY KEY, pathToDjFile VARCHAR(256), pathToPlaylistFile VARCHAR(256), "
    "forceCreation INTEGER DEFAULT 0, lastRun DATE, nextRun DATE)");

// Builds a file of version 0 to 5. Versions 0, 1 and 2 share the same tables and differ just in
// the version row, which version 0 lacks. Other numbers get no tables, so they are not valid
// input.
QStringList schemaOfVersion(int version) {
    QStringList statements;
    switch (version) {
        case 0:
        case 1:
        case 2:
            statements = oldTables(false, false, scheduleV1);
            // This schedule row is expected to disappear in the upgrade, unlike the one added for
            // version 3 and later.
            statements << QStringLiteral("INSERT INTO djSchedule VALUES (1, '/dj/old.v3dj')");
            break;
        case 3:
            statements = oldTables(false, false, scheduleV3);
            break;
        case 4:
            statements = oldTables(true, false, scheduleV3);
            break;
        case 5:
            statements = oldTables(true, false, scheduleV5);
            break;
    }
    // The columns are named because version 5 has one more than versions 3 and 4.
    if (version >= 3)
        statements << QStringLiteral(
            "INSERT INTO djSchedule (id, pathToDjFile, pathToPlaylistFile) "
            "VALUES (1, '/dj/kept.v3dj', 'Kept')");
    // A file without this row is how version 0 is recognised.
    if (version > 0) statements << QStringLiteral("INSERT INTO settings VALUES ('DbSchemaVersion', '%1')").arg(version);
    return statements;
}

// StoreSchema already derives from the GoogleTest base class, so the parameter comes through
// WithParamInterface; TestWithParam would bring that base in a second time.
class StoreUpgrade : public StoreSchema, public ::testing::WithParamInterface<int> {};

TEST_P(StoreUpgrade, OlderFileReachesVersionSixWithItsData) {
    const int from = GetParam();
    // The old file must be in place before the database is opened, or a fresh one of version 6
    // would be made instead.
    storetest::buildDatabaseFile(dbPath(), schemaOfVersion(from));
    LogCapture log;
    ASSERT_TRUE(openDatabase());

    EXPECT_EQ(OVD::Database::instance()->actualSchemaVersion(), 6);
    EXPECT_EQ(setting(QStringLiteral("DbSchemaVersion")), QStringLiteral("6"));
    EXPECT_TRUE(columns(QStringLiteral("track")).contains(QStringLiteral("mixable")));
    EXPECT_TRUE(columns(QStringLiteral("track")).contains(QStringLiteral("orxStatus")));
    EXPECT_TRUE(columns(QStringLiteral("djSchedule")).contains(QStringLiteral("forceCreation")));
    EXPECT_FALSE(log.has('W', {QStringLiteral("Wrong db schema")}));
    // Walks through the steps expected in the log, going from 1 straight to 3. Starting at 0 it
    // checks the steps from 0, 1, 3, 4 and 5; the step from 2 is checked when the file starts at
    // 2.
    for (int v = from; v < 6; v = (v == 1 || v == 2) ? 3 : v + 1) {
        EXPECT_TRUE(log.has('W', {QStringLiteral("upgrading database schema"), QStringLiteral("from version %1").arg(v),
                                  QStringLiteral("to version %1").arg(v + 1)}))
            << "step from " << v;
    }

    // The library survives; the upgrade to version 6 puts every track back
    // into state 0 so the whole library is processed again.
    EXPECT_EQ(rowCount(QStringLiteral("track")), 2);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM track WHERE trackState=0")).toInt(), 2);
    // The play count of 7 shows that the rows were kept and changed in place, not deleted and made
    // again.
    EXPECT_EQ(scalar(QStringLiteral("SELECT playCount FROM track WHERE id=1")).toInt(), 7);
    // Rows that existed before the column was added must read as 0, not as null values left over
    // from the change.
    EXPECT_EQ(scalar(QStringLiteral("SELECT mixable FROM track WHERE id=1")).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT orxStatus FROM track WHERE id=1")).toInt(), 0);

    // Schedules made before version 3 are dropped with their old table.
    EXPECT_EQ(rowCount(QStringLiteral("djSchedule")), from < 3 ? 0 : 1);

    // Version 0 had no settings: the upgrade restores every default; a stored
    // value of a later version is kept.
    EXPECT_EQ(rowCount(QStringLiteral("settings")), from == 0 ? 22 : 2);
    // A count of 2 above means PlaylistSize and DbSchemaVersion: the upgrade does not add missing
    // defaults to later versions. For version 0 the stored 33 gives way to the default of 10.
    EXPECT_EQ(OVD::GlobalSettings::valueAsInt(OVD::PLAYLIST_SIZE), from == 0 ? 10 : 33);

    // The rows fit the daemon's own statements afterwards.
    exec(
        QStringLiteral("INSERT INTO djSchedule (id, pathToDjFile, pathToPlaylistFile, forceCreation, lastRun, nextRun) "
                       "VALUES (NULL, '/dj/new.v3dj', 'New', 1, NULL, NULL)"));
}

// Each number becomes a test of its own with a new fixture, so one failing version does not hide
// the others.
INSTANTIATE_TEST_SUITE_P(FromEveryOlderVersion, StoreUpgrade, ::testing::Values(0, 1, 2, 3, 4, 5));

TEST_F(StoreSchema, FailingStepUndoesTheWholeUpgradeAndOpenReportsIt) {
    // A version 3 file whose track table has the column of version 6 already:
    // the steps to 4 and 5 succeed, the step to 6 fails.
    QStringList statements = oldTables(false, true, scheduleV3);
    // The version row says 3, so the upgrade begins there although orxStatus is already present.
    // SQLite refuses to add a column twice, which makes the last step fail without any special
    // hook.
    statements << QStringLiteral("INSERT INTO settings VALUES ('DbSchemaVersion', '3')");
    storetest::buildDatabaseFile(dbPath(), statements);

    LogCapture log;
    // The open returns false, but the helpers below can still query the file through this thread's
    // connection.
    EXPECT_FALSE(openDatabase());
    EXPECT_TRUE(log.has('W', {QStringLiteral("can't add 'orxStatus' column to 'tracks' table:")}));
    // The warning names the step that failed, from 5 to 6, and not the version the file started
    // with.
    EXPECT_TRUE(log.has('W', {QStringLiteral("error while upgrading database"), QStringLiteral("from version 5"),
                              QStringLiteral("to version 6")}));

    // The version is back at 3, not at 5 where the last good step ended. All steps therefore stand
    // or fall together, and the columns added for 4 and 5 are gone as well.
    EXPECT_EQ(setting(QStringLiteral("DbSchemaVersion")), QStringLiteral("3"));
    EXPECT_FALSE(columns(QStringLiteral("track")).contains(QStringLiteral("mixable")));
    EXPECT_FALSE(columns(QStringLiteral("djSchedule")).contains(QStringLiteral("forceCreation")));
    // States 3 and 4 are the original values; a 0 here would mean that the reset belonging to
    // version 6 had outlived the failure.
    EXPECT_EQ(scalar(QStringLiteral("SELECT trackState FROM track WHERE id=1")).toInt(), 3);
    EXPECT_EQ(scalar(QStringLiteral("SELECT trackState FROM track WHERE id=2")).toInt(), 4);
    EXPECT_EQ(rowCount(QStringLiteral("settings")), 2);

    // The next open tries again and fails the same way, still losing nothing.
    OVD::Database::deleteInstance();
    // A half-finished first attempt would show here, for example as a different failing step or a
    // missing track.
    EXPECT_FALSE(openDatabase());
    EXPECT_EQ(setting(QStringLiteral("DbSchemaVersion")), QStringLiteral("3"));
    EXPECT_EQ(rowCount(QStringLiteral("track")), 2);
}

TEST_F(StoreSchema, VersionsWithoutAnUpgradeProcedure) {
    struct Case {
        const char* version;
        const char* warning;
    };
    // 7 lies above the current version 6 and would need a downgrade. -1 lies below the oldest
    // version with a step, so no procedure matches.
    const Case cases[] = {{"7", "can't downgrade database schema"},
                          {"-1", "no database schema upgrade procedure is available"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The version is added to the file name, so the second case starts with a new file rather
        // than the refused one.
        const QString path = dbPath() + QString::fromLatin1(c.version);
        ASSERT_TRUE(OVD::Database::instance()->open(path));
        // The file is first created as a proper version 6 and then relabelled. Its tables are
        // complete, so the number alone can cause the refusal.
        ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::DATABASE_SCHEMA_VERSION, QString::fromLatin1(c.version)));
        exec(QStringLiteral("INSERT INTO artist (id, artist) VALUES (NULL, 'Kept')"));
        OVD::Database::deleteInstance();

        LogCapture log;
        EXPECT_FALSE(OVD::Database::instance()->open(path));
        EXPECT_TRUE(log.has('W', {QString::fromLatin1(c.warning)}));
        // A refused file must stay as it was. Rebuilding it would reset the version and empty the
        // artist table, losing a library that another version of the daemon could still read.
        EXPECT_EQ(setting(QStringLiteral("DbSchemaVersion")), QString::fromLatin1(c.version));
        EXPECT_EQ(rowCount(QStringLiteral("artist")), 1);
        // Closes the refused file, so that the next case begins with a new instance.
        OVD::Database::deleteInstance();
    }
}

TEST_F(StoreSchema, UpgradeToTheCurrentVersionIsANoOp) {
    ASSERT_TRUE(openDatabase());
    LogCapture log;
    // Asking for the version already reached succeeds, and the warning tells the caller that
    // nothing was done.
    EXPECT_TRUE(OVD::Database::instance()->upgradeSchemaToVersion(6));
    EXPECT_TRUE(log.has('W', {QStringLiteral("database schema is current, no need to upgrade")}));
    // A target below the current version is refused with false, since the upgrade steps lead
    // upwards.
    EXPECT_FALSE(OVD::Database::instance()->upgradeSchemaToVersion(5));
}

}  // namespace
