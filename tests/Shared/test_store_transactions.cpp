// Transactions across levels and threads, the row-object base and settings.
#include "tests/Shared/store_support.h"

#include "Shared/abstractdbobject.h"
#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"
#include "Shared/ovdtransaction.h"

#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>

using storetest::LogCapture;
using storetest::StoreTest;

namespace {

// SetUp opens the database before the test body runs; when that fails, the fatal assertion ends
// SetUp and GoogleTest skips the body. The two helpers use plain SQL, so they check what is really
// in the table without going through the calls under test.
class StoreTransaction : public StoreTest {
protected:
    void SetUp() override { ASSERT_TRUE(openDatabase()); }

    // Runs on the calling thread's own connection, so the row belongs to whatever transaction that
    // thread has open. The SQL goes past createArtist(), so no newArtistAdded is requested. A
    // failed assertion returns from this helper but does not stop the calling test.
    void insertArtist(const QString& name) {
        QSqlQuery query(OVD::Database::threadConnection());
        query.prepare(QStringLiteral("INSERT INTO artist (id, artist) VALUES (NULL, :artist)"));
        query.bindValue(QStringLiteral(":artist"), name);
        ASSERT_TRUE(query.exec()) << query.lastError().text().toStdString();
    }

    // Counts by exact name, which lets several cases share the table without seeing one another's
    // rows.
    int artists(const QString& name) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM artist WHERE artist=?"), {name}).toInt();
    }
};

// Nests three transactions on one thread and rolls back at one level per case. A rollback at any
// level has to discard the rows of all three, and the outermost commit() has to report it. With
// rollbackAtLevel 2 the inner commit() still returns true although its row is lost later: success
// of a nested commit does not mean that the data is stored.
TEST_F(StoreTransaction, OnlyTheOutermostLevelEndsTheWork) {
    struct Case {
        const char* name;
        int rollbackAtLevel;  // 0: none, 1 outermost .. 3 innermost
        bool stored;
    };
    const Case cases[] = {
        {"no rollback", 0, true},
        {"outermost rolls back", 1, false},
        {"middle rolls back", 2, false},
        {"innermost rolls back", 3, false},
    };
    // The rows of the "no rollback" case stay in the table while the later cases run. The case
    // name is therefore part of each artist name, so an expected count of 0 or 1 refers to the
    // current case alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString a = QStringLiteral("%1 outer").arg(QLatin1String(c.name));
        const QString b = QStringLiteral("%1 middle").arg(QLatin1String(c.name));
        const QString d = QStringLiteral("%1 inner").arg(QLatin1String(c.name));
        bool outerResult = false;
        {
            OVD::Transaction outer;
            insertArtist(a);
            {
                OVD::Transaction middle;
                insertArtist(b);
                {
                    OVD::Transaction inner;
                    insertArtist(d);
                    if (c.rollbackAtLevel == 3) inner.rollback();
                    // commit() is called after rollback() on the same object on purpose. In case 3
                    // it must return false, in cases 0 to 2 true.
                    EXPECT_EQ(inner.commit(), c.rollbackAtLevel != 3);
                }
                // The middle level is never committed explicitly. In the "no rollback" case it
                // simply goes out of scope, and the outer commit is still expected to store all
                // three rows, so leaving a nested level without commit() must not count as a
                // rollback.
                if (c.rollbackAtLevel == 2) middle.rollback();
                // Nothing is visible to other connections before the outermost end.
            }
            if (c.rollbackAtLevel == 1) outer.rollback();
            // The result is carried out of the block so that the checks below run after the outer
            // object is destroyed and the transaction has completely ended.
            outerResult = outer.commit();
        }
        EXPECT_EQ(outerResult, c.stored);
        const int expected = c.stored ? 1 : 0;
        EXPECT_EQ(artists(a), expected);
        EXPECT_EQ(artists(b), expected);
        EXPECT_EQ(artists(d), expected);
    }
    // The mutex is free again and a new transaction works.
    EXPECT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_SIZE, 12));
}

// The main thread holds a transaction open while a worker tries to write a setting. The write must
// wait instead of failing, and must succeed once the transaction ends. The flags are atomic
// because both threads use them while running; seenByWorker can be a plain int because it is read
// after join().
TEST_F(StoreTransaction, WorkerWriteWaitsForTheOpenTransactionThenSucceeds) {
    std::atomic<bool> started{false};
    std::atomic<bool> written{false};
    std::atomic<bool> result{false};
    int seenByWorker = -1;
    std::thread worker;
    {
        // No commit() follows: the transaction ends when this block is left, and the count of 1 at
        // the end of the test expects that to store the row.
        OVD::Transaction open;
        insertArtist(QStringLiteral("main"));
        worker = std::thread([&] {
            // Set before the blocking call, so the main thread starts its 100 ms wait when the
            // worker is really running and not while the thread is still being created.
            started = true;
            result = OVD::GlobalSettings::setValue(OVD::PLAYLIST_SIZE, 77);
            seenByWorker = OVD::Database::instance()->artistIdFromName(QStringLiteral("main"));
            written = true;
        });
        while (!started) std::this_thread::yield();
        // The worker is blocked on the transaction mutex while this one lives.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(written.load());
        // Reading on the thread that owns the transaction must not block, and it must still give
        // 10, not the 77 the worker is waiting to write.
        EXPECT_EQ(OVD::GlobalSettings::value(OVD::PLAYLIST_SIZE), QStringLiteral("10"));
    }
    // The join has to stay outside the block above. Inside it, the main thread would wait for the
    // worker while the worker waits for the transaction that the main thread still holds.
    worker.join();
    EXPECT_TRUE(result.load());
    EXPECT_EQ(OVD::GlobalSettings::valueAsInt(OVD::PLAYLIST_SIZE), 77);
    // The worker's own connection sees what the main thread committed.
    EXPECT_NE(seenByWorker, 0);
    EXPECT_EQ(artists(QStringLiteral("main")), 1);
}

TEST_F(StoreTransaction, FailedCommitIsReportedAndDropsItsNotifications) {
    // A deferred constraint that only the commit checks.
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    exec(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    exec(QStringLiteral("CREATE TABLE guard (ref INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    exec(
        QStringLiteral("CREATE TRIGGER guardArtist AFTER INSERT ON artist WHEN NEW.artist='Refused' "
                       "BEGIN INSERT INTO guard (ref) VALUES (404); END"));

    QStringList events;
    auto* db = OVD::Database::instance();
    QObject::connect(db, &OVD::Database::newArtistAdded,
                     [&](int id) { events << QStringLiteral("artist %1").arg(id); });
    QObject::connect(db, &OVD::Database::newAlbumAdded, [&](int id) { events << QStringLiteral("album %1").arg(id); });

    LogCapture log;
    // Both inserts ran and had ids by the time the commit failed. The call must still return 0, so
    // that no caller keeps the id of a row that was rolled back.
    EXPECT_EQ(db->createAlbum(QStringLiteral("Record"), QStringLiteral("Refused")), 0);
    EXPECT_TRUE(log.has('W', {QStringLiteral("Transaction"), QStringLiteral("commit failed:")}));
    // Listeners must not hear of rows that do not exist, so the notifications collected during the
    // transaction have to be thrown away with it.
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("album")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 0);

    // The connection is usable afterwards.
    const int id = db->createAlbum(QStringLiteral("Record"), QStringLiteral("Welcome"));
    EXPECT_NE(id, 0);
    // 'Welcome' does not match the trigger's WHEN clause, so this commit passes. Exactly two
    // events also prove that the failed attempt left nothing queued for the next commit, and the
    // artist has to be announced before the album.
    ASSERT_EQ(events.size(), 2);
    EXPECT_TRUE(events[0].startsWith(QStringLiteral("artist ")));
    EXPECT_EQ(events[1], QStringLiteral("album %1").arg(id));
}

// The same deferred constraint as above, here fired by the insertion of a track row. The save also
// creates the album and the artist, so one failing commit has to undo rows in several tables and
// leave the object fit for another save().
TEST_F(StoreTransaction, TrackWhoseCommitFailsStaysUnsaved) {
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    exec(QStringLiteral("CREATE TABLE parent (id INTEGER PRIMARY KEY)"));
    exec(QStringLiteral("CREATE TABLE guard (ref INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    exec(QStringLiteral(
        "CREATE TRIGGER guardTrack AFTER INSERT ON track BEGIN INSERT INTO guard (ref) VALUES (404); END"));

    auto* db = OVD::Database::instance();
    QStringList events;
    // The three signals have the same signature, so their member pointers share one type and can
    // stand in one initializer list.
    for (auto signal : {&OVD::Database::newTrackAdded, &OVD::Database::newAlbumAdded, &OVD::Database::newArtistAdded})
        QObject::connect(db, signal, [&](int id) { events << QString::number(id); });

    std::unique_ptr<OVD::Track> track(db->createTrackObject());
    track->setPath(QStringLiteral("/music/a.mp3"));
    track->setAlbumAndArtist(QStringLiteral("Album"), QStringLiteral("Artist"));
    track->setState(OVD::Track::New);
    track->setOrxStatus(0);
    track->setOwnedByLabeler(true);
    LogCapture log;
    EXPECT_FALSE(track->save());
    // The insert had already produced an id inside the transaction. The object has to be back at
    // id 0 and still modified, or the second save() below would not insert it again.
    EXPECT_EQ(track->id(), 0);
    EXPECT_TRUE(track->isModified());
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(',')).toStdString();
    for (const char* table : {"track", "album", "artist", "labelerLibrary"})
        EXPECT_EQ(rowCount(QString::fromLatin1(table)), 0) << table;

    // Once the obstacle is gone the same object saves.
    exec(QStringLiteral("DROP TRIGGER guardTrack"));
    ASSERT_TRUE(track->save());
    EXPECT_NE(track->id(), 0);
    // One event each for track, album and artist. The ids come from separate tables and can be
    // equal, so the number of events is checked and not their text.
    EXPECT_EQ(events.size(), 3);
}

// createArtist() succeeds inside a transaction of the caller and returns an id, but the caller
// then rolls back. The notification has to wait for the outermost end and is dropped there, so the
// id returned earlier no longer names a row.
TEST_F(StoreTransaction, NotificationsOfAnEnclosingRollbackAreDropped) {
    QStringList events;
    auto* db = OVD::Database::instance();
    QObject::connect(db, &OVD::Database::newArtistAdded,
                     [&](int id) { events << QStringLiteral("artist %1").arg(id); });
    {
        OVD::Transaction outer;
        EXPECT_NE(db->createArtist(QStringLiteral("Temporary")), 0);
        EXPECT_TRUE(events.isEmpty());  // not before the outermost commit
        outer.rollback();
    }
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 0);
}

// ---------------------------------------------------------------------------
// A row class of the test over a table of its own.

class NoteRow : public OVD::AbstractDBObject {
public:
    // Id 0 stands for a row that is not in the table yet: save() then goes to insertToDb(). With
    // another id the object stands for an existing row, which is not read until it is needed.
    explicit NoteRow(int id = 0) : m_id(id) {}
    int objectId() const override { return m_id; }
    // Counts the calls of loadFromDb(), failed ones included, so the tests can tell a lazy load
    // from a value that was already there.
    int loads = 0;
    bool valuesEmpty() const { return values().isEmpty(); }

protected:
    // A failed query and a missing row both give false. The columns are stored with setValue(),
    // the same call that user edits go through; the tests rely on a load not leaving the object
    // modified.
    bool loadFromDb() override {
        ++loads;
        QSqlQuery query(OVD::Database::threadConnection());
        query.prepare(QStringLiteral("SELECT text, stars FROM note WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), m_id);
        if (!query.exec() || !query.next()) return false;
        setValue(QStringLiteral("text"), query.value(0).toString());
        setValue(QStringLiteral("stars"), query.value(1).toInt());
        return true;
    }
    // value() may call loadFromDb() for a column that was not read yet. For an object with only
    // "text" edited, asking for "stars" fetches the stored 4, so the update writes it back
    // unchanged. The base must not hold a lock here that the nested load would wait for.
    bool commitToDb() override {
        // Reads through value(), as the daemon's rows do.
        QSqlQuery query(OVD::Database::threadConnection());
        query.prepare(QStringLiteral("UPDATE note SET text=:text, stars=:stars WHERE id=:id"));
        query.bindValue(QStringLiteral(":text"), value(QStringLiteral("text")));
        query.bindValue(QStringLiteral(":stars"), value(QStringLiteral("stars")));
        query.bindValue(QStringLiteral(":id"), m_id);
        // exec() also succeeds when no row has this id, so true means that the statement ran, not
        // that a row changed.
        return query.exec();
    }
    // Inserting NULL into the INTEGER PRIMARY KEY lets SQLite choose the id. m_id is taken over
    // after a successful insert alone, so a failed one leaves the object at its old id.
    bool insertToDb() override {
        QSqlQuery query(OVD::Database::threadConnection());
        query.prepare(QStringLiteral("INSERT INTO note (id, text, stars) VALUES (NULL, :text, :stars)"));
        query.bindValue(QStringLiteral(":text"), value(QStringLiteral("text")));
        query.bindValue(QStringLiteral(":stars"), value(QStringLiteral("stars")));
        if (!query.exec()) return false;
        m_id = query.lastInsertId().toInt();
        return true;
    }
    bool removeFromDb() override {
        QSqlQuery query(OVD::Database::threadConnection());
        query.prepare(QStringLiteral("DELETE FROM note WHERE id=:id"));
        query.bindValue(QStringLiteral(":id"), m_id);
        // A DELETE that matches nothing still executes without error; the count of affected rows
        // is what makes removing a missing row fail.
        return query.exec() && query.numRowsAffected() == 1;
    }

private:
    int m_id;
};

// Adds the note table that NoteRow works on. Row 1, 'stored' with 4 stars, is the one the tests
// load, edit and remove. The base SetUp has to come first because it opens the database.
class StoreRowObject : public StoreTransaction {
protected:
    void SetUp() override {
        StoreTransaction::SetUp();
        exec(QStringLiteral("CREATE TABLE note (id INTEGER PRIMARY KEY, text VARCHAR(20), stars INTEGER)"));
        exec(QStringLiteral("INSERT INTO note VALUES (1, 'stored', 4)"));
    }
};

TEST_F(StoreRowObject, NewObjectIsInsertedAndLoadedObjectsLoadOnce) {
    NoteRow fresh;
    bool tried = true;
    // The flag reports whether this read attempted a load. It starts as true so that the false
    // checked below must have been written by the call; an object with id 0 has nothing to load.
    EXPECT_FALSE(fresh.value(QStringLiteral("text"), &tried).isValid());
    EXPECT_FALSE(tried);
    EXPECT_EQ(fresh.loads, 0);
    fresh.setValue(QStringLiteral("text"), QStringLiteral("new"));
    fresh.setValue(QStringLiteral("stars"), 2);
    EXPECT_TRUE(fresh.isModified());
    ASSERT_TRUE(fresh.save());
    EXPECT_TRUE(fresh.isLoaded());
    EXPECT_FALSE(fresh.isModified());
    EXPECT_TRUE(fresh.hasDBRecord());
    EXPECT_EQ(scalar(QStringLiteral("SELECT text FROM note WHERE id=?"), {fresh.objectId()}).toString(),
              QStringLiteral("new"));

    NoteRow stored(1);
    EXPECT_EQ(stored.value(QStringLiteral("text"), &tried).toString(), QStringLiteral("stored"));
    EXPECT_TRUE(tried);
    EXPECT_EQ(stored.value(QStringLiteral("stars"), &tried).toInt(), 4);
    // The first read loaded both columns at once, so reading the second one needs no further query
    // and loads stays at 1.
    EXPECT_FALSE(tried);
    EXPECT_EQ(stored.loads, 1);
}

TEST_F(StoreRowObject, UnchangedObjectIsNotWritten) {
    NoteRow stored(1);
    ASSERT_TRUE(stored.load());
    // Setting the value a column already has must not mark the object as modified.
    stored.setValue(QStringLiteral("text"), QStringLiteral("stored"));
    EXPECT_FALSE(stored.isModified());
    // Changes the row behind the object's back. If save() wrote despite having no changes, it
    // would put 'stored' back and the last check would fail.
    exec(QStringLiteral("UPDATE note SET text='changed elsewhere' WHERE id=1"));
    LogCapture log;
    EXPECT_TRUE(stored.save());
    EXPECT_TRUE(log.has('W', {QStringLiteral("attempting to commit unmodified object")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT text FROM note WHERE id=1")).toString(),
              QStringLiteral("changed elsewhere"));
}

TEST_F(StoreRowObject, SavingAnUnloadedRowNeitherBlocksNorLosesColumns) {
    // Changed before its row was ever read: the update reads values through
    // value(), whose lazy load must not wait for the lock save() holds.
    NoteRow stored(1);
    stored.setValue(QStringLiteral("text"), QStringLiteral("edited"));
    ASSERT_TRUE(stored.save());
    EXPECT_FALSE(stored.isModified());
    EXPECT_EQ(scalar(QStringLiteral("SELECT text FROM note WHERE id=1")).toString(), QStringLiteral("edited"));
    // Stars was never set on the object. Without the load during save() the column would be
    // overwritten with an empty value instead of keeping 4.
    EXPECT_EQ(scalar(QStringLiteral("SELECT stars FROM note WHERE id=1")).toInt(), 4);

    // A row that is gone cannot be updated.
    NoteRow missing(99);
    missing.setValue(QStringLiteral("text"), QStringLiteral("x"));
    // The UPDATE alone would not fail for id 99, as it merely matches no row. save() has to notice
    // that the row cannot be loaded, and the edit stays pending.
    EXPECT_FALSE(missing.save());
    EXPECT_TRUE(missing.isModified());
    EXPECT_EQ(rowCount(QStringLiteral("note")), 1);
}

TEST_F(StoreRowObject, RemoveEmptiesTheObjectAndDestroyingAChangedOneWritesNothing) {
    {
        NoteRow stored(1);
        ASSERT_TRUE(stored.load());
        EXPECT_TRUE(stored.remove());
        EXPECT_FALSE(stored.isLoaded());
        EXPECT_TRUE(stored.valuesEmpty());
    }
    exec(QStringLiteral("INSERT INTO note VALUES (2, 'second', 1)"));
    // Created before the inner block because the message is written by the destructor of the
    // changed object when that block ends.
    LogCapture log;
    {
        NoteRow changed(2);
        ASSERT_TRUE(changed.load());
        changed.setValue(QStringLiteral("text"), QStringLiteral("lost"));
    }
    EXPECT_TRUE(log.has('D', {QStringLiteral("Modified AbstractDBObject is being destroyed: ")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT text FROM note WHERE id=2")).toString(), QStringLiteral("second"));
    NoteRow gone(1);
    // Row 1 was removed at the start of this test, so the DELETE affects no row and remove()
    // reports failure.
    EXPECT_FALSE(gone.remove());
}

// ---------------------------------------------------------------------------

class StoreSettings : public StoreTransaction {};

TEST_F(StoreSettings, ReadsFallBackToDefaultsAndParseNumbers) {
    // Without a row the value must come from the registered defaults.
    exec(QStringLiteral("DELETE FROM settings WHERE name='PlaylistSize'"));
    EXPECT_EQ(OVD::GlobalSettings::value(OVD::PLAYLIST_SIZE), QStringLiteral("10"));

    struct Case {
        const char* stored;
        int asInt;
        bool asBool;
    };
    // The flag follows the parsed number, not the word: "true" is no number, gives 0 and so counts
    // as false, while "-3" is not zero and counts as true.
    const Case cases[] = {{"15", 15, true},   {"0", 0, false},   {"2", 2, true},
                          {"true", 0, false}, {"abc", 0, false}, {"-3", -3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_SIZE, QString::fromLatin1(c.stored)));
        EXPECT_EQ(OVD::GlobalSettings::value(OVD::PLAYLIST_SIZE), QString::fromLatin1(c.stored));
        EXPECT_EQ(OVD::GlobalSettings::valueAsInt(OVD::PLAYLIST_SIZE), c.asInt);
        EXPECT_EQ(OVD::GlobalSettings::valueAsBool(OVD::PLAYLIST_SIZE), c.asBool);
        // With true as second argument the default is returned even though another value is
        // stored.
        EXPECT_EQ(OVD::GlobalSettings::value(OVD::PLAYLIST_SIZE, true), QStringLiteral("10"));
    }
    // The row was deleted at the start, so the first of the six writes had to insert it and the
    // later ones had to replace it; a count above 1 would mean that duplicates pile up.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE name='PlaylistSize'")).toInt(), 1);

    LogCapture log;
    EXPECT_EQ(OVD::GlobalSettings::value(QStringLiteral("NoSuchKey")), QString());
    EXPECT_TRUE(log.has('D', {QStringLiteral("value no default value for global setting \"NoSuchKey\"")}));
}

TEST_F(StoreSettings, NumbersAndFlagsAreStoredAsDecimalText) {
    ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_ON_MONDAY, false));
    ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_AUTO_GENERATE, true));
    ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_DISCARD_AFTER, 15));
    // Reads the column directly, so the checks see the stored text itself and not a value
    // converted on its way through GlobalSettings.
    const auto stored = [&](const QString& key) {
        return scalar(QStringLiteral("SELECT value FROM settings WHERE name=?"), {key}).toString();
    };
    EXPECT_EQ(stored(OVD::PLAYLIST_ON_MONDAY), QStringLiteral("0"));
    EXPECT_EQ(stored(OVD::PLAYLIST_AUTO_GENERATE), QStringLiteral("1"));
    EXPECT_EQ(stored(OVD::PLAYLIST_DISCARD_AFTER), QStringLiteral("15"));
    // A key the daemon does not know is stored as well.
    ASSERT_TRUE(OVD::GlobalSettings::setValue(QStringLiteral("Extra"), QStringLiteral("x")));
    EXPECT_EQ(OVD::GlobalSettings::value(QStringLiteral("Extra")), QStringLiteral("x"));
}

// Compares the complete table, so adding, removing or changing a default makes this test fail
// until the list here is adapted.
TEST_F(StoreSettings, RegisteredDefaults) {
    const QHash<QString, QString> defaults = OVD::GlobalSettings::defaults();
    const QHash<QString, QString> expected = {{"DbSchemaVersion", "0"},
                                              {"PlaylistType", "0"},
                                              {"PlaylistSize", "10"},
                                              {"PlaylistRestictToSeedGenres", "0"},
                                              {"PlaylistAlwaysIncludeSeeds", "0"},
                                              {"PlaylistDiscardAfter", "1"},
                                              {"PlaylistOnSunday", "1"},
                                              {"PlaylistOnMonday", "1"},
                                              {"PlaylistOnTuesday", "1"},
                                              {"PlaylistOnWednesday", "1"},
                                              {"PlaylistOnThursday", "1"},
                                              {"PlaylistOnFriday", "1"},
                                              {"PlaylistOnSaturday", "1"},
                                              {"LabelerLibraryPath", ""},
                                              {"LabelerLibraryName", ""},
                                              {"LabelerLibraryType", "0"},
                                              {"LabelerLibraryComplete", "0"},
                                              {"DjLibraryPath", ""},
                                              {"DjLibraryName", ""},
                                              {"DjLibraryType", "0"},
                                              {"DjLibraryComplete", "0"},
                                              {"PlaylistAutoGenerate", "1"}};
    EXPECT_EQ(defaults, expected);
}

// The trigger refuses updates of PlaylistSize alone, while other settings can still be written.
// Restoring the defaults therefore fails at one entry and has to undo the entries it had already
// changed.
TEST_F(StoreSettings, FailedWriteIsReportedAndRestoringIsAllOrNothing) {
    exec(
        QStringLiteral("CREATE TRIGGER refuseSize BEFORE UPDATE ON settings WHEN NEW.name='PlaylistSize' "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Set to 1, which differs from the default 0, so that a partly completed restore would show.
    ASSERT_TRUE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_TYPE, 1));
    LogCapture log;
    EXPECT_FALSE(OVD::GlobalSettings::setValue(OVD::PLAYLIST_SIZE, 99));
    EXPECT_TRUE(log.has(
        'W', {QStringLiteral("setValue error writing setting \"PlaylistSize\" : "), QStringLiteral("refused")}));
    EXPECT_FALSE(OVD::GlobalSettings::restoreAllDefaultsInDatabase());
    EXPECT_EQ(OVD::GlobalSettings::value(OVD::PLAYLIST_TYPE), QStringLiteral("1"));
    // The schema version has the default 0. Reading 6 here shows that this row kept its value too.
    EXPECT_EQ(OVD::GlobalSettings::value(OVD::DATABASE_SCHEMA_VERSION), QStringLiteral("6"));
}

}  // namespace
