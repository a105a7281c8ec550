/*
 * Holds one audio track as named values and moves them between the file's tags, the track table
 * and the running program. loadFromFile() takes a known path from the database and reads the tags
 * of an unknown one. insertToDb(), commitToDb() and removeFromDb() each run in one Transaction
 * that also covers the albums and the labeler and DJ library tables, and their signals wait for
 * the outermost commit. m_rowAlbumId remembers the album of the stored row, so that an album left
 * without tracks can be found after a change. updateMediaFile() carries the values back into the
 * file.
 */
#include "Shared/ovdtrack.h"

#include "Shared/ovddatabase.h"
#include "Shared/ovdpreparedquery.h"
#include "Shared/ovdtagger.h"
#include "Shared/ovdtransaction.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutexLocker>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

// A failed check writes one line and stops the operation in progress; inside
// a transaction it also requests the rollback, so nothing of it is stored.
#define TRACK_CHECK(condition, ...)                         \
    do {                                                    \
        if (!(condition)) {                                 \
            qWarning() << "stopped on ASSERT at"            \
                       << "../Shared/ovdtrack" << __LINE__; \
            return __VA_ARGS__;                             \
        }                                                   \
    } while (false)

// For functions that return bool and have a transaction open. The logged number is that of the
// line using the check, as __LINE__ expands there.
#define TRACK_CHECK_TX(condition, transaction)              \
    do {                                                    \
        if (!(condition)) {                                 \
            qWarning() << "stopped on ASSERT at"            \
                       << "../Shared/ovdtrack" << __LINE__; \
            (transaction).rollback();                       \
            return false;                                   \
        }                                                   \
    } while (false)

namespace OVD {

namespace {

// These keys are also the column names in the SELECT of loadFromDb(), which stores each column
// under its field name. Renaming one side alone would leave the getters without their value.
const QString kPath = QStringLiteral("path");
const QString kAlbumId = QStringLiteral("albumId");
const QString kAlbum = QStringLiteral("album");
const QString kArtist = QStringLiteral("artist");
const QString kTitle = QStringLiteral("title");
const QString kGenre = QStringLiteral("genre");
const QString kTrackNumber = QStringLiteral("trackNumber");
const QString kYear = QStringLiteral("year");
const QString kComment = QStringLiteral("comment");
const QString kTrackState = QStringLiteral("trackState");
const QString kPlayCount = QStringLiteral("playCount");
const QString kLastPlayDate = QStringLiteral("lastPlayDate");
const QString kMixable = QStringLiteral("mixable");
const QString kOrxStatus = QStringLiteral("orxStatus");

const QString dateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Empty text is not absent: album() and artist() put in their substitutes only for a value that is
// missing or NULL.
bool isAbsent(const QVariant& v) { return !v.isValid() || v.isNull(); }

// A null that still has a text type, which is bound as SQL NULL.
QVariant nullText() { return QVariant(QMetaType::fromType<QString>()); }

// Date-times are stored as ISO 8601 text in local time.
QVariant dateTimeToSql(const QDateTime& dt) {
    return dt.isValid() ? QVariant(dt.toString(dateTimeFormat)) : nullText();
}

QDateTime dateTimeFromSql(const QVariant& v) {
    // A value set by setLastPlayDate() is already a date-time, while one from the table is text.
    // Text that fits neither ISO form gives an invalid date-time.
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    QDateTime dt = QDateTime::fromString(v.toString(), Qt::ISODate);
    if (!dt.isValid()) dt = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return dt;
}

// A column value as the track keeps it: integers as int, the flag as bool,
// the play date as a date-time; NULL stays a null value.
QVariant columnValue(const QString& name, const QVariant& v) {
    // NULL must pass through first: the conversions below would turn it into 0, false or empty
    // text and hide that it was missing.
    if (v.isNull()) return v;
    if (name == kAlbumId || name == kTrackNumber || name == kYear || name == kTrackState || name == kPlayCount ||
        name == kOrxStatus) {
        bool ok = false;
        const int number = v.toInt(&ok);
        // A value that is not a number is kept as it came, so that the getters can notice it.
        return ok ? QVariant(number) : v;
    }
    if (name == kMixable) return QVariant(v.toInt() != 0);
    if (name == kLastPlayDate) return QVariant(dateTimeFromSql(v));
    return QVariant(v.toString());
}

QString valueText(const QVariant& v) { return v.toString(); }

}  // namespace

Track::Track() = default;
Track::~Track() = default;

QString Track::unknownAlbum() { return tr("Unknown album"); }

QString Track::unknownArtist() { return tr("Unknown artist"); }

// The two flags are kept opposite by both setters: passing false here makes the track the DJ's.
// insertToDb() uses them to choose the library, and loadFromDb() accepts only rows with exactly
// one owner.
void Track::setOwnedByLabeler(bool b) {
    m_ownedByLabeler = b;
    m_ownedByDj = !b;
}

void Track::setOwnedByDj(bool b) {
    m_ownedByDj = b;
    m_ownedByLabeler = !b;
}

// ---------------------------------------------------------------------------
// Getters

QString Track::path() const { return value(kPath).toString(); }
QString Track::title() const { return value(kTitle).toString(); }
QString Track::genre() const { return value(kGenre).toString(); }
QString Track::comment() const { return value(kComment).toString(); }

// The substitute is made up on reading and does not change the stored value.
QString Track::album() const {
    const QVariant v = value(kAlbum);
    return isAbsent(v) ? unknownAlbum() : v.toString();
}

QString Track::artist() const {
    const QVariant v = value(kArtist);
    return isAbsent(v) ? unknownArtist() : v.toString();
}

int Track::albumId() const {
    const QVariant v = value(kAlbumId);
    bool ok = false;
    const int id = isAbsent(v) ? 0 : v.toInt(&ok);
    // `ok` stays false for a missing id too, so asking for the album of a track without one logs a
    // line and gives 0.
    TRACK_CHECK(ok, 0);
    return id;
}

namespace {
// The quiet counterpart of the check in albumId(): missing and unreadable numbers both become 0
// without a log line.
int intOrZero(const QVariant& v) {
    bool ok = false;
    const int number = isAbsent(v) ? 0 : v.toInt(&ok);
    return ok ? number : 0;
}
}  // namespace

int Track::trackNumber() const { return intOrZero(value(kTrackNumber)); }
int Track::year() const { return intOrZero(value(kYear)); }
int Track::playCount() const { return intOrZero(value(kPlayCount)); }

int Track::state() const {
    const QVariant v = value(kTrackState);
    bool ok = false;
    const int s = isAbsent(v) ? -1 : v.toInt(&ok);
    // Anything outside 0 to 5, and a missing state, reads as -1, which is also what
    // bindRowValues() would then store.
    return ok && s >= 0 && s <= 5 ? s : -1;
}

bool Track::mixable() const { return value(kMixable).toBool(); }

QDateTime Track::lastPlayDate() const {
    const QVariant v = value(kLastPlayDate);
    return isAbsent(v) ? QDateTime() : dateTimeFromSql(v);
}

// A missing status is not valid, although 0 lies within the range of -4 to 2: `ok` becomes true
// only when a stored value converts.
bool Track::orxStatusIsValid() const {
    const QVariant v = value(kOrxStatus);
    bool ok = false;
    const int status = isAbsent(v) ? 0 : v.toInt(&ok);
    return ok && status >= -4 && status <= 2;
}

int Track::orxStatus() const {
    // Falls back to 0 with a log line. Code that writes the row therefore asks orxStatusIsValid()
    // first, so that the fallback is not stored as if it were real.
    TRACK_CHECK(orxStatusIsValid(), 0);
    return value(kOrxStatus).toInt();
}

// ---------------------------------------------------------------------------
// Setters

bool Track::storeChecked(const QString& key, const QVariant& v) {
    setValue(key, v);
    // Reads the value back from the store to confirm that it was taken. The plain setters ignore
    // the result, so for them a mismatch shows only in the log.
    TRACK_CHECK(values().value(key) == v, false);
    return true;
}

void Track::setPath(const QString& path) { storeChecked(kPath, path); }
void Track::setTitle(const QString& title) { storeChecked(kTitle, title); }
void Track::setGenre(const QString& genre) { storeChecked(kGenre, genre); }
void Track::setComment(const QString& comment) { storeChecked(kComment, comment); }
void Track::setTrackNumber(int number) { storeChecked(kTrackNumber, number); }
void Track::setYear(int year) { storeChecked(kYear, year); }
void Track::setPlayCount(int count) { storeChecked(kPlayCount, count); }
void Track::setLastPlayDate(const QDateTime& date) { storeChecked(kLastPlayDate, date); }
void Track::setMixable(bool mixable) { storeChecked(kMixable, mixable); }

void Track::setState(State state) {
    TRACK_CHECK(state >= 0 && state <= 5);
    storeChecked(kTrackState, static_cast<int>(state));
}

void Track::setOrxStatus(int status) {
    // A status out of range is dropped and the earlier one stays.
    if (status < -4 || status > 2) {
        qWarning() << "setOrxStatus"
                   << "Incorrent orxStatus" << status;
        return;
    }
    storeChecked(kOrxStatus, status);
}

void Track::setAlbumId(int albumId) {
    // The names follow the id so that the three values agree; commitToDb() would otherwise look up
    // the old names and move the track back to their album. With id 0, or when the look-up finds
    // nothing, the names stay as they were and only the id changes.
    if (albumId != 0) {
        QString albumName;
        QString artistName;
        int artistId = 0;
        if (Database::instance()->albumNameAndArtistFromId(albumId, albumName, artistName, &artistId) &&
            (artistId != 0 || !albumName.isEmpty())) {
            storeChecked(kAlbum, albumName);
            storeChecked(kArtist, artistName);
        }
    }
    storeChecked(kAlbumId, albumId);
}

void Track::setAlbumAndArtist(const QString& album, const QString& artist) {
    // Empty names are replaced in the stored values, but the look-up at the end uses the names as
    // they were passed.
    const QString artistText = artist.isEmpty() ? unknownArtist() : artist;
    const QString albumText = album.isEmpty() ? unknownAlbum() : album;
    setValue(kArtist, artistText);
    setValue(kAlbum, albumText);
    TRACK_CHECK(values().value(kArtist) == artistText);
    TRACK_CHECK(values().value(kAlbum) == albumText);
    storeChecked(kAlbumId, albumIdFor(album, artist));
}

// Remembers the last look-up, so repeated calls with the same names need no query. The answer
// holds while the album generation is unchanged, and that includes the answer 0 for "no such
// album".
int Track::albumIdFor(const QString& album, const QString& artist) {
    // The generation is read before the query. If albums change while it runs, the answer is filed
    // under the older number and the next call looks it up again.
    const quint64 generation = Database::albumGeneration();
    if (m_lookedUpGeneration == generation && album == m_lookedUpAlbum && artist == m_lookedUpArtist)
        return m_lookedUpAlbumId;
    const int id = Database::instance()->albumIdFromNameAndArtist(album, artist);
    m_lookedUpAlbum = album;
    m_lookedUpArtist = artist;
    m_lookedUpAlbumId = id;
    m_lookedUpGeneration = generation;
    return id;
}

// ---------------------------------------------------------------------------
// Loading

bool Track::loadFromFile(const QString& pathArgument) {
    // The path is the key of the database look-up. With the current folder "/music", "a/../b.mp3"
    // becomes "/music/b.mp3", while a path that is already absolute is used unchanged.
    const QString absolute = QDir::isAbsolutePath(pathArgument)
                                 ? pathArgument
                                 : QDir::cleanPath(QDir::current().absoluteFilePath(pathArgument));
    const int id = Database::instance()->trackIdFromPath(absolute);
    setState(Loading);
    // A file that is already stored comes from its row, and its tags are not read. The state in
    // the row replaces Loading.
    if (id != 0) return loadFromDatabase(id);

    setPath(absolute);
    std::unique_ptr<Tagger> tagger(Tagger::createForFileWithPath(absolute));
    if (!tagger) {
        qDebug() << "loadFromFile"
                 << "can't read metadata from file" << absolute;
        // The object keeps the path and the state Loading here, so a caller must go by the result.
        return false;
    }
    setTitle(tagger->title());
    setAlbumAndArtist(tagger->album(), tagger->artist());
    setGenre(tagger->genre());
    setTrackNumber(static_cast<int>(tagger->trackNumber()));
    setYear(static_cast<int>(tagger->year()));
    setComment(tagger->comment());
    // New is set last, once all the tags have been taken over.
    setState(New);
    // A track read from tags has no row yet, so it must count as modified.
    TRACK_CHECK(isModified(), false);
    return true;
}

bool Track::loadFromDatabase(int id) {
    TRACK_CHECK(id != 0, false);
    // loadFromDb() finds its row through m_id, so the id is set before loading and taken back when
    // that fails.
    m_id = id;
    if (load()) {
        // Values that came straight from the row must not count as changes.
        TRACK_CHECK(!isModified(), false);
        return true;
    }
    qWarning() << "loadFromDatabase"
               << "can't load track with id" << id;
    m_id = 0;
    return false;
}

bool Track::loadFromDb() {
    if (m_id == 0) return false;
    QMutexLocker lock(&Transaction::m_mutex);
    // The left joins keep a track whose album, artist or library row is missing; those columns are
    // then NULL. Positions matter below: 0 is the track id, 1 to 14 are the values, 15 and 16 tell
    // the library.
    PreparedQuery statement(
        "SELECT track.id, path, albumId, title, genre, trackNumber, year, comment, trackState, playCount, "
        "lastPlayDate, mixable, orxStatus, artist.artist, album.album, labelerLibrary.trackId, djLibrary.trackId "
        "FROM track LEFT JOIN album ON track.albumId=album.id LEFT JOIN artist ON album.artistId=artist.id "
        "LEFT JOIN labelerLibrary ON track.id=labelerLibrary.trackId "
        "LEFT JOIN djLibrary ON track.id=djLibrary.trackId WHERE track.id=:trackId");
    QSqlQuery& query = *statement;
    query.bindValue(QStringLiteral(":trackId"), m_id);
    if (!query.exec()) {
        qWarning() << "loadFromDb"
                   << "query.exec() failed:" << query.lastError().text();
        return false;
    }
    // The result is not needed: without a row, value(0) gives 0 and the branch below reports the
    // track as deleted.
    query.next();
    const QSqlRecord record = query.record();
    TRACK_CHECK(record.count() == 17, false);
    if (query.value(0).toInt() == 0) {
        qDebug() << "loadFromDb"
                 << "track" << m_id << "can't be loaded: appears to have been deleted";
        return false;
    }
    TRACK_CHECK(query.value(0).toInt() == m_id, false);

    // A library without the track gives NULL here, which reads as 0.
    const bool labeler = query.value(15).toInt() != 0;
    const bool dj = query.value(16).toInt() != 0;
    // A track belongs to exactly one library; a row in both or in neither is refused before any
    // value is changed.
    TRACK_CHECK(labeler != dj, false);

    for (int i = 1; i <= 14; ++i) {
        const QString name = record.fieldName(i);
        const QVariant v = query.value(i);
        // A NULL column is still a valid QVariant, so this stops only on a column that could not
        // be read.
        TRACK_CHECK(!name.isEmpty() && v.isValid(), false);
        setValue(name, columnValue(name, v));
    }
    m_ownedByLabeler = labeler;
    m_ownedByDj = dj;
    // Kept apart from the albumId value, which setters may change before the next commit.
    m_rowAlbumId = intOrZero(values().value(kAlbumId));
    return true;
}

// ---------------------------------------------------------------------------
// Writing the row

void Track::bindRowValues(QSqlQuery& query, int albumId) const {
    // Shared by the INSERT and the UPDATE, whose placeholders must use these names. The album id
    // comes as an argument because insertToDb() may have found or created an album that the object
    // does not hold yet. Callers check orxStatusIsValid() beforehand.
    query.bindValue(QStringLiteral(":path"), path());
    query.bindValue(QStringLiteral(":albumId"), albumId);
    query.bindValue(QStringLiteral(":title"), title());
    query.bindValue(QStringLiteral(":genre"), genre());
    query.bindValue(QStringLiteral(":trackNumber"), static_cast<uint>(trackNumber()));
    query.bindValue(QStringLiteral(":year"), static_cast<uint>(year()));
    query.bindValue(QStringLiteral(":comment"), comment());
    query.bindValue(QStringLiteral(":trackState"), state());
    query.bindValue(QStringLiteral(":playCount"), playCount());
    query.bindValue(QStringLiteral(":lastPlayDate"), dateTimeToSql(lastPlayDate()));
    query.bindValue(QStringLiteral(":mixable"), mixable() ? 1 : 0);
    query.bindValue(QStringLiteral(":orxStatus"), orxStatus());
}

void Track::emitWhenCommitted(void (Track::*signal)(int), int id) {
    // The callback may run long after this call when transactions are nested, so it holds a
    // QPointer, which turns null if the track is destroyed meanwhile. The id is captured by value
    // for the same reason.
    QPointer<Track> self(this);
    Transaction::whenCommitted([self, signal, id] {
        if (self) {
            emit(self->*signal)(id);
            return;
        }
        // The object went away before the outermost transaction committed:
        // its receivers are still told through the database object.
        Database* db = Database::instance();
        if (signal == &Track::newTrackAdded)
            emit db->newTrackAdded(id);
        else if (signal == &Track::trackModified)
            emit db->trackModified(id);
        else if (signal == &Track::trackRemoved)
            emit db->trackRemoved(id);
    });
}

bool Track::insertToDb() {
    Database* db = Database::instance();
    // The look-up by name runs before the transaction opens; only creating a missing album needs
    // to be inside it.
    int albumIdToStore = albumIdFor(album(), artist());

    Transaction transaction;
    // Created within the transaction, so that a rollback further down also removes an album made
    // for this track alone.
    if (albumIdToStore == 0) albumIdToStore = db->createAlbum(album(), artist());
    TRACK_CHECK_TX(albumIdToStore != 0, transaction);

    // Every value is read before the statement runs: a failed check stops
    // here with nothing written.
    TRACK_CHECK_TX(orxStatusIsValid(), transaction);

    PreparedQuery insertStatement(
        "INSERT INTO track (id, path, albumId, title, genre, trackNumber, year, comment, trackState, playCount, "
        "lastPlayDate, mixable, orxStatus) VALUES (NULL, :path, :albumId, :title, :genre, :trackNumber, :year, "
        ":comment, :trackState, :playCount, :lastPlayDate, :mixable, :orxStatus)");
    QSqlQuery& insert = *insertStatement;
    bindRowValues(insert, albumIdToStore);
    if (!insert.exec()) {
        transaction.rollback();
        qWarning() << "insertToDb"
                   << "can't insert into track table:" << insert.lastError().text();
        return false;
    }
    bool ok = false;
    // Must be read before the library inserts: SQLite keeps the last row id per connection, and
    // the next insert would replace it.
    const int newId = insert.lastInsertId().toInt(&ok);
    TRACK_CHECK_TX(ok && newId != 0, transaction);

    // Each library either gets the new row or loses any stale one.
    struct LibraryStep {
        bool owned;
        const char* insertSql;
        const char* deleteSql;
        const char* failure;
    };
    // For a labeler track with new id 42, the loop inserts 42 into labelerLibrary and deletes any
    // 42 from djLibrary; for a DJ track it is the other way round.
    const LibraryStep libraries[] = {
        {m_ownedByLabeler, "INSERT INTO labelerLibrary (trackId) VALUES (:trackId)",
         "DELETE FROM labelerLibrary WHERE trackId=:trackId", "can't insert record into labelerLibrary:"},
        {m_ownedByDj, "INSERT INTO djLibrary (trackId) VALUES (:trackId)",
         "DELETE FROM djLibrary WHERE trackId=:trackId", "can't insert record into djLibrary:"},
    };
    for (const LibraryStep& step : libraries) {
        PreparedQuery library(step.owned ? step.insertSql : step.deleteSql);
        library->bindValue(QStringLiteral(":trackId"), newId);
        // Only a failed insert ends the operation. A failed delete is passed over.
        if (!library->exec() && step.owned) {
            transaction.rollback();
            qWarning() << "insertToDb" << step.failure << library->lastError().text();
            return false;
        }
    }

    // Queued before the commit, while the transaction is still open. The id is passed along
    // because m_id is not set until the commit has succeeded.
    emitWhenCommitted(&Track::newTrackAdded, newId);
    if (!transaction.commit()) {
        qWarning() << "insertToDb"
                   << "the new track row was not stored";
        return false;
    }
    // The object takes its identity only now, so a failed insert leaves m_id and m_rowAlbumId as
    // they were.
    m_id = newId;
    m_rowAlbumId = albumIdToStore;
    return true;
}

bool Track::commitToDb() {
    Database* db = Database::instance();
    // Read from the store directly, because albumId() would log a failed check for a track that
    // has no album id yet.
    const QVariant heldValue = values().value(kAlbumId);
    bool heldOk = false;
    const int held = isAbsent(heldValue) ? 0 : heldValue.toInt(&heldOk);
    TRACK_CHECK(heldOk || isAbsent(heldValue), false);
    // The album that the current names lead to; it differs from the held one after the album or
    // artist was renamed.
    int found = albumIdFor(album(), artist());

    Transaction transaction;
    // The names decide. With album 7 held and names that belong to album 9, the track moves to 9;
    // when no album has these names, one is created. When both ids agree, nothing changes.
    if (held == 0 || found != held) {
        if (found == 0) found = db->createAlbum(album(), artist());
        if (found == 0) {
            transaction.rollback();
            return false;
        }
        // Also reloads the album and artist names, so the values match the album row that is
        // referred to.
        setAlbumId(found);
    }
    const int newAlbumId = albumId();
    TRACK_CHECK_TX(newAlbumId != 0, transaction);
    TRACK_CHECK_TX(orxStatusIsValid(), transaction);

    PreparedQuery updateStatement(
        "UPDATE track   SET path=:path,     albumId=:albumId,     title=:title,     genre=:genre,     "
        "trackNumber=:trackNumber,     year=:year,     comment=:comment,     trackState=:trackState,     "
        "playCount=:playCount,     lastPlayDate=:lastPlayDate,     mixable=:mixable,     orxStatus=:orxStatus   "
        "WHERE id=:id");
    QSqlQuery& update = *updateStatement;
    bindRowValues(update, newAlbumId);
    update.bindValue(QStringLiteral(":id"), m_id);
    if (!update.exec()) {
        transaction.rollback();
        qWarning() << "commitToDb"
                   << "can't update track table:" << update.lastError().text();
        return false;
    }
    // Ends the UPDATE now; otherwise the statement would be reset only when the function returns,
    // after the album checks below.
    update.finish();

    // The album the stored row referred to, and the one held in memory when
    // the commit began, may both have lost their last track.
    QList<int> candidates;
    // With 7 in the stored row, 9 held at the start and 12 as the new album, both 7 and 9 are
    // checked. If row and memory both say 7, it is checked once. The new album is left out, as
    // this track now uses it.
    for (int candidate : {m_rowAlbumId, held}) {
        if (candidate != 0 && candidate != newAlbumId && !candidates.contains(candidate)) candidates.append(candidate);
    }
    // This has to follow the UPDATE: before it, the row still refers to its old album, which would
    // not look orphaned.
    for (int candidate : candidates) {
        if (!db->checkOrphanedAlbumWithId(candidate)) {
            transaction.rollback();
            qWarning() << "commitToDb"
                       << "error occured while checking for orphaned album";
            return false;
        }
    }

    emitWhenCommitted(&Track::trackModified, m_id);
    if (!transaction.commit()) {
        qWarning() << "commitToDb"
                   << "the track row was not updated";
        return false;
    }
    // Changed only after a successful commit, so that it keeps matching what the table holds.
    m_rowAlbumId = newAlbumId;
    return true;
}

bool Track::removeFromDb() {
    Transaction transaction;
    // A track that was never stored, or has no owner, cannot be removed.
    TRACK_CHECK_TX(m_id != 0, transaction);
    TRACK_CHECK_TX(m_ownedByLabeler || m_ownedByDj, transaction);
    // The album in the stored row is the one that loses a track; the value in memory is used only
    // when no row album is known.
    const int held = m_rowAlbumId != 0 ? m_rowAlbumId : intOrZero(values().value(kAlbumId));

    struct Step {
        bool run;
        const char* sql;
        const char* failure;
    };
    // The library entry goes before the track row it refers to. Only the library that owns the
    // track is touched, and a failure in any step undoes the steps before it.
    const Step steps[] = {
        {m_ownedByLabeler, "DELETE FROM labelerLibrary WHERE trackId=:trackId",
         "can't delete record from labelerLibrary table"},
        {m_ownedByDj, "DELETE FROM djLibrary WHERE trackId=:trackId", "can't delete record from djLibrary table"},
        {true, "DELETE FROM track WHERE id=:trackId", "can't delete record from track table"},
    };
    for (const Step& step : steps) {
        if (!step.run) continue;
        PreparedQuery query(step.sql);
        query->bindValue(QStringLiteral(":trackId"), m_id);
        if (!query->exec()) {
            transaction.rollback();
            qWarning() << "removeFromDb" << step.failure << query->lastError().text();
            return false;
        }
    }
    // Checked after the track row is gone, as that row would still count as a user of the album.
    if (held != 0 && !Database::instance()->checkOrphanedAlbumWithId(held)) {
        transaction.rollback();
        qWarning() << "removeFromDb"
                   << "error occured while checking for orphaned album";
        return false;
    }
    emitWhenCommitted(&Track::trackRemoved, m_id);
    if (!transaction.commit()) {
        qWarning() << "removeFromDb"
                   << "the track row was not removed";
        return false;
    }
    // No stored row refers to an album any more.
    m_rowAlbumId = 0;
    return true;
}

// ---------------------------------------------------------------------------
// Tags in the file

int Track::updateTagsInFile(Tagger* tagger) {
    // Counts the tags that differ and were set. The changes stay in the tagger's memory, and the
    // caller saves them if the count is not 0.
    int written = 0;
    // The substitutes for a missing album or artist are the daemon's own
    // texts: they never go into a user's file.
    const QString albumText = album();
    if (albumText != unknownAlbum() && tagger->album() != albumText) {
        tagger->setAlbum(albumText);
        ++written;
    }
    const QString artistText = artist();
    if (artistText != unknownArtist() && tagger->artist() != artistText) {
        tagger->setArtist(artistText);
        ++written;
    }
    // Comment, genre and title have no substitutes, so an empty value here does clear the tag in
    // the file.
    if (tagger->comment() != comment()) {
        tagger->setComment(comment());
        ++written;
    }
    if (tagger->genre() != genre()) {
        tagger->setGenre(genre());
        ++written;
    }
    if (tagger->title() != title()) {
        tagger->setTitle(title());
        ++written;
    }
    const int number = trackNumber();
    // 0 means that no number is known and must not erase the one in the file. With 0 here and 7 in
    // the file, 7 stays; with 3 here, the file gets 3. The year follows the same rule.
    if (number != 0 && static_cast<unsigned int>(number) != tagger->trackNumber()) {
        tagger->setTrackNumber(static_cast<unsigned int>(number));
        ++written;
    }
    const int yearValue = year();
    if (yearValue != 0 && static_cast<unsigned int>(yearValue) != tagger->year()) {
        tagger->setYear(static_cast<unsigned int>(yearValue));
        ++written;
    }
    return written;
}

bool Track::updateMediaFile() {
    const QString filePath = path();
    std::unique_ptr<Tagger> tagger(Tagger::createForFileWithPath(filePath));
    if (!tagger) {
        qWarning() << "updateMediaFile"
                   << "Can't update file" << filePath;
        return false;
    }
    // When all tags agree already, the file is not written and trackFileUpdated is not sent, but
    // the call still succeeds.
    if (updateTagsInFile(tagger.get()) == 0) {
        qDebug() << "updateMediaFile"
                 << "No need to update metadata in" << filePath;
        return true;
    }
    if (!tagger->save()) {
        qWarning() << "updateMediaFile"
                   << "An error occured while updating" << filePath;
        return false;
    }
    emit trackFileUpdated(m_id, filePath);
    return true;
}

// ---------------------------------------------------------------------------

void Track::unloadToDictionary(QVariantMap& dictionary) const {
    // Uses the getters, so a missing album or artist goes in as its substitute text and every key
    // is present.
    dictionary.insert(kArtist, artist());
    dictionary.insert(kAlbum, album());
    dictionary.insert(kTitle, title());
    dictionary.insert(kGenre, genre());
    // Stored as unsigned numbers. determineIdentificationState() compares types too, so a map to
    // be compared with this one needs the same type here and for the year.
    dictionary.insert(kTrackNumber, static_cast<uint>(trackNumber()));
    dictionary.insert(kYear, static_cast<uint>(year()));
    dictionary.insert(kComment, comment());
}

Track::State Track::determineIdentificationState(const QString& name, const QVariantMap& before,
                                                 const QVariantMap& after) {
    // QVariant's own comparison converts between number types, so the type is compared separately:
    // an int 5 and an unsigned 5 count as different.
    const auto same = [](const QVariant& a, const QVariant& b) { return a.metaType() == b.metaType() && a == b; };
    if (before.size() == after.size()) {
        for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
            // A key that is missing from `after` gives an invalid value, which differs from any
            // valid one. Equal sizes with different keys are therefore caught here too.
            const QVariant afterValue = after.value(it.key());
            if (same(it.value(), afterValue)) continue;
            qWarning() << "determineIdentificationState"
                       << "Identification of track" << name;
            qWarning() << "determineIdentificationState"
                       << " is INCONSISTENT because of"
                       << "the following tag(s):";
            qWarning() << "determineIdentificationState" << it.key() << ", old =" << valueText(it.value())
                       << ", new =" << valueText(afterValue);
            // Stops at the first difference. The map is sorted by key, so the log names the first
            // differing tag in that order, not all of them.
            return Inconsistent;
        }
        // Reached when every tag in `before` has its equal in `after`; as the sizes agree, `after`
        // holds no others.
        return Consistent;
    }

    // Maps of different size are always inconsistent; what follows only collects the reasons for
    // the log. If `before` has seven tags and `after` lacks just "year", `gone` holds "year" and
    // `added` is empty.
    QVariantMap gone;
    QVariantMap added;
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        // A tag that is present but null counts as gone. Tags present on both sides with different
        // values are not listed here.
        if (isAbsent(after.value(it.key()))) gone.insert(it.key(), it.value());
    }
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        if (isAbsent(before.value(it.key()))) added.insert(it.key(), it.value());
    }
    qWarning() << "determineIdentificationState"
               << "Identification of track" << name;
    qWarning() << "determineIdentificationState"
               << " is INCONSISTENT because of";
    if (!added.isEmpty()) {
        qWarning() << "determineIdentificationState"
                   << "++the following new tag(s)";
        for (auto it = added.constBegin(); it != added.constEnd(); ++it)
            qWarning() << "determineIdentificationState" << it.key() << valueText(it.value());
    }
    if (!gone.isEmpty()) {
        qWarning() << "determineIdentificationState"
                   << "--the following gone tag(s)";
        for (auto it = gone.constBegin(); it != gone.constEnd(); ++it)
            qWarning() << "determineIdentificationState" << it.key() << valueText(it.value());
    }
    return Inconsistent;
}

bool Track::calcSha1(QByteArray& out) const {
    const QString filePath = path();
    TRACK_CHECK(QFileInfo::exists(filePath), false);
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "calcSha1"
                   << "can't open file" << filePath << file.errorString();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Reads the file to its end through the device, so it is never held in memory as a whole.
    if (!hash.addData(&file)) {
        qWarning() << "calcSha1"
                   << "can't open file" << filePath << file.errorString();
        return false;
    }
    // All empty files share one hash, which would say nothing about the track, so they are
    // refused.
    if (file.size() == 0) {
        qWarning() << "calcSha1"
                   << "can't calculate file's SHA1 because the file is empty";
        return false;
    }
    // The raw 20-byte digest, not hexadecimal text. The failures above return before `out` is
    // touched.
    out = hash.result();
    if (out.isEmpty()) {
        qWarning() << "calcSha1"
                   << "QCryptographicHash::result() return empty hash";
        return false;
    }
    return true;
}

}  // namespace OVD
