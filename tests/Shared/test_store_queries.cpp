// Library queries: artists and albums, orphan upkeep, tracks by state, clean-up.
#include "tests/Shared/store_support.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovdtrack.h"
#include "Shared/ovdtransaction.h"

#include <QList>

#include <memory>
#include <thread>

using storetest::LogCapture;
using storetest::StoreTest;

namespace {

// Gives each test an open database and a running record of its changes. Entries read like "+album
// 1" or "-artist 2"; tests clear the list before the step they watch, so that set-up changes do
// not count.
class StoreQueries : public StoreTest {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test works
        // with a null db.
        ASSERT_TRUE(openDatabase());
        db = OVD::Database::instance();
        storetest::recordDatabaseEvents(db, &events);
    }

    // A track row as the controller stores one, without a file behind it.
    int addTrack(const QString& path, const QString& album, const QString& artist, OVD::Track::State state,
                 bool labeler) {
        std::unique_ptr<OVD::Track> track(db->createTrackObject());
        track->setPath(path);
        // The title is the part after the last slash: "/music/a.mp3" gives "a.mp3".
        track->setTitle(path.section(QLatin1Char('/'), -1));
        track->setAlbumAndArtist(album, artist);
        track->setState(state);
        track->setOrxStatus(0);
        // Passing false files the track in the DJ's library, which the tests by state and of the
        // clean-up rely on.
        track->setOwnedByLabeler(labeler);
        // ASSERT_TRUE returns without a value and would not compile in a function that returns
        // int, so a failed save is recorded and the id is returned regardless.
        EXPECT_TRUE(track->save());
        return track->id();
    }

    // The load functions hand over raw pointers that the test must delete. qDeleteAll frees the
    // tracks but leaves the dangling pointers in the list, hence the clear.
    static void release(QList<OVD::Track*>& list) {
        qDeleteAll(list);
        list.clear();
    }

    OVD::Database* db = nullptr;
    QStringList events;
};

TEST_F(StoreQueries, AlbumsAreFoundByNameTogetherWithTheirArtist) {
    // Starting at -1 shows whether createAlbum really writes the artist's id.
    int artistOut = -1;
    const int first = db->createAlbum(QStringLiteral("Greatest Hits"), QStringLiteral("Alpha"), &artistOut);
    ASSERT_NE(first, 0);
    EXPECT_EQ(artistOut, db->artistIdFromName(QStringLiteral("Alpha")));
    // The artist comes first because the album row stores the artist's id.
    EXPECT_EQ(events,
              QStringList({QStringLiteral("+artist %1").arg(artistOut), QStringLiteral("+album %1").arg(first)}));

    events.clear();
    // The same title under another artist is a separate album, and the pointer for the artist's id
    // may be left out. "Live" then reuses Alpha, so three albums share two artists.
    const int second = db->createAlbum(QStringLiteral("Greatest Hits"), QStringLiteral("Beta"));
    const int third = db->createAlbum(QStringLiteral("Live"), QStringLiteral("Alpha"), &artistOut);
    ASSERT_NE(second, 0);
    ASSERT_NE(third, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(artistOut, db->artistIdFromName(QStringLiteral("Alpha")));
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 2);
    // Since the clear, Beta is the one new artist; looking up Alpha again must not report another.
    EXPECT_EQ(events.filter(QStringLiteral("+artist")).size(), 1);

    struct Case {
        const char* album;
        const char* artist;
        int expected;
    };
    // 0 means not found. "Live" and "Beta" both exist but not together, and the last two cases
    // show that upper and lower case must match in both names.
    const Case cases[] = {{"Greatest Hits", "Alpha", first}, {"Greatest Hits", "Beta", second},
                          {"Live", "Alpha", third},          {"Live", "Beta", 0},
                          {"greatest hits", "Alpha", 0},     {"Greatest Hits", "alpha", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.album) + " / " + c.artist);
        EXPECT_EQ(db->albumIdFromNameAndArtist(QString::fromLatin1(c.album), QString::fromLatin1(c.artist)),
                  c.expected);
    }

    QString album, artist;
    int artistId = -1;
    ASSERT_TRUE(db->albumNameAndArtistFromId(second, album, artist, &artistId));
    EXPECT_EQ(album, QStringLiteral("Greatest Hits"));
    EXPECT_EQ(artist, QStringLiteral("Beta"));
    EXPECT_EQ(artistId, db->artistIdFromName(QStringLiteral("Beta")));
    // An unknown id does not count as a failure: the call returns true and overwrites Beta's
    // values with empty names and 0. Callers have to look at the results, not just at the return
    // value.
    ASSERT_TRUE(db->albumNameAndArtistFromId(9999, album, artist, &artistId));
    EXPECT_TRUE(album.isEmpty());
    EXPECT_TRUE(artist.isEmpty());
    EXPECT_EQ(artistId, 0);
}

TEST_F(StoreQueries, TextsWithQuotesAreValuesNotSql) {
    // Pasted into a statement, the single quote would end the text and the semicolon would start a
    // second statement. Finding the album again under the full name shows that nothing was cut or
    // changed.
    const QString name = QStringLiteral("O'Brien\"; DROP TABLE artist; --");
    const int album = db->createAlbum(name, name);
    ASSERT_NE(album, 0);
    EXPECT_EQ(db->albumIdFromNameAndArtist(name, name), album);
    EXPECT_TRUE(db->doesTableExist(QStringLiteral("artist")));
}

TEST_F(StoreQueries, OrphanedAlbumsAndArtistsAreRemoved) {
    // Alpha owns two albums and Beta one, and the track uses the first, which gives one album for
    // each outcome: kept, removed alone, and removed with its artist.
    const int used = db->createAlbum(QStringLiteral("Used"), QStringLiteral("Alpha"));
    const int sibling = db->createAlbum(QStringLiteral("Sibling"), QStringLiteral("Alpha"));
    const int last = db->createAlbum(QStringLiteral("Last"), QStringLiteral("Beta"));
    // The ids are read now because a look-up by name gives 0 once the artist has been removed.
    const int betaId = db->artistIdFromName(QStringLiteral("Beta"));
    const int alphaId = db->artistIdFromName(QStringLiteral("Alpha"));
    addTrack(QStringLiteral("/music/used.mp3"), QStringLiteral("Used"), QStringLiteral("Alpha"), OVD::Track::New, true);
    events.clear();

    // Still used: nothing happens.
    EXPECT_TRUE(db->checkOrphanedAlbumWithId(used));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(rowCount(QStringLiteral("album")), 3);

    // An album whose artist has another album: only the album goes.
    EXPECT_TRUE(db->checkOrphanedAlbumWithId(sibling));
    EXPECT_EQ(events, QStringList({QStringLiteral("-album %1").arg(sibling)}));
    EXPECT_EQ(db->artistIdFromName(QStringLiteral("Alpha")), alphaId);

    // The artist's last album: both go, the album first.
    events.clear();
    EXPECT_TRUE(db->checkOrphanedAlbumWithId(last));
    EXPECT_EQ(events, QStringList({QStringLiteral("-album %1").arg(last), QStringLiteral("-artist %1").arg(betaId)}));
    EXPECT_EQ(db->artistIdFromName(QStringLiteral("Beta")), 0);

    // An id no album has.
    events.clear();
    LogCapture log;
    // Without an album row there is no artist id to read, so the call warns, returns false and
    // deletes nothing. Of the three albums just "Used" is left.
    EXPECT_FALSE(db->checkOrphanedAlbumWithId(4242));
    EXPECT_TRUE(log.has('W', {QStringLiteral("unexpected value in result record for artistId:")}));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(rowCount(QStringLiteral("album")), 1);
}

TEST_F(StoreQueries, RemovingAnAlbumRefusesOneThatTracksStillUse) {
    const int used = db->createAlbum(QStringLiteral("Used"), QStringLiteral("Alpha"));
    const int unused = db->createAlbum(QStringLiteral("Unused"), QStringLiteral("Beta"));
    addTrack(QStringLiteral("/music/used.mp3"), QStringLiteral("Used"), QStringLiteral("Alpha"), OVD::Track::New, true);
    events.clear();
    // A track row refers to its album by id, so removing a used album would leave that track
    // pointing at nothing.
    EXPECT_FALSE(db->removeAlbum(used));
    EXPECT_TRUE(events.isEmpty());
    EXPECT_NE(db->albumIdFromNameAndArtist(QStringLiteral("Used"), QStringLiteral("Alpha")), 0);
    EXPECT_TRUE(db->removeAlbum(unused));
    EXPECT_EQ(db->albumIdFromNameAndArtist(QStringLiteral("Unused"), QStringLiteral("Beta")), 0);
    // The check asks for this entry rather than an exact list, so it leaves open whether Beta is
    // removed along with the album.
    EXPECT_TRUE(events.contains(QStringLiteral("-album %1").arg(unused)));
}

// A track's album is looked up when it is set and reused when the track is
// saved; whatever happened to the albums in between must be seen.
TEST_F(StoreQueries, AlbumSetEarlierIsFoundAgainAfterAlbumsChanged) {
    struct Case {
        const char* what;
        bool albumLeft;  // the album the other track made still exists
    };
    const Case cases[] = {
        {"another track made the album", true},
        {"another track made the album in a transaction that rolled back", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The row counts at the end of the loop are absolute, so the second case must not inherit
        // tracks or albums from the first.
        ASSERT_TRUE(db->cleanDjLibrary());

        std::unique_ptr<OVD::Track> first(db->createTrackObject());
        first->setPath(QStringLiteral("/music/first.mp3"));
        first->setAlbumAndArtist(QStringLiteral("Shared"), QStringLiteral("Both"));  // no such album yet
        first->setState(OVD::Track::New);
        first->setOrxStatus(0);
        first->setOwnedByDj(true);
        // Setting the names looks the album up but does not create it; 0 records that none was
        // found. The row is made when the track is saved.
        EXPECT_EQ(first->albumId(), 0);

        {
            // The scope ends before the first track is saved. Without a rollback the second
            // track's rows stay, as the expected count of 2 shows.
            OVD::Transaction transaction;
            std::unique_ptr<OVD::Track> second(db->createTrackObject());
            second->setPath(QStringLiteral("/music/second.mp3"));
            second->setAlbumAndArtist(QStringLiteral("Shared"), QStringLiteral("Both"));
            second->setState(OVD::Track::New);
            second->setOrxStatus(0);
            second->setOwnedByDj(true);
            ASSERT_TRUE(second->save());
            // Set while the other album exists, inside the same transaction.
            if (!c.albumLeft) {
                // The first track now holds the id of an album that exists only inside this
                // transaction; the rollback then leaves that id without a row.
                first->setAlbumAndArtist(QStringLiteral("Shared"), QStringLiteral("Both"));
                EXPECT_NE(first->albumId(), 0);
                transaction.rollback();
            }
        }
        // In the first case the track remembers 0 although the album now exists, and must reuse
        // it. In the second it remembers an id that is gone, and must create the album again.
        // Trusting the remembered id would be wrong both times.
        ASSERT_TRUE(first->save());
        EXPECT_EQ(rowCount(QStringLiteral("album")), 1) << "one album of that name, not two";
        // The id is read from the stored row, because the object could hold a good id while the
        // row keeps a stale one.
        const int stored = scalar(QStringLiteral("SELECT albumId FROM track WHERE path='/music/first.mp3'")).toInt();
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM album WHERE id=?"), {stored}).toInt(), 1)
            << "the track refers to an album that exists";
        EXPECT_EQ(rowCount(QStringLiteral("track")), c.albumLeft ? 2 : 1);
    }
}

TEST_F(StoreQueries, StatementsFollowTheDatabaseWhenItIsOpenedAgain) {
    addTrack(QStringLiteral("/music/one.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New, true);
    // This look-up leaves a prepared statement on the track table behind. SQLite refuses to drop a
    // table while a statement is still reading it, so a look-up has to be finished once its result
    // is taken.
    ASSERT_NE(db->trackIdFromPath(QStringLiteral("/music/one.mp3")), 0);
    // The schema can be dropped although the look-ups above were kept prepared.
    db->deleteSchema();
    EXPECT_FALSE(db->doesTableExist(QStringLiteral("track")));
    ASSERT_TRUE(db->createSchema());
    // The row went with the old table, and the look-up must work on the new one instead of failing
    // or returning the former id.
    EXPECT_EQ(db->trackIdFromPath(QStringLiteral("/music/one.mp3")), 0);

    // Another file: the same look-ups read the new one, in this thread and in another.
    addTrack(QStringLiteral("/music/old.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New, true);
    const QString other = QString::fromStdString(dir.file("other.db"));
    // The database is switched without deleting the instance, so statements prepared for the first
    // file must not survive. A result other than 0 for old.mp3 would come from that file.
    ASSERT_TRUE(db->open(other));
    EXPECT_EQ(db->trackIdFromPath(QStringLiteral("/music/old.mp3")), 0);
    addTrack(QStringLiteral("/music/new.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New, true);
    int seenByWorker = -1;
    // A Qt SQL connection belongs to the thread that made it, so the worker needs its own, and
    // that one must lead to other.db as well. The join makes it safe to read the result
    // afterwards.
    std::thread worker([&] { seenByWorker = db->trackIdFromPath(QStringLiteral("/music/new.mp3")); });
    worker.join();
    EXPECT_NE(seenByWorker, 0);
    EXPECT_EQ(seenByWorker, db->trackIdFromPath(QStringLiteral("/music/new.mp3")));
}

TEST_F(StoreQueries, TracksOfALibraryByState) {
    for (int i = 0; i < 30; ++i)
        addTrack(QStringLiteral("/dj/new%1.mp3").arg(i), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New,
                 false);
    // This track and the next are decoys: one has the right library but another state, the other
    // the right state but another library.
    addTrack(QStringLiteral("/dj/analysed.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::Analysed, false);
    addTrack(QStringLiteral("/labeler/new.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New, true);

    struct Case {
        int count;
        int expected;
    };
    // The count is an upper limit: 25 of the 30 matching tracks are returned, 0 gives none, -1
    // lifts the limit, and 100 stops at the 30 that exist.
    const Case cases[] = {{25, 25}, {0, 0}, {-1, 30}, {100, 30}, {1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        QList<OVD::Track*> list;
        db->loadListOfTracksWithStateOwnedByDj(OVD::Track::New, c.count, list);
        EXPECT_EQ(list.size(), c.expected);
        for (OVD::Track* track : list) {
            EXPECT_TRUE(track->isOwnedByDj());
            EXPECT_EQ(track->state(), OVD::Track::New);
            EXPECT_TRUE(track->path().startsWith(QStringLiteral("/dj/new")));
        }
        release(list);
    }

    // The list is appended to.
    QList<OVD::Track*> list;
    // Two different queries fill one list, and the positions checked below show that the second
    // adds behind the first instead of replacing it.
    db->loadListOfTracksWithStateOwnedByLabeler(OVD::Track::New, -1, list);
    db->loadListOfTracksWithStateOwnedByDj(OVD::Track::Analysed, -1, list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->path(), QStringLiteral("/labeler/new.mp3"));
    EXPECT_TRUE(list[0]->isOwnedByLabeler());
    EXPECT_EQ(list[1]->path(), QStringLiteral("/dj/analysed.mp3"));
    release(list);

    // The single-track form also passes ownership to the caller. Just one labeler track is in
    // state New, so the result does not depend on row order.
    std::unique_ptr<OVD::Track> one(db->loadTrackWithStateOwnedByLabeler(OVD::Track::New));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->path(), QStringLiteral("/labeler/new.mp3"));

    LogCapture log;
    // Having no track in a state is an ordinary answer: null and no log line. Loading by an
    // unknown id, in the next test, does warn.
    EXPECT_EQ(db->loadTrackWithStateOwnedByLabeler(OVD::Track::Failed), nullptr);
    EXPECT_EQ(db->loadTrackWithStateOwnedByDj(OVD::Track::Consistent), nullptr);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(StoreQueries, TrackLookUpsAndLoadsByIdOrPath) {
    const int id =
        addTrack(QStringLiteral("/music/a.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New, true);
    EXPECT_EQ(db->trackIdFromPath(QStringLiteral("/music/a.mp3")), id);
    EXPECT_EQ(db->trackIdFromPath(QStringLiteral("/music/A.mp3")), 0);

    std::unique_ptr<OVD::Track> loaded(db->loadTrackFromDB(id));
    ASSERT_TRUE(loaded);
    // The track row holds an album id and no names, so both texts must be fetched from the album
    // and artist tables during the load.
    EXPECT_EQ(loaded->album(), QStringLiteral("A"));
    EXPECT_EQ(loaded->artist(), QStringLiteral("B"));

    LogCapture log;
    EXPECT_EQ(db->loadTrackFromDB(id + 100), nullptr);
    EXPECT_TRUE(
        log.has('W', {QStringLiteral("Database::loadTrackFromDB(%1): Track::loadFromDatabase failed").arg(id + 100)}));
}

TEST_F(StoreQueries, CleaningALibraryEmptiesTheSharedTables) {
    // Cleaning a library that is already empty counts as success.
    EXPECT_TRUE(db->cleanLabelerLibrary());
    EXPECT_TRUE(db->cleanDjLibrary());

    addTrack(QStringLiteral("/l.mp3"), QStringLiteral("A"), QStringLiteral("B"), OVD::Track::New, true);
    addTrack(QStringLiteral("/d.mp3"), QStringLiteral("C"), QStringLiteral("D"), OVD::Track::New, false);
    exec(QStringLiteral("INSERT INTO djSchedule (pathToDjFile) VALUES ('/dj/x.v3dj')"));

    EXPECT_TRUE(db->cleanLabelerLibrary());
    // Both libraries share the track, album and artist tables, so cleaning the labeler's side
    // removes the DJ's track /d.mp3 as well.
    for (const char* table : {"track", "album", "artist", "labelerLibrary"})
        EXPECT_EQ(rowCount(QString::fromLatin1(table)), 0) << table;
    // The DJ membership row and the schedule belong to the other clean-up.
    EXPECT_EQ(rowCount(QStringLiteral("djLibrary")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("djSchedule")), 1);

    EXPECT_TRUE(db->cleanDjLibrary());
    EXPECT_EQ(rowCount(QStringLiteral("djLibrary")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("djSchedule")), 0);
    // Settings are not library data.
    EXPECT_EQ(rowCount(QStringLiteral("settings")), 22);
}

}  // namespace
