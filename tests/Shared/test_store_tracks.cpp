// Taggers over generated audio files, and track rows filled from them.
#include "tests/Shared/store_support.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovdtagger.h"
#include "Shared/ovdtrack.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <memory>
#include <thread>

using storetest::AudioFixtures;
using storetest::LogCapture;
using storetest::StoreTest;
using storetest::Tags;

namespace {

// The texts are short enough for the fixed-width ID3v1 fields, which hold 30 bytes for title,
// artist and album, so an MP3 tagged with them carries equal values in ID3v1 and ID3v2. Tests that
// need the two tags to differ lengthen a text or write one tag alone.
Tags sampleTags() {
    Tags t;
    t.title = QStringLiteral("Morning Light");
    t.artist = QStringLiteral("The Examples");
    t.album = QStringLiteral("First Album");
    t.comment = QStringLiteral("demo");
    t.genre = QStringLiteral("Rock");
    t.track = 3;
    t.year = 1999;
    return t;
}

// Returns an empty array when the file can't be opened, so a missing file and an empty one look
// alike to the caller. Tests compare two snapshots to tell whether a step touched the file on
// disk.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Base for the tests that work on real audio files. Each test gets its own folder below the
// directory of StoreTest, and is skipped rather than failed where the encoders aren't installed.
class StoreTaggers : public StoreTest {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from this function only. A derived SetUp that calls this one goes on
        // running afterwards, so it has to ask IsSkipped() itself before it uses folder or opens
        // anything.
        if (!AudioFixtures::available()) GTEST_SKIP() << "sox, lame or oggenc is missing";
        folder = QString::fromStdString(dir.file("music"));
    }
    QString folder;
};

// The .wma rows hold real MP3 data, yet they expect the "No tagger found" message: the name
// decides, not the content. The text rows expect the other message, the one for a file that can't
// be opened, even under an unknown suffix or none. Mixed-case suffixes show that case doesn't
// matter.
TEST_F(StoreTaggers, FactoryChoosesTheEditorByTheNameSuffix) {
    enum Expect { None, Mp3, Generic };
    // kind selects the generated audio to copy, or "text" for a file of plain words. logPiece is
    // the warning expected along with a null tagger; it stays null in the rows that expect an
    // editor and is read only in the None branch.
    struct Case {
        const char* kind;
        const char* name;
        Expect expect;
        const char* logPiece;
    };
    const Case cases[] = {
        {"mp3", "a.WMA", None, "No tagger found for track"},
        {"mp3", "b.Wma", None, "No tagger found for track"},
        {"mp3", "c.Mp3", Mp3, nullptr},
        {"mp3", "d.MP3", Mp3, nullptr},
        {"ogg", "e.ogg", Generic, nullptr},
        {"wav", "f.wav", Generic, nullptr},
        {"text", "g.xyz", None, "Tagger can't open file"},
        {"text", "noSuffix", None, "Tagger can't open file"},
        {"text", "h.mp3", None, "Tagger can't open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString path;
        if (QLatin1String(c.kind) == QLatin1String("text"))
            path = QString::fromStdString(dir.write(std::string("music/") + c.name, "not audio, just words\n"));
        else
            path = AudioFixtures::copy(QString::fromLatin1(c.kind), folder, QString::fromLatin1(c.name));
        // An MP3 without both ID3 tags is refused, so the rows that expect the MP3 editor must be
        // tagged first. The .wma copies stay untagged, since they are to be turned down by name.
        if (QString::fromLatin1(c.kind) == QLatin1String("mp3") && c.expect == Mp3)
            storetest::writeTags(path, sampleTags());
        // A fresh capture for each row keeps the warning of an earlier row from satisfying the
        // check of a later one.
        LogCapture log;
        std::unique_ptr<OVD::Tagger> tagger(OVD::Tagger::createForFileWithPath(path));
        switch (c.expect) {
            case None:
                EXPECT_EQ(tagger, nullptr);
                EXPECT_TRUE(log.has('W', {QStringLiteral("createForFileWithPath"), QString::fromLatin1(c.logPiece),
                                          QLatin1Char('"') + path + QLatin1Char('"')}))
                    << log.lines().join(QLatin1Char('\n')).toStdString();
                break;
            case Mp3:
                // dynamic_cast on a null pointer gives null, so this fails both when the factory
                // refuses the file and when it picks the other editor.
                EXPECT_NE(dynamic_cast<OVD::TaggerMP3*>(tagger.get()), nullptr);
                break;
            case Generic:
                EXPECT_NE(dynamic_cast<OVD::TaggerGenericTagLib*>(tagger.get()), nullptr);
                break;
        }
    }
    LogCapture log;
    EXPECT_EQ(OVD::Tagger::createForFileWithPath(folder + QStringLiteral("/missing.ogg")), nullptr);
    EXPECT_TRUE(log.has('W', {QStringLiteral("open Can't open file")}));
}

// Covers the three incomplete combinations: ID3v1 alone, ID3v2 alone and neither. The complete
// pair is the starting point of the next test.
TEST_F(StoreTaggers, Mp3NeedsBothId3Tags) {
    struct Case {
        const char* name;
        bool v1, v2;
    };
    for (const Case& c :
         {Case{"only-v1.mp3", true, false}, Case{"only-v2.mp3", false, true}, Case{"none.mp3", false, false}}) {
        SCOPED_TRACE(c.name);
        const QString path = AudioFixtures::copy(QStringLiteral("mp3"), folder, QString::fromLatin1(c.name));
        // With both flags false nothing is written at all, so that row relies on the generated MP3
        // having no tags of its own.
        if (c.v1 || c.v2) storetest::writeTags(path, sampleTags(), c.v1, c.v2);
        LogCapture log;
        EXPECT_EQ(OVD::Tagger::createForFileWithPath(path), nullptr);
        EXPECT_TRUE(log.has('W', {QStringLiteral("Tagger can't open file")}));
    }
}

// Starts from two equal tags, changes title and year through the tagger, then reads each tag
// separately. The last part makes the tags disagree on purpose, to see which one the getters
// follow.
TEST_F(StoreTaggers, Mp3ReadsId3v1AndWritesBothTags) {
    Tags tags = sampleTags();
    Tags longer = tags;
    // The 30th character is the last letter of "Thirty", so left(30) is "A Title Far Longer Than
    // Thirty". The cut doesn't end in a space, which matters because ID3v1 fields are padded and a
    // trailing blank might not survive reading.
    longer.title = QStringLiteral("A Title Far Longer Than Thirty Characters Can Hold");
    const QString both = AudioFixtures::copy(QStringLiteral("mp3"), folder, QStringLiteral("both.mp3"));
    storetest::writeTags(both, tags, true, true);
    {
        // The inner block destroys the tagger before the helpers below read the file, so they see
        // what save() put on disk and not an editor's state in memory.
        std::unique_ptr<OVD::Tagger> tagger(OVD::Tagger::createForFileWithPath(both));
        ASSERT_TRUE(tagger);
        EXPECT_EQ(tagger->title(), tags.title);
        EXPECT_EQ(tagger->artist(), tags.artist);
        EXPECT_EQ(tagger->album(), tags.album);
        EXPECT_EQ(tagger->comment(), tags.comment);
        EXPECT_EQ(tagger->genre(), tags.genre);
        EXPECT_EQ(tagger->trackNumber(), 3u);
        EXPECT_EQ(tagger->year(), 1999u);
        tagger->setTitle(longer.title);
        tagger->setYear(2004);
        ASSERT_TRUE(tagger->save());
    }
    const Tags v1 = storetest::readId3v1(both);
    const Tags v2 = storetest::readId3v2(both);
    EXPECT_EQ(v2.title, longer.title);
    EXPECT_EQ(v1.title, longer.title.left(30));
    EXPECT_EQ(v1.year, 2004u);
    EXPECT_EQ(v2.year, 2004u);
    // The album was never set through the tagger, so this checks that save() keeps the ID3v2
    // fields it wasn't asked to change.
    EXPECT_EQ(v2.album, tags.album);

    // The getters report the ID3v1 values, not differing ID3v2 ones.
    Tags other = tags;
    other.title = QStringLiteral("Only In Version Two");
    other.artist = QStringLiteral("Somebody Else");
    // The flags false, true rewrite ID3v2 alone. ID3v1 still holds the title cut to 30 characters
    // by the save above and the first artist, and the getters must return those.
    storetest::writeTags(both, other, false, true);
    // Proves that the two tags really differ now; without it the getter checks below could pass on
    // a file that was never changed.
    ASSERT_EQ(storetest::readId3v2(both).title, other.title);
    std::unique_ptr<OVD::Tagger> again(OVD::Tagger::createForFileWithPath(both));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->title(), longer.title.left(30));
    EXPECT_EQ(again->artist(), tags.artist);
}

// Ogg and WAV store tags in different ways but go through the same editor, so one body serves
// both. Unlike an MP3, a file without tags is accepted here and reads as empty texts and zero
// numbers.
TEST_F(StoreTaggers, GenericEditorRoundTripsOggAndWav) {
    for (const char* kind : {"ogg", "wav"}) {
        SCOPED_TRACE(kind);
        const QString path =
            AudioFixtures::copy(QString::fromLatin1(kind), folder, QStringLiteral("song.") + QString::fromLatin1(kind));
        Tags tags = sampleTags();
        // Mixes accented Latin letters with Japanese ones. The latter don't fit into Latin-1, so
        // the title survives only if the text is stored and read back as Unicode.
        tags.title = QStringLiteral("Caf\u00e9 \u00dcber \u65e5\u672c");
        {
            std::unique_ptr<OVD::Tagger> tagger(OVD::Tagger::createForFileWithPath(path));
            ASSERT_TRUE(tagger);
            // A null QString equals an empty one in Qt, so this holds whichever of the two the
            // getter returns.
            EXPECT_EQ(tagger->title(), QString());
            EXPECT_EQ(tagger->year(), 0u);
            tagger->setTitle(tags.title);
            tagger->setArtist(tags.artist);
            tagger->setAlbum(tags.album);
            tagger->setComment(tags.comment);
            tagger->setGenre(tags.genre);
            tagger->setTrackNumber(tags.track);
            tagger->setYear(tags.year);
            ASSERT_TRUE(tagger->save());
        }
        const Tags read = storetest::readGeneric(path);
        EXPECT_EQ(read.title, tags.title);
        EXPECT_EQ(read.artist, tags.artist);
        EXPECT_EQ(read.album, tags.album);
        EXPECT_EQ(read.comment, tags.comment);
        EXPECT_EQ(read.genre, tags.genre);
        EXPECT_EQ(read.track, tags.track);
        EXPECT_EQ(read.year, tags.year);
    }
}

// ---------------------------------------------------------------------------

class StoreTrackFiles : public StoreTaggers {
protected:
    // The order matters: the base prepares folder or skips, then the database is opened, and only
    // then is its instance fetched and the recorder attached. A skipped test stops before the
    // database is touched.
    void SetUp() override {
        StoreTaggers::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(openDatabase());
        db = OVD::Database::instance();
        storetest::recordDatabaseEvents(db, &events);
    }

    // Adds a file the way the controller does: read, mark, save.
    int addFile(const QString& path) {
        // The caller owns the returned track. ASSERT_TRUE can't be used here because it returns
        // without a value, so a failure is recorded with EXPECT_TRUE and the function returns 0,
        // the id of a track that isn't saved.
        std::unique_ptr<OVD::Track> track(db->loadTrackFromFile(path));
        EXPECT_TRUE(track);
        if (!track) return 0;
        track->setState(OVD::Track::New);
        track->setOrxStatus(0);
        track->setOwnedByLabeler(true);
        EXPECT_TRUE(track->save());
        return track->id();
    }

    // The shared instance, borrowed by the fixture, which never deletes it. It stays null when
    // SetUp stops early.
    OVD::Database* db = nullptr;
    // One text per database signal in the order of arrival: "+album 5" for an added row, "-album
    // 5" for a removed one, "~track 5" for a modified one, and "file" with id and path for a
    // written media file. Tests clear it just before the step whose signals they check.
    QStringList events;
};

// For each format: load an unknown file, check the unsaved track, save it, then load the row
// again. The database lives on across the three rounds, so later rounds meet the artist stored by
// the first.
TEST_F(StoreTrackFiles, GeneratedFilesLoadIntoTrackRowsWithAlbumAndArtist) {
    for (const char* kind : {"mp3", "ogg", "wav"}) {
        SCOPED_TRACE(kind);
        events.clear();
        const QString path =
            AudioFixtures::copy(QString::fromLatin1(kind), folder, QStringLiteral("file.") + QString::fromLatin1(kind));
        Tags tags = sampleTags();
        // A separate album name per format makes each round insert an album of its own, while the
        // artist stays the same.
        tags.album = QStringLiteral("Album of ") + QString::fromLatin1(kind);
        storetest::writeTags(path, tags);

        std::unique_ptr<OVD::Track> track(db->loadTrackFromFile(path));
        ASSERT_TRUE(track);
        // An id of 0 marks a track without a row, and an album id of 0 an album that isn't looked
        // up or created yet. Both get real values in save().
        EXPECT_EQ(track->id(), 0);
        EXPECT_EQ(track->path(), path);
        EXPECT_EQ(track->title(), tags.title);
        EXPECT_EQ(track->artist(), tags.artist);
        EXPECT_EQ(track->album(), tags.album);
        EXPECT_EQ(track->genre(), tags.genre);
        EXPECT_EQ(track->comment(), tags.comment);
        EXPECT_EQ(track->trackNumber(), 3);
        EXPECT_EQ(track->year(), 1999);
        EXPECT_EQ(track->state(), OVD::Track::New);
        EXPECT_EQ(track->albumId(), 0);
        EXPECT_TRUE(track->isModified());

        const QDateTime played(QDate(2024, 5, 6), QTime(7, 8, 9));
        track->setPlayCount(12);
        track->setLastPlayDate(played);
        track->setOrxStatus(-2);
        track->setOwnedByDj(true);
        ASSERT_TRUE(track->save());
        const int id = track->id();
        ASSERT_NE(id, 0);
        const int album = db->albumIdFromNameAndArtist(tags.album, tags.artist);
        ASSERT_NE(album, 0);
        const int artist = db->artistIdFromName(tags.artist);
        QStringList expected;
        // The artist is shared, so its signal comes in the first round alone. The order is fixed:
        // artist before album before track, as each row refers to the one before it.
        if (QLatin1String(kind) == QLatin1String("mp3")) expected << QStringLiteral("+artist %1").arg(artist);
        expected << QStringLiteral("+album %1").arg(album) << QStringLiteral("+track %1").arg(id);
        EXPECT_EQ(events, expected);
        // Reads the raw column to pin the stored format, ISO text without a time zone. A changed
        // format could still pass the round trip below and yet not match rows already stored.
        EXPECT_EQ(scalar(QStringLiteral("SELECT lastPlayDate FROM track WHERE id=?"), {id}).toString(),
                  QStringLiteral("2024-05-06T07:08:09"));

        // Loads a second object from the row, so the checks cover what was written and not what
        // the first object still holds in memory.
        std::unique_ptr<OVD::Track> stored(db->loadTrackFromDB(id));
        ASSERT_TRUE(stored);
        EXPECT_FALSE(stored->isModified());
        EXPECT_EQ(stored->path(), path);
        EXPECT_EQ(stored->title(), tags.title);
        EXPECT_EQ(stored->album(), tags.album);
        EXPECT_EQ(stored->artist(), tags.artist);
        EXPECT_EQ(stored->albumId(), album);
        EXPECT_EQ(stored->trackNumber(), 3);
        EXPECT_EQ(stored->year(), 1999);
        EXPECT_EQ(stored->playCount(), 12);
        EXPECT_EQ(stored->lastPlayDate(), played);
        EXPECT_EQ(stored->orxStatus(), -2);
        // Follows from the orxStatus of -2 set above; mixable is never set by this test.
        EXPECT_FALSE(stored->mixable());
        EXPECT_TRUE(stored->isOwnedByDj());
        EXPECT_FALSE(stored->isOwnedByLabeler());
    }
}

TEST_F(StoreTrackFiles, KnownPathLoadsTheRowAndRelativePathsAreResolved) {
    const QString path = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("known.ogg"));
    storetest::writeTags(path, sampleTags());
    // The current directory belongs to the whole process. It is put back before the first
    // assertion on the result, so a failing check can't leave later tests in the wrong folder.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    // The test makes no folder "sub", so "./sub/../known.ogg" has to be shortened as text to match
    // the absolute path.
    std::unique_ptr<OVD::Track> relative(db->loadTrackFromFile(QStringLiteral("./sub/../known.ogg")));
    QDir::setCurrent(previous);
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->path(), path);
    relative->setState(OVD::Track::Inconsistent);
    relative->setOrxStatus(0);
    relative->setOwnedByLabeler(true);
    ASSERT_TRUE(relative->save());

    Tags changed = sampleTags();
    changed.title = QStringLiteral("Changed In The File");
    storetest::writeTags(path, changed);
    // The file now says "Changed In The File", but its path is known, so the row wins: old title,
    // same id, and the Inconsistent state that exists only in the database. A rescan therefore
    // doesn't overwrite stored data.
    std::unique_ptr<OVD::Track> again(db->loadTrackFromFile(path));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id(), relative->id());
    EXPECT_EQ(again->title(), sampleTags().title);
    EXPECT_EQ(again->state(), OVD::Track::Inconsistent);
    EXPECT_FALSE(again->isModified());
}

// Albums and artists live only as long as something refers to them. The test follows two tracks
// through a move to the same new album and then through removal, watching both the signals and the
// row counts.
TEST_F(StoreTrackFiles, ChangingTheAlbumRemovesTheOrphanedAlbumAndArtist) {
    const QString path = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("move.ogg"));
    storetest::writeTags(path, sampleTags());
    const int id = addFile(path);
    const int oldAlbum = db->albumIdFromNameAndArtist(sampleTags().album, sampleTags().artist);
    const int oldArtist = db->artistIdFromName(sampleTags().artist);
    ASSERT_NE(oldAlbum, 0);
    events.clear();

    std::unique_ptr<OVD::Track> track(db->loadTrackFromDB(id));
    ASSERT_TRUE(track);
    track->setAlbumAndArtist(QStringLiteral("New Album"), QStringLiteral("New Artist"));
    // Setting new names drops the album id until save() finds or creates the matching row.
    EXPECT_EQ(track->albumId(), 0);
    ASSERT_TRUE(track->save());
    const int newAlbum = db->albumIdFromNameAndArtist(QStringLiteral("New Album"), QStringLiteral("New Artist"));
    const int newArtist = db->artistIdFromName(QStringLiteral("New Artist"));
    EXPECT_EQ(track->albumId(), newAlbum);
    // The new artist and album are stored before the old ones are removed, and the track's own
    // signal comes last, so the track never points at a missing album.
    EXPECT_EQ(events, QStringList({QStringLiteral("+artist %1").arg(newArtist),
                                   QStringLiteral("+album %1").arg(newAlbum), QStringLiteral("-album %1").arg(oldAlbum),
                                   QStringLiteral("-artist %1").arg(oldArtist), QStringLiteral("~track %1").arg(id)}));
    EXPECT_EQ(rowCount(QStringLiteral("album")), 1);
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 1);

    // An album another track still uses stays.
    const QString second = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("second.ogg"));
    storetest::writeTags(second, sampleTags());
    // The first album and artist were removed above, so this creates them anew. Moving the second
    // track away must remove them again, which is why the album count below is back to 1.
    const int secondId = addFile(second);
    std::unique_ptr<OVD::Track> other(db->loadTrackFromDB(secondId));
    ASSERT_TRUE(other);
    other->setAlbumAndArtist(QStringLiteral("New Album"), QStringLiteral("New Artist"));
    ASSERT_TRUE(other->save());
    EXPECT_EQ(db->albumIdFromNameAndArtist(QStringLiteral("New Album"), QStringLiteral("New Artist")), newAlbum);
    EXPECT_EQ(rowCount(QStringLiteral("album")), 1);

    // Removing one of the two keeps the album; removing the last drops it.
    events.clear();
    ASSERT_TRUE(other->remove());
    // The other track still uses the album, so the track's removal is the sole signal.
    EXPECT_EQ(events, QStringList({QStringLiteral("-track %1").arg(secondId)}));
    ASSERT_TRUE(track->remove());
    // events wasn't cleared after the first removal, so mid(1) steps over that entry and leaves
    // the three of the last one: album, artist, then track.
    EXPECT_EQ(events.mid(1),
              QStringList({QStringLiteral("-album %1").arg(newAlbum), QStringLiteral("-artist %1").arg(newArtist),
                           QStringLiteral("-track %1").arg(id)}));
    for (const char* table : {"track", "album", "artist", "labelerLibrary"})
        EXPECT_EQ(rowCount(QString::fromLatin1(table)), 0) << table;
}

TEST_F(StoreTrackFiles, WritingBackChangesOnlyTheDifferingFields) {
    const QString path = AudioFixtures::copy(QStringLiteral("mp3"), folder, QStringLiteral("write.mp3"));
    storetest::writeTags(path, sampleTags());
    const int id = addFile(path);
    std::unique_ptr<OVD::Track> track(db->loadTrackFromDB(id));
    ASSERT_TRUE(track);

    // Equal tags: nothing is saved and nothing signalled.
    events.clear();
    // A snapshot of the bytes is stricter than comparing tags: it also notices a save that writes
    // the same values again.
    const QByteArray before = fileBytes(path);
    EXPECT_TRUE(track->updateMediaFile());
    EXPECT_EQ(fileBytes(path), before);
    EXPECT_TRUE(events.isEmpty());

    track->setTitle(QStringLiteral("Evening Light"));
    track->setYear(2007);
    {
        std::unique_ptr<OVD::Tagger> tagger(OVD::Tagger::createForFileWithPath(path));
        ASSERT_TRUE(tagger);
        // The result counts the fields that differed and were set in the tagger, here title and
        // year. Saving is left to the caller, so the new title is visible in the tagger but not
        // yet in the file.
        EXPECT_EQ(track->updateTagsInFile(tagger.get()), 2);
        EXPECT_EQ(tagger->title(), QStringLiteral("Evening Light"));
    }
    EXPECT_EQ(fileBytes(path), before);  // the count alone saves nothing

    EXPECT_TRUE(track->updateMediaFile());
    // The track row isn't saved here, so the file signal is the only one; a "~track" entry would
    // mean that writing tags also stored the row.
    EXPECT_EQ(events, QStringList({QStringLiteral("file %1 %2").arg(id).arg(path)}));
    for (const Tags& t : {storetest::readId3v1(path), storetest::readId3v2(path)}) {
        EXPECT_EQ(t.title, QStringLiteral("Evening Light"));
        EXPECT_EQ(t.year, 2007u);
        EXPECT_EQ(t.artist, sampleTags().artist);
        EXPECT_EQ(t.album, sampleTags().album);
        EXPECT_EQ(t.comment, sampleTags().comment);
        EXPECT_EQ(t.genre, sampleTags().genre);
        EXPECT_EQ(t.track, 3u);
    }

    // A track number or year of 0 is never written over the file's.
    track->setTrackNumber(0);
    track->setYear(0);
    std::unique_ptr<OVD::Tagger> tagger(OVD::Tagger::createForFileWithPath(path));
    ASSERT_TRUE(tagger);
    // Title, artist, album, genre and comment equal the file's by now, and the two zeros are
    // passed over, so nothing counts as a change.
    EXPECT_EQ(track->updateTagsInFile(tagger.get()), 0);
    EXPECT_EQ(tagger->trackNumber(), 3u);
    EXPECT_EQ(tagger->year(), 2007u);
}

TEST_F(StoreTrackFiles, LongId3v2TextsSurviveAChangeOfAnotherField) {
    // The track reads the short ID3v1 texts; writing it back must not cut the
    // longer ID3v2 texts it never changed down to them.
    const QString path = AudioFixtures::copy(QStringLiteral("mp3"), folder, QStringLiteral("long.mp3"));
    // Each of the four texts is longer than 30 characters, so ID3v1 holds a shortened form of each
    // while ID3v2 keeps it whole.
    Tags tags = sampleTags();
    tags.title = QStringLiteral("A Title Much Longer Than Thirty Characters Allow");
    tags.album = QStringLiteral("An Album Name Also Longer Than The Old Field");
    tags.artist = QStringLiteral("An Artist With A Rather Long Name Indeed");
    tags.comment = QStringLiteral("A comment that does not fit into the first tag");
    storetest::writeTags(path, tags);
    // These two checks establish the starting point: whole in one tag, cut in the other. If the
    // texts were equal, the test would prove nothing.
    ASSERT_EQ(storetest::readId3v2(path).title, tags.title);
    ASSERT_NE(storetest::readId3v1(path).title, tags.title);

    const int id = addFile(path);
    std::unique_ptr<OVD::Track> track(db->loadTrackFromDB(id));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->title(), storetest::readId3v1(path).title);
    // The year is the one real change, so the file is saved. The track's title still equals the
    // ID3v1 title and must count as unchanged, although it differs from the ID3v2 one.
    track->setYear(2011);
    ASSERT_TRUE(track->updateMediaFile());

    const Tags v2 = storetest::readId3v2(path);
    EXPECT_EQ(v2.title, tags.title);
    EXPECT_EQ(v2.album, tags.album);
    EXPECT_EQ(v2.artist, tags.artist);
    EXPECT_EQ(v2.comment, tags.comment);
    EXPECT_EQ(v2.year, 2011u);
    EXPECT_EQ(storetest::readId3v1(path).year, 2011u);
}

TEST_F(StoreTrackFiles, PlaceholdersForMissingAlbumAndArtistNeverReachTheFile) {
    const QString path = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("bare.ogg"));
    // Only a title is set; artist and album stay empty, which makes the track fall back to its
    // placeholder names.
    Tags tags;
    tags.title = QStringLiteral("Bare");
    storetest::writeTags(path, tags);

    std::unique_ptr<OVD::Track> track(db->loadTrackFromFile(path));
    ASSERT_TRUE(track);
    EXPECT_EQ(track->album(), QStringLiteral("Unknown album"));
    EXPECT_EQ(track->artist(), QStringLiteral("Unknown artist"));
    EXPECT_EQ(track->albumId(), 0);
    track->setOrxStatus(0);
    track->setOwnedByLabeler(true);
    ASSERT_TRUE(track->save());
    // The database does store the placeholders as an ordinary album and artist. It is the way back
    // into the file that has to leave them out.
    EXPECT_NE(db->albumIdFromNameAndArtist(QStringLiteral("Unknown album"), QStringLiteral("Unknown artist")), 0);

    // A real change is needed to make updateMediaFile() save; without one the file would stay as
    // it was and the empty fields below would prove little.
    track->setTitle(QStringLiteral("Named At Last"));
    EXPECT_TRUE(track->updateMediaFile());
    const Tags read = storetest::readGeneric(path);
    EXPECT_EQ(read.title, QStringLiteral("Named At Last"));
    EXPECT_EQ(read.album, QString());
    EXPECT_EQ(read.artist, QString());
}

TEST_F(StoreTrackFiles, TracksWithoutUsableFiles) {
    LogCapture log;
    EXPECT_EQ(db->loadTrackFromFile(folder + QStringLiteral("/nothing.ogg")), nullptr);
    EXPECT_TRUE(log.has('D', {QStringLiteral("loadFromFile can't read metadata from file")}));
    EXPECT_TRUE(log.has('W', {QStringLiteral("Track::loadFromFile failed")}));

    // No tags are written to this file, and it can still be added. It has to exist while its row
    // is made and disappear afterwards, so that the row outlives the file.
    const QString path = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("vanishing.ogg"));
    const int id = addFile(path);
    ASSERT_TRUE(QFile::remove(path));
    std::unique_ptr<OVD::Track> track(db->loadTrackFromDB(id));
    ASSERT_TRUE(track);
    track->setTitle(QStringLiteral("x"));
    log.clear();
    EXPECT_FALSE(track->updateMediaFile());
    EXPECT_TRUE(log.has('W', {QStringLiteral("updateMediaFile Can't update file")}));
}

TEST_F(StoreTrackFiles, ValuesOutsideTheirRange) {
    const QString path = AudioFixtures::copy(QStringLiteral("wav"), folder, QStringLiteral("range.wav"));
    const int id = addFile(path);
    std::unique_ptr<OVD::Track> track(db->loadTrackFromDB(id));
    ASSERT_TRUE(track);
    LogCapture log;
    // A refused value leaves the track as it was: the status stays 0 from addFile() and the
    // modified flag isn't raised, so no later save is triggered by it.
    track->setOrxStatus(3);
    EXPECT_TRUE(log.has('W', {QStringLiteral("setOrxStatus Incorrent orxStatus 3")}));
    EXPECT_EQ(track->orxStatus(), 0);
    EXPECT_FALSE(track->isModified());

    // Plain SQL goes around the setters and stores a state that the class doesn't know. The row
    // still loads, with the state reported as -1.
    exec(QStringLiteral("UPDATE track SET trackState=7 WHERE id=?"), {id});
    std::unique_ptr<OVD::Track> odd(db->loadTrackFromDB(id));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->state(), -1);

    // A row in both libraries breaks the track's invariant: it is not loaded.
    exec(QStringLiteral("INSERT INTO djLibrary (trackId) VALUES (?)"), {id});
    log.clear();
    EXPECT_EQ(db->loadTrackFromDB(id), nullptr);
    EXPECT_TRUE(log.has('W', {QStringLiteral("stopped on ASSERT at ../Shared/ovdtrack")}));
}

TEST_F(StoreTrackFiles, FailedInsertLeavesNoAlbumBehind) {
    // The track statement is refused; the album made for it goes too.
    exec(QStringLiteral("CREATE TRIGGER refuseTrack BEFORE INSERT ON track BEGIN SELECT RAISE(ABORT, 'no'); END"));
    const QString path = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("refused.ogg"));
    storetest::writeTags(path, sampleTags());
    std::unique_ptr<OVD::Track> track(db->loadTrackFromFile(path));
    ASSERT_TRUE(track);
    track->setOrxStatus(0);
    track->setOwnedByLabeler(true);
    LogCapture log;
    EXPECT_FALSE(track->save());
    EXPECT_TRUE(log.has('W', {QStringLiteral("insertToDb can't insert into track table:")}));
    // The track stays unsaved and modified, so the same object can be saved again later.
    EXPECT_EQ(track->id(), 0);
    EXPECT_TRUE(track->isModified());
    EXPECT_EQ(rowCount(QStringLiteral("album")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("artist")), 0);
    // The artist and album were inserted for a moment, but no signal may announce rows that were
    // taken back.
    EXPECT_TRUE(events.isEmpty()) << events.join(QLatin1Char(',')).toStdString();
}

TEST_F(StoreTrackFiles, SignalsOfAWorkerThreadsTrackReachTheMainThread) {
    const QString path = AudioFixtures::copy(QStringLiteral("ogg"), folder, QStringLiteral("worker.ogg"));
    storetest::writeTags(path, sampleTags());
    const int id = addFile(path);
    events.clear();
    QThread* receivedIn = nullptr;
    // A connection without a context object is direct, so the lambda runs in whichever thread
    // emits the signal. receivedIn thus shows that the database emits it in the main thread and
    // not in the worker.
    QObject::connect(db, &OVD::Database::trackModified, [&](int) { receivedIn = QThread::currentThread(); });

    bool saved = false;
    // The track is loaded, changed and destroyed inside the worker. The lookup by state and owner
    // finds the file added above, because addFile() leaves it New and owned by the labeler.
    std::thread worker([&] {
        std::unique_ptr<OVD::Track> track(db->loadTrackWithStateOwnedByLabeler(OVD::Track::New));
        if (!track) return;
        track->setState(OVD::Track::Consistent);
        saved = track->save();
    });
    // join() also makes the plain bool readable here: the worker's write to saved is finished and
    // visible once it returns.
    worker.join();
    ASSERT_TRUE(saved);
    EXPECT_TRUE(events.isEmpty());  // queued to the main thread's event loop
    // Delivers the queued signal. Without this call nothing would run the main thread's events
    // during the test, and the list would stay empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(events, QStringList({QStringLiteral("~track %1").arg(id)}));
    EXPECT_EQ(receivedIn, QThread::currentThread());
    std::unique_ptr<OVD::Track> stored(db->loadTrackFromDB(id));
    EXPECT_EQ(stored->state(), OVD::Track::Consistent);
}

// Checks the digest against the sha1sum program, so that an error in the code can't be repeated in
// the expected value.
TEST_F(StoreTrackFiles, Sha1OfTheWholeFile) {
    const QString path = AudioFixtures::copy(QStringLiteral("wav"), folder, QStringLiteral("digest.wav"));
    const int id = addFile(path);
    std::unique_ptr<OVD::Track> track(db->loadTrackFromDB(id));
    ASSERT_TRUE(track);
    QByteArray digest;
    ASSERT_TRUE(track->calcSha1(digest));
    QProcess sha1sum;
    sha1sum.start(QStringLiteral("sha1sum"), {path});
    ASSERT_TRUE(sha1sum.waitForFinished(30000));
    // The program prints the digest first and the file name after it. A SHA-1 has 20 bytes, which
    // makes 40 hex digits, so left(40) cuts off the name.
    EXPECT_EQ(digest.toHex(), sha1sum.readAllStandardOutput().left(40));

    // Cuts the file to zero bytes. The digest of no data exists, but calcSha1() reports failure
    // here instead of returning it.
    QFile::resize(path, 0);
    LogCapture log;
    EXPECT_FALSE(track->calcSha1(digest));
    EXPECT_TRUE(log.has('W', {QStringLiteral("can't calculate file's SHA1 because the file is empty")}));
}

// ---------------------------------------------------------------------------

TEST(StoreIdentification, StateAfterAnIdentification) {
    const QVariantMap seven = {{"album", QStringLiteral("A")},
                               {"artist", QStringLiteral("B")},
                               {"comment", QStringLiteral("")},
                               {"genre", QStringLiteral("Pop")},
                               {"title", QStringLiteral("T")},
                               {"trackNumber", 1u},
                               {"year", 2000u}};
    QVariantMap titleAndYear = seven;
    titleAndYear["title"] = QStringLiteral("U");
    titleAndYear["year"] = 2001u;
    QVariantMap otherType = seven;
    // QVariant compares an int and an unsigned int by value, so 2000 and 2000u would pass a plain
    // comparison. Expecting Inconsistent here means the stored types have to match as well.
    otherType["year"] = 2000;  // same number, other type
    QVariantMap six = seven;
    six.remove("year");

    // Pieces in mustLog have to appear in a warning, those in mustNotLog in none. The second list
    // catches messages of the wrong kind, such as a "gone" report for a tag that was added.
    struct Case {
        const char* name;
        QVariantMap before, after;
        OVD::Track::State expected;
        QStringList mustLog;
        QStringList mustNotLog;
    };
    // Where title and year both differ, only the title may be logged; it sorts before "year" in
    // the map. The last two rows swap the same pair of maps, so the missing year counts once as
    // new and once as gone.
    const Case cases[] = {
        {"equal", seven, seven, OVD::Track::Consistent, {}, {"INCONSISTENT"}},
        {"title and year differ",
         seven,
         titleAndYear,
         OVD::Track::Inconsistent,
         {"determineIdentificationState \"title\" , old = \"T\" , new = \"U\""},
         {"\"year\""}},
        {"type differs", seven, otherType, OVD::Track::Inconsistent, {"\"year\""}, {}},
        {"a tag is new",
         six,
         seven,
         OVD::Track::Inconsistent,
         {"++the following new tag(s)", "determineIdentificationState \"year\" \"2000\""},
         {"gone tag"}},
        {"a tag is gone",
         seven,
         six,
         OVD::Track::Inconsistent,
         {"--the following gone tag(s)", "determineIdentificationState \"year\" \"2000\""},
         {"new tag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(OVD::Track::determineIdentificationState(QStringLiteral("/music/x.mp3"), c.before, c.after),
                  c.expected);
        if (c.expected == OVD::Track::Inconsistent) {
            EXPECT_TRUE(log.has('W', {QStringLiteral("Identification of track \"/music/x.mp3\"")}));
        }
        for (const QString& piece : c.mustLog) {
            EXPECT_TRUE(log.has('W', {piece})) << piece.toStdString() << "\n"
                                               << log.lines().join(QLatin1Char('\n')).toStdString();
        }
        for (const QString& piece : c.mustNotLog) {
            EXPECT_EQ(log.count('W', piece), 0) << piece.toStdString();
        }
    }
}

TEST(StoreIdentification, DictionaryOfTheSevenTags) {
    storetest::ensureApplication();
    OVD::Track track;
    track.setTitle(QStringLiteral("T"));
    track.setGenre(QStringLiteral("G"));
    track.setComment(QStringLiteral("C"));
    track.setTrackNumber(4);
    track.setYear(1990);
    // The map starts with an old title and a foreign key. The title is replaced, "extra" is kept,
    // and the seven tags plus "extra" give the size of 8.
    QVariantMap map = {{"title", QStringLiteral("old")}, {"extra", 1}};
    track.unloadToDictionary(map);
    EXPECT_EQ(map.size(), 8);
    EXPECT_EQ(map.value("title"), QVariant(QStringLiteral("T")));
    EXPECT_EQ(map.value("album"), QVariant(QStringLiteral("Unknown album")));
    EXPECT_EQ(map.value("artist"), QVariant(QStringLiteral("Unknown artist")));
    // The type matters as much as the value: an int here would make a later comparison with
    // unsigned values report the track as inconsistent.
    EXPECT_EQ(map.value("trackNumber").metaType(), QMetaType::fromType<uint>());
    EXPECT_EQ(map.value("year"), QVariant(1990u));
    EXPECT_EQ(map.value("extra"), QVariant(1));
    EXPECT_EQ(OVD::Track::determineIdentificationState(QStringLiteral("x"), map, map), OVD::Track::Consistent);
}

// A new track has no owner. After that, clearing one flag sets the other, so a single call with
// false is enough to hand the track over.
TEST(StoreIdentification, OwnerFlagsExcludeEachOther) {
    OVD::Track track;
    EXPECT_FALSE(track.isOwnedByLabeler());
    EXPECT_FALSE(track.isOwnedByDj());
    track.setOwnedByLabeler(false);
    EXPECT_TRUE(track.isOwnedByDj());
    track.setOwnedByDj(false);
    EXPECT_TRUE(track.isOwnedByLabeler());
    EXPECT_FALSE(track.isOwnedByDj());
}

}  // namespace
