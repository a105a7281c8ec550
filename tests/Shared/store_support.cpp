/*
 * Supports the store tests with a private database, captured log output and tagged audio files.
 * StoreTest points the home and data variables into a temporary folder before the database
 * singleton is opened, and deletes that singleton when the test ends. Its SQL helpers share the
 * database's thread connection and hold the transaction mutex while they use it. The audio part
 * makes one tone in three formats on first use, then hands out copies whose tags the read and
 * write helpers access directly through TagLib.
 */
#include "tests/Shared/store_support.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovdtransaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>

#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>

#include <cstdlib>

namespace storetest {

void ensureApplication() {
    if (QCoreApplication::instance()) return;
    // Static because the application object refers to these for as long as it lives.
    static int argc = 1;
    static char name[] = "test_Shared_store";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

void recordDatabaseEvents(OVD::Database* db, QStringList* events) {
    const auto record = [db, events](const char* format, auto signal) {
        // Each event becomes a line such as "+track 7". The database is also the context object,
        // so the connections end with it and calls run in its thread; signals from other threads
        // arrive only once events are processed. The list must outlive the database.
        QObject::connect(db, signal, db, [events, format](int id) { *events << QString::fromLatin1(format).arg(id); });
    };
    record("+artist %1", &OVD::Database::newArtistAdded);
    record("+album %1", &OVD::Database::newAlbumAdded);
    record("-album %1", &OVD::Database::albumRemoved);
    record("-artist %1", &OVD::Database::artistRemoved);
    record("+track %1", &OVD::Database::newTrackAdded);
    record("~track %1", &OVD::Database::trackModified);
    record("-track %1", &OVD::Database::trackRemoved);
    QObject::connect(db, &OVD::Database::trackFileUpdated, db, [events](int id, const QString& path) {
        *events << QStringLiteral("file %1 %2").arg(id).arg(path);
    });
}

LogCapture* LogCapture::s_current = nullptr;

LogCapture::LogCapture() {
    // Set before the handler is installed, so the first message already finds its target. There is
    // one slot, so captures must not overlap. Messages are not passed on to the previous handler.
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext&, const QString& text) {
    LogCapture* self = s_current;
    if (!self) return;
    // Debug and info messages share "D", and fatal ones count as "C", so a line reads like "W disk
    // full".
    QString tag = QStringLiteral("D");
    if (type == QtWarningMsg)
        tag = QStringLiteral("W");
    else if (type == QtCriticalMsg || type == QtFatalMsg)
        tag = QStringLiteral("C");
    // Qt calls the handler in whichever thread logs, so the list needs the lock.
    QMutexLocker lock(&self->m_mutex);
    self->m_lines.append(tag + QLatin1Char(' ') + text);
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

// The pieces must appear in the given order without overlapping. In "W open failed: busy", "open"
// is found at 2 and the search goes on from 6, where "busy" is found at 15; the reverse order does
// not match. An empty list matches any line of that level.
bool LogCapture::has(char level, const QStringList& pieces) const {
    for (const QString& line : lines()) {
        if (line.at(0) != QLatin1Char(level)) continue;
        // Skips the level letter and the space.
        qsizetype at = 2;
        bool all = true;
        for (const QString& piece : pieces) {
            const qsizetype found = line.indexOf(piece, at);
            if (found < 0) {
                all = false;
                break;
            }
            at = found + piece.size();
        }
        if (all) return true;
    }
    return false;
}

// Counts lines, so a piece that occurs twice in one line adds one.
int LogCapture::count(char level, const QString& piece) const {
    int n = 0;
    for (const QString& line : lines()) {
        if (line.at(0) == QLatin1Char(level) && line.contains(piece)) ++n;
    }
    return n;
}

void LogCapture::clear() {
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
}

StoreTest::StoreTest() {
    ensureApplication();
    home = std::make_unique<testsupport::ScopedEnv>("HOME", dir.file("home"));
    xdg = std::make_unique<testsupport::ScopedEnv>("XDG_DATA_HOME", dir.file("home/data"));
    QDir().mkpath(QString::fromStdString(dir.file("home/data")));
}

// Members are destroyed after this body, so the database goes while its folder and the changed
// variables are still in place.
StoreTest::~StoreTest() { OVD::Database::deleteInstance(); }

QString StoreTest::dataHome() const { return QString::fromStdString(dir.file("home/data")); }

QString StoreTest::basePath() const { return dataHome() + QStringLiteral("/OVD"); }

QString StoreTest::dbPath() const { return QString::fromStdString(dir.file("library.db")); }

bool StoreTest::openDatabase() { return OVD::Database::instance()->open(dbPath()); }

namespace {
// Values bind to the placeholders by position. A failed statement marks the test as failed but
// still returns, so scalar() then gives an invalid value. Callers hold the transaction mutex.
QSqlQuery runQuery(const QString& sql, const QVariantList& bind) {
    QSqlQuery query(OVD::Database::threadConnection());
    query.prepare(sql);
    for (const QVariant& v : bind) query.addBindValue(v);
    if (!query.exec())
        ADD_FAILURE() << "SQL failed: " << sql.toStdString() << ": " << query.lastError().text().toStdString();
    return query;
}
}  // namespace

QVariant StoreTest::scalar(const QString& sql, const QVariantList& bind) {
    QMutexLocker lock(&OVD::Transaction::m_mutex);
    // Declared after the lock, so the query is finished before the mutex is released.
    QSqlQuery query = runQuery(sql, bind);
    // No row gives an invalid value, which differs from a row holding NULL only in its type
    // information.
    return query.next() ? query.value(0) : QVariant();
}

void StoreTest::exec(const QString& sql, const QVariantList& bind) {
    QMutexLocker lock(&OVD::Transaction::m_mutex);
    runQuery(sql, bind);
}

int StoreTest::rowCount(const QString& table) {
    // Table names here are the test's own literals.
    return scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt();
}

void buildDatabaseFile(const QString& path, const QStringList& statements) {
    const QString name = QStringLiteral("fixture-builder");
    {
        // The connection and its query live in this inner block because Qt requires both to be
        // gone before removeDatabase(). The fixed name allows one build at a time.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery query(db);
        for (const QString& sql : statements)
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString() << ": " << query.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// ---------------------------------------------------------------------------

namespace {

struct GeneratedAudio {
    testsupport::TempDir dir;
    bool ok = false;
    QString wav, mp3, ogg;

    GeneratedAudio() {
        const QString folder = QString::fromStdString(dir.path());
        wav = folder + QStringLiteral("/tone.wav");
        mp3 = folder + QStringLiteral("/tone.mp3");
        ogg = folder + QStringLiteral("/tone.ogg");
        // The order matters: both encoders read the WAV file that sox writes, and the chain stops
        // at the first failure.
        ok = run(QStringLiteral("sox"),
                 {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                  QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), wav, QStringLiteral("synth"),
                  QStringLiteral("0.3"), QStringLiteral("sine"), QStringLiteral("440")}) &&
             run(QStringLiteral("lame"),
                 {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("64"), wav, mp3}) &&
             run(QStringLiteral("oggenc"), {QStringLiteral("-Q"), wav, QStringLiteral("-o"), ogg});
    }

    static bool run(const QString& program, const QStringList& args) {
        QProcess process;
        process.start(program, args);
        // Also false when the program is not installed, so a missing tool shows up as unavailable
        // fixtures.
        if (!process.waitForFinished(60000)) return false;
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

GeneratedAudio& generated() {
    // Built once per process; its folder stays until the program exits.
    static GeneratedAudio audio;
    return audio;
}

// The encoding is named because TagLib reads plain character strings as Latin-1 by default.
TagLib::String tl(const QString& s) { return TagLib::String(s.toUtf8().constData(), TagLib::String::UTF8); }

QString qs(const TagLib::String& s) { return QString::fromUtf8(s.toCString(true)); }

void apply(TagLib::Tag* tag, const Tags& tags) {
    tag->setTitle(tl(tags.title));
    tag->setArtist(tl(tags.artist));
    tag->setAlbum(tl(tags.album));
    tag->setComment(tl(tags.comment));
    tag->setGenre(tl(tags.genre));
    tag->setTrack(tags.track);
    tag->setYear(tags.year);
}

Tags fromTag(const TagLib::Tag* tag) {
    Tags t;
    // A missing tag gives default values, so it looks the same as an empty one.
    if (!tag) return t;
    t.title = qs(tag->title());
    t.artist = qs(tag->artist());
    t.album = qs(tag->album());
    t.comment = qs(tag->comment());
    t.genre = qs(tag->genre());
    t.track = tag->track();
    t.year = tag->year();
    return t;
}

}  // namespace

bool AudioFixtures::available() { return generated().ok; }

QString AudioFixtures::copy(const QString& kind, const QString& folder, const QString& name) {
    GeneratedAudio& audio = generated();
    // Any kind other than "mp3" and "ogg" gets the WAV file.
    const QString source = kind == QLatin1String("mp3")   ? audio.mp3
                           : kind == QLatin1String("ogg") ? audio.ogg
                                                          : audio.wav;
    QDir().mkpath(folder);
    const QString target = folder + QLatin1Char('/') + name;
    // QFile::copy() does not overwrite, so an older file of that name has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target)) ADD_FAILURE() << "can't copy " << source.toStdString();
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// The two ID3 switches matter for .mp3 files only; other formats get their tags through the
// generic interface.
void writeTags(const QString& path, const Tags& tags, bool id3v1, bool id3v2) {
    const QByteArray name = QFile::encodeName(path);
    if (path.endsWith(QLatin1String(".mp3"), Qt::CaseInsensitive)) {
        TagLib::MPEG::File file(name.constData());
        ASSERT_TRUE(file.isValid());
        // Passing true creates the tag if the file has none.
        if (id3v1) apply(file.ID3v1Tag(true), tags);
        if (id3v2) apply(file.ID3v2Tag(true), tags);
        // With only id3v2 set, the mask names that tag alone and an ID3v1 tag in the file keeps
        // its old values, which lets a test make the two disagree.
        int which = (id3v1 ? TagLib::MPEG::File::ID3v1 : 0) | (id3v2 ? TagLib::MPEG::File::ID3v2 : 0);
        // Tags that are not written stay as the file has them.
        ASSERT_TRUE(file.save(which, TagLib::File::StripNone));
        return;
    }
    TagLib::FileRef ref(name.constData());
    ASSERT_FALSE(ref.isNull());
    apply(ref.tag(), tags);
    ASSERT_TRUE(ref.save());
}

Tags readId3v1(const QString& path) {
    // Reads this one tag directly, where the generic reader would present a merged view of the
    // MP3's tags.
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    return fromTag(file.ID3v1Tag(false));
}

Tags readId3v2(const QString& path) {
    TagLib::MPEG::File file(QFile::encodeName(path).constData());
    return fromTag(file.ID3v2Tag(false));
}

Tags readGeneric(const QString& path) {
    TagLib::FileRef ref(QFile::encodeName(path).constData());
    // A file TagLib can't open gives default tags instead of a failure.
    return fromTag(ref.isNull() ? nullptr : ref.tag());
}

}  // namespace storetest
