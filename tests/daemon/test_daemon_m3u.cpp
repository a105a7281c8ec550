// The playlist writer factory, M3U playlist files and the removal of old
// playlists the daemon wrote.
#include "Shared/globalsettings.h"
#include "daemon/M3uPlaylistGenerator.h"
#include "daemon/PlaylistGeneratorForiTunesOnMac.h"
#include "tests/Shared/store_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <memory>

#include <cstdio>
#include <random>

namespace {

using OVD::GlobalSettings;
using OVD::M3uPlaylistGenerator;
using OVD::PlaylistGenerator;
using storetest::LogCapture;

// An M3U writer whose files were made at the moments the test says.
class AgedM3u : public M3uPlaylistGenerator {
public:
    using M3uPlaylistGenerator::M3uPlaylistGenerator;
    // Keyed by the full path as the writer sees it. A path that is not in the map keeps its real
    // creation moment, so a test has to name only the files it wants to age.
    QHash<QString, QDateTime> made;

protected:
    QDateTime fileCreationMoment(const QString& path) const override {
        return made.contains(path) ? made.value(path) : M3uPlaylistGenerator::fileCreationMoment(path);
    }
};

class M3uFiles : public storetest::StoreTest {
protected:
    // The database has to be open before the folder setting can be stored, and the folder has to
    // exist before a writer opens files in it. Each test starts with an empty playlist folder of
    // its own.
    void SetUp() override {
        ASSERT_TRUE(openDatabase());
        folder = dataHome() + QStringLiteral("/playlists");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(GlobalSettings::setValue(OVD::DJ_LIBRARY_PATH, folder));
    }

    // An unreadable file gives "<missing>" and not an empty string, so a comparison can tell an
    // absent playlist from one without tracks.
    static QString readAll(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    }
    // Opening with WriteOnly truncates, so touching an existing file replaces its contents.
    static void touch(const QString& path, const QByteArray& bytes = "x\n") {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Writes a playlist of the given name and tracks; returns its path.
    static QString write(M3uPlaylistGenerator& writer, const QString& name, const QStringList& tracks) {
        // The path is asked for before create() makes the file. Asked afterwards, the name would
        // already be taken and the answer would be the next numbered one, such as " - 1.m3u".
        const QString path = writer.pathToPlaylistFromPlaylistName(name);
        EXPECT_TRUE(writer.create(name));
        for (const QString& track : tracks) EXPECT_TRUE(writer.addTrack(track));
        writer.close();
        return path;
    }

    QString folder;
    // The one-digit day, minute and second show the format: the day stays "5" while the time is
    // padded to "14.07.09".
    const QDateTime evening{QDate(2010, 3, 5), QTime(14, 7, 9)};
};

class Factory : public storetest::StoreTest {};

TEST_F(Factory, TheLibraryTypeSettingPicksTheWriter) {
    ASSERT_TRUE(openDatabase());
    struct Case {
        int type;
        const char* expected;  // "itunes", "m3u" or nullptr
        bool logged;
    };
    // Types 0 and 2 each give a writer. Type 1 gives none and is accepted silently, while 3 and
    // -1, on either side of the known range, give none and log a warning.
    const Case cases[] = {
        {0, "itunes", false}, {1, nullptr, false}, {2, "m3u", false}, {3, nullptr, true}, {-1, nullptr, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(GlobalSettings::setValue(OVD::LABELER_LIBRARY_TYPE, c.type));
        // Made anew for each case, so a warning from an earlier type cannot satisfy the check for
        // this one.
        LogCapture log;
        const std::unique_ptr<PlaylistGenerator> writer(PlaylistGenerator::createPlaylistGenerator());
        // A dynamic_cast of a null pointer is null, so a factory that returns nothing falls
        // through both casts to nullptr. EXPECT_STREQ takes two null pointers as equal and a null
        // as different from any text.
        const char* kind = dynamic_cast<OVD::PlaylistGeneratorForiTunesOnMac*>(writer.get()) ? "itunes"
                           : dynamic_cast<M3uPlaylistGenerator*>(writer.get())               ? "m3u"
                                                                                             : nullptr;
        EXPECT_STREQ(kind, c.expected);
        EXPECT_EQ(
            log.has('W', {"createPlaylistGenerator", "wrong dj library type specified:", QString::number(c.type)}),
            c.logged);
    }
}

TEST_F(M3uFiles, AFileIsNamedByTheNameAndTheCreationMomentAndHoldsOnePathPerLine) {
    M3uPlaylistGenerator writer;
    // A fixed moment makes the file name predictable. The invalid one passed next must leave it in
    // place, or the name below would not carry the 2010 date.
    writer.setCreationDataAndTime(evening);
    writer.setCreationDataAndTime(QDateTime());  // ignored
    const QString path =
        write(writer, QStringLiteral("Evening"),
              {QStringLiteral("/music/a.mp3"), QStringLiteral("/music/b é.ogg"), QStringLiteral("/music/c.m4a")});
    EXPECT_EQ(path, folder + QStringLiteral("/Evening created March 5, 2010 at 14.07.09.m3u"));
    EXPECT_EQ(readAll(path), QStringLiteral("/music/a.mp3\n/music/b é.ogg\n/music/c.m4a\n"));

    // A folder setting with its slash gets no second one; an empty name is "Playlist".
    ASSERT_TRUE(GlobalSettings::setValue(OVD::DJ_LIBRARY_PATH, folder + QStringLiteral("/")));
    EXPECT_EQ(writer.pathToPlaylistFromPlaylistName(QString()),
              folder + QStringLiteral("/Playlist created March 5, 2010 at 14.07.09.m3u"));
}

TEST_F(M3uFiles, ExistingNamesAreNumberedUpToTwentyNineAndOnlyThenOverwritten) {
    M3uPlaylistGenerator writer;
    writer.setCreationDataAndTime(evening);
    const QString stem = folder + QStringLiteral("/Evening created March 5, 2010 at 14.07.09");
    touch(stem + QStringLiteral(".m3u"));
    EXPECT_EQ(writer.pathToPlaylistFromPlaylistName(QStringLiteral("Evening")), stem + QStringLiteral(" - 1.m3u"));
    // Takes " - 1" to " - 28", which together with the plain name leaves 29 as the last free
    // number.
    for (int n = 1; n < 29; ++n) touch(stem + QStringLiteral(" - %1.m3u").arg(n));
    EXPECT_EQ(writer.pathToPlaylistFromPlaylistName(QStringLiteral("Evening")), stem + QStringLiteral(" - 29.m3u"));
    // exist() is still false although 29 files of this name are there, because a free number
    // remains. It turns true once " - 29" is taken as well, when the next create() has to
    // overwrite.
    EXPECT_FALSE(writer.exist(QStringLiteral("Evening")));
    // The old contents are 18 bytes and the new line is 15, so a write that did not truncate would
    // leave "ne" and a line break behind and fail the comparison.
    touch(stem + QStringLiteral(" - 29.m3u"), "old line\nold line\n");
    EXPECT_TRUE(writer.exist(QStringLiteral("Evening")));
    write(writer, QStringLiteral("Evening"), {QStringLiteral("/music/new.mp3")});
    EXPECT_EQ(readAll(stem + QStringLiteral(" - 29.m3u")), QStringLiteral("/music/new.mp3\n"));
}

TEST_F(M3uFiles, WritingIsRefusedWithoutAFolderSettingOrWhileAFileIsOpen) {
    M3uPlaylistGenerator writer;
    EXPECT_FALSE(writer.addTrack(QStringLiteral("/music/a.mp3")));  // nothing open
    ASSERT_TRUE(writer.create(QStringLiteral("First")));
    LogCapture log;
    EXPECT_FALSE(writer.create(QStringLiteral("Second")));
    EXPECT_TRUE(log.has('W', {"create", "playlist file is already open"}));
    // Without this the next create() would be refused because of the open file, and the folder
    // setting would not be tested.
    writer.close();

    // An empty folder setting would write at the root of the file system.
    ASSERT_TRUE(GlobalSettings::setValue(OVD::DJ_LIBRARY_PATH, QString()));
    log.clear();
    EXPECT_FALSE(writer.create(QStringLiteral("Evening")));
    EXPECT_TRUE(log.has('W', {"create", "can't open playlist file:"}));
    EXPECT_FALSE(writer.exist(QStringLiteral("Evening")));
    writer.deletePlaylistsOlderThanDays(1);  // nothing to sweep, nothing touched

    // A folder that cannot be written is reported with the file system's words.
    ASSERT_TRUE(GlobalSettings::setValue(OVD::DJ_LIBRARY_PATH, folder + QStringLiteral("/missing")));
    // The message expected next is the same as the one logged for the empty setting. Without
    // clearing, that earlier line would satisfy the check.
    log.clear();
    EXPECT_FALSE(writer.create(QStringLiteral("Evening")));
    EXPECT_TRUE(log.has('W', {"create", "can't open playlist file:"}));
}

TEST_F(M3uFiles, ANameNeverReachesOutsideTheFolder) {
    M3uPlaylistGenerator writer;
    writer.setCreationDataAndTime(evening);
    // The slashes and the leading dots could each lead out of the folder if the name were used as
    // it is.
    const QString path = write(writer, QStringLiteral("../../escape/AC/DC"), {QStringLiteral("/music/a.mp3")});
    EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Hidden files are counted too, since a name that begins with dots could make one. Exactly one
    // file means that nothing else was left beside the playlist.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(M3uFiles, TheSweepRemovesOnlyOldPlaylistsItWrote) {
    // Taken once, so the ages set below are all measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    AgedM3u writer;
    writer.setCreationDataAndTime(evening);
    const QString old = write(writer, QStringLiteral("Old"), {QStringLiteral("/music/a.mp3")});
    const QString young = write(writer, QStringLiteral("Young"), {QStringLiteral("/music/a.mp3")});
    const QString upper = folder + QStringLiteral("/Loud.M3U");
    // Renaming does not touch the list of written playlists, which still holds the old path until
    // the entries are edited below.
    ASSERT_TRUE(QFile::rename(write(writer, QStringLiteral("Loud"), {}), upper));
    const QString replaced = write(writer, QStringLiteral("Replaced"), {});
    const QString gone = write(writer, QStringLiteral("Gone"), {});
    // The user's own files in the same folder, and a playlist of ours the user replaced.
    const QString users = folder + QStringLiteral("/Mine.m3u");
    touch(users);
    // Saved over ours the way editors save: a new file renamed into place.
    touch(replaced + ".new", "the user's list\n");
    // The C function is used because QFile::rename refuses to replace an existing file. Afterwards
    // the listed path names a different file from the one the writer made.
    ASSERT_EQ(::rename(QFile::encodeName(replaced + ".new").constData(), QFile::encodeName(replaced).constData()), 0);
    // Leaves an entry in the list whose file no longer exists, which the sweep has to drop without
    // logging a deletion.
    ASSERT_TRUE(QFile::remove(gone));
    const QString link = folder + QStringLiteral("/Link.m3u");
    // The link is old and ends in .m3u but was never listed, so neither it nor the file it points
    // to may go.
    ASSERT_TRUE(QFile::link(users, link));

    // The renamed upper-case file is listed under its new name, as the daemon's sweep would find it.
    OVD::WrittenPlaylists list;
    QList<OVD::WrittenPlaylists::Entry> entries = list.load();
    for (auto& entry : entries)
        if (entry.path.contains(QStringLiteral("/Loud created"))) entry.path = upper;
    ASSERT_TRUE(list.save(entries));

    // The limit is one day, so 25 hours is past it and 23 hours is not. The replaced file, the
    // user's file and the link are as old as the ones to be deleted, so their age cannot be what
    // saves them.
    for (const QString& path : {old, upper, replaced, users, link}) writer.made.insert(path, now.addSecs(-25 * 3600));
    writer.made.insert(young, now.addSecs(-23 * 3600));

    LogCapture log;
    writer.deletePlaylistsOlderThanDays(1);
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_FALSE(QFileInfo::exists(upper));
    EXPECT_TRUE(QFileInfo::exists(young));
    EXPECT_EQ(readAll(replaced), QStringLiteral("the user's list\n"));
    EXPECT_TRUE(QFileInfo::exists(users));
    // exists() follows a link and would answer for its target, so the link itself is asked for.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(log.has('W', {"deletePlaylistsOlderThanDays", "Deleting old playlist", old}));
    // Two lines, for the old and the upper-case playlist. A third would mean that the sweep
    // claimed to delete something it had to leave.
    EXPECT_EQ(log.count('W', QStringLiteral("Deleting old playlist")), 2);

    // The list now holds only the young playlist: the removed, replaced and vanished files left it.
    const QList<OVD::WrittenPlaylists::Entry> after = list.load();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.first().path, young);
}

TEST_F(M3uFiles, AFileMadeByAnEarlierWriterIsStillKnownToBeOurs) {
    QString path;
    {
        // The first writer is destroyed at the end of this block, so the second can know the file
        // only from the list kept on disk.
        M3uPlaylistGenerator first;
        path = write(first, QStringLiteral("Before restart"), {QStringLiteral("/music/a.mp3")});
    }
    AgedM3u later;
    // Three days old against a limit of two, so the file goes if it is recognised.
    later.made.insert(path, QDateTime::currentDateTime().addDays(-3));
    later.deletePlaylistsOlderThanDays(2);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(M3uFiles, AFileJustWrittenHasACreationMomentOfNow) {
    M3uPlaylistGenerator writer;
    const QString path = write(writer, QStringLiteral("Fresh"), {});
    // No moment is set for this file, so the sweep judges it by the real one. A wrong or very old
    // moment would cost the user a playlist just written.
    writer.deletePlaylistsOlderThanDays(1);
    EXPECT_TRUE(QFileInfo::exists(path));
    // Birth time where the file system keeps it, else the status change time: either is now.
    struct Probe : M3uPlaylistGenerator {
        using M3uPlaylistGenerator::fileCreationMoment;
    } probe;
    // The method is protected in the writer. The using-declaration in Probe makes it public, so it
    // can be called from here.
    const QDateTime made = probe.fileCreationMoment(path);
    ASSERT_TRUE(made.isValid());
    EXPECT_LE(qAbs(made.secsTo(QDateTime::currentDateTime())), 60);
}

TEST_F(M3uFiles, ADamagedListOfWrittenPlaylistsNeverCostsTheUserAFile) {
    // Seeded mutations of a real list; the user's file is never in it.
    AgedM3u writer;
    const QString ours = write(writer, QStringLiteral("Ours"), {});
    const QString users = folder + QStringLiteral("/Mine.m3u");
    touch(users);
    const QString listFile = OVD::WrittenPlaylists::defaultListFile();
    QFile original(listFile);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Each round starts from these intact bytes, so damage does not add up from one round to the
    // next.
    const QByteArray seed = original.readAll();
    original.close();
    // Thirty days is far past the one-day limit, so only its absence from the list keeps this
    // file.
    writer.made.insert(users, QDateTime::currentDateTime().addDays(-30));
    // The fixed seed gives the same damage on every run, so a failing round can be repeated.
    std::mt19937 random(3614);
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = seed;
        // The bound is drawn again at each pass but lies between 1 and 4, so a round makes at
        // least one edit and at most four. The check for emptiness comes before the body because a
        // removal may take the last byte, and the remainder by size would then divide by zero.
        for (int e = 0; e < 1 + static_cast<int>(random() % 4) && !bytes.isEmpty(); ++e) {
            const qsizetype at = static_cast<qsizetype>(random() % bytes.size());
            // Half of the edits overwrite one byte with any value, and the others cut out 1 to 8
            // bytes. A cut that reaches past the end stops there.
            if (random() % 2)
                bytes[at] = static_cast<char>(random() % 256);
            else
                bytes.remove(at, 1 + static_cast<qsizetype>(random() % 8));
        }
        QFile list(listFile);
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write(bytes);
        list.close();
        for (const auto& entry : OVD::WrittenPlaylists().load()) EXPECT_FALSE(entry.path.isEmpty());
        writer.deletePlaylistsOlderThanDays(1);
        // Stops at the first loss and prints the damaged list that caused it.
        ASSERT_TRUE(QFileInfo::exists(users)) << bytes.toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(ours));  // young
}

}  // namespace
