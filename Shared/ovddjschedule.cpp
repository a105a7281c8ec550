/*
 * Stores DJ schedules in table djSchedule and works out when each is due next. A DjSchedule keeps
 * its fields as named values in the inherited store; loadFromDb() fills them from the row, while
 * insertToDb(), commitToDb() and removeFromDb() change the table inside a Transaction. Reads hold
 * Transaction::m_mutex instead. nextScheduledDj() joins the parts: it finds the earliest due row,
 * loads it, moves its next run on with getClosestGlobalRunTimeAfter() and saves it.
 * Database::loadDjs() builds an object for each stored row that loads.
 */
#include "Shared/ovddjschedule.h"

#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovdpreparedquery.h"
#include "Shared/ovdtransaction.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlError>
#include <QSqlQuery>

#include <memory>

namespace OVD {

namespace {

const QString kPathToDjFile = QStringLiteral("pathToDjFile");
const QString kPathToPlaylistFile = QStringLiteral("pathToPlaylistFile");
const QString kForceCreation = QStringLiteral("forceCreation");
const QString kLastRun = QStringLiteral("lastRun");
const QString kNextRun = QStringLiteral("nextRun");

// Stored as ISO 8601 text in local time, NULL when unset.
QVariant storedDateTime(const QDateTime& when) {
    // The fixed-width form sorts as text in time order, which the nextRun comparison in
    // nextScheduledDj() relies on. Milliseconds are dropped.
    return when.isValid() ? QVariant(when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")))
                          : QVariant(QMetaType::fromType<QString>());
}

QDateTime readDateTime(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return QDateTime();
    // Accepts a ready date-time as well as the text that storedDateTime() writes; text that is not
    // ISO 8601 gives an invalid date-time.
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime();
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

// `weekday` counts as QDate::dayOfWeek() does, from 1 for Monday to 7 for Sunday, so the table
// must stay in that order: 3 reads entry 2, Wednesday. Any other number reads outside the table.
bool weekdayIsOn(int weekday) {
    static const GlobalSettingsItem* const days[] = {
        &PLAYLIST_ON_MONDAY, &PLAYLIST_ON_TUESDAY,  &PLAYLIST_ON_WEDNESDAY, &PLAYLIST_ON_THURSDAY,
        &PLAYLIST_ON_FRIDAY, &PLAYLIST_ON_SATURDAY, &PLAYLIST_ON_SUNDAY};
    return GlobalSettings::valueAsBool(*days[weekday - 1]);
}

}  // namespace

DjSchedule::DjSchedule(int id) : m_id(id) { load(); }

// A path without a row leaves m_id at 0, which marks the object as not stored yet.
DjSchedule::DjSchedule(const QString& pathToDjFile) {
    const int id = idFromDjFilePath(pathToDjFile);
    if (id != 0) {
        m_id = id;
        load();
        return;
    }
    setPathToDjFile(pathToDjFile);
}

QString DjSchedule::pathToDjFile() const { return value(kPathToDjFile).toString(); }
// The playlist name lives under the key and column pathToPlaylistFile.
QString DjSchedule::playlistName() const { return value(kPathToPlaylistFile).toString(); }
bool DjSchedule::forceCreation() const { return value(kForceCreation).toInt() != 0; }
QDateTime DjSchedule::lastRun() const { return readDateTime(value(kLastRun)); }
QDateTime DjSchedule::nextRun() const { return readDateTime(value(kNextRun)); }

void DjSchedule::setPathToDjFile(const QString& path) { setValue(kPathToDjFile, path); }
void DjSchedule::setPlaylistName(const QString& name) { setValue(kPathToPlaylistFile, name); }
void DjSchedule::setForceCreation(bool force) { setValue(kForceCreation, force ? 1 : 0); }
void DjSchedule::setLastRun(const QDateTime& when) { setValue(kLastRun, storedDateTime(when)); }
void DjSchedule::setNextRun(const QDateTime& when) { setValue(kNextRun, storedDateTime(when)); }

bool DjSchedule::loadFromDb() {
    // Id 0 stands for "no row", so there is nothing to query.
    if (m_id == 0) return false;
    QMutexLocker lock(&Transaction::m_mutex);
    PreparedQuery query(
        "SELECT id, pathToDjFile, pathToPlaylistFile, forceCreation, lastRun, nextRun "
        "FROM djSchedule WHERE id=:recordId");
    query->bindValue(QStringLiteral(":recordId"), m_id);
    if (!query->exec()) {
        qDebug() << "loadFromDb"
                 << "query.exec() failed:" << query->lastError().text();
        return false;
    }
    if (!query->next()) return false;
    // Columns are read by position and must follow the order of the SELECT list; position 0 is the
    // id, which the object already holds.
    setValue(kPathToDjFile, query->value(1));
    setValue(kPathToPlaylistFile, query->value(2));
    setValue(kForceCreation, query->value(3));
    setValue(kLastRun, query->value(4));
    setValue(kNextRun, query->value(5));
    return true;
}

bool DjSchedule::insertToDb() {
    // The transaction is declared before the query, so the query is destroyed first and its
    // statement is back in the cache before the transaction object goes.
    Transaction transaction;
    PreparedQuery query(
        "INSERT INTO djSchedule (id, pathToDjFile, pathToPlaylistFile, forceCreation, lastRun, nextRun) "
        "VALUES (NULL, :pathToDjFile, :pathToPlaylistFile, :forceCreation, :lastRun, :nextRun)");
    query->bindValue(QStringLiteral(":pathToDjFile"), pathToDjFile());
    query->bindValue(QStringLiteral(":pathToPlaylistFile"), playlistName());
    query->bindValue(QStringLiteral(":forceCreation"), forceCreation() ? 1 : 0);
    query->bindValue(QStringLiteral(":lastRun"), storedDateTime(lastRun()));
    query->bindValue(QStringLiteral(":nextRun"), storedDateTime(nextRun()));
    if (!query->exec()) {
        transaction.rollback();
        qWarning() << "insertToDb"
                   << "can't insert into djSchedule table:" << query->lastError().text();
        return false;
    }
    bool ok = false;
    const int id = query->lastInsertId().toInt(&ok);
    if (!transaction.commit()) return false;
    // The id is taken over only after the commit, so an insert that was not stored leaves the
    // object without one.
    m_id = ok ? id : 0;
    return true;
}

bool DjSchedule::commitToDb() {
    Transaction transaction;
    PreparedQuery query(
        "UPDATE djSchedule SET pathToDjFile=:pathToDjFile, "
        "pathToPlaylistFile=:pathToPlaylistFile, lastRun=:lastRun, nextRun=:nextRun, "
        "forceCreation=:forceCreation WHERE id=:recordId");
    query->bindValue(QStringLiteral(":pathToDjFile"), pathToDjFile());
    query->bindValue(QStringLiteral(":pathToPlaylistFile"), playlistName());
    query->bindValue(QStringLiteral(":lastRun"), storedDateTime(lastRun()));
    query->bindValue(QStringLiteral(":nextRun"), storedDateTime(nextRun()));
    query->bindValue(QStringLiteral(":forceCreation"), forceCreation() ? 1 : 0);
    // The row is found by m_id alone, so even the DJ file path can be changed by an update.
    query->bindValue(QStringLiteral(":recordId"), m_id);
    if (!query->exec()) {
        transaction.rollback();
        qWarning() << "commitToDb"
                   << "can't update djSchedule table:" << query->lastError().text();
        return false;
    }
    return transaction.commit();
}

bool DjSchedule::removeFromDb() {
    Transaction transaction;
    PreparedQuery query("DELETE FROM djSchedule WHERE id=:recordId");
    query->bindValue(QStringLiteral(":recordId"), m_id);
    if (!query->exec()) {
        transaction.rollback();
        qWarning() << "removeFromDb"
                   << "failed removing record" << m_id << "from djSchedule table:" << query->lastError().text();
        return false;
    }
    return transaction.commit();
}

int DjSchedule::idFromDjFilePath(const QString& path) {
    QMutexLocker lock(&Transaction::m_mutex);
    PreparedQuery query("SELECT id FROM djSchedule WHERE pathToDjFile=:djFilePath");
    query->bindValue(QStringLiteral(":djFilePath"), path);
    // A failed query and a path without a row both give 0, so the caller cannot tell them apart.
    if (!query->exec() || !query->next()) return 0;
    bool ok = false;
    const int id = query->value(0).toInt(&ok);
    return ok ? id : 0;
}

bool DjSchedule::getClosestGlobalRunTimeAfter(const QDateTime& after, const QTime& timeOfDay, QDateTime* result) {
    if (!after.isValid()) {
        qWarning() << "getClosestGlobalRunTimeAfter"
                   << "Wrong the after time is specified";
        return false;
    }
    QDate day = after.date();
    // Eight days are tried because the start day may come round again. With only Wednesday on,
    // time 00:00 and `after` on Wednesday 00:00, today's candidate is not later than `after`, and
    // the eighth try, the next Wednesday, is the answer.
    for (int tries = 0; tries < 8; ++tries, day = day.addDays(1)) {
        QDateTime candidate(day, timeOfDay);
        // A time that a clock change skips that night counts from the start
        // of the day, so the day is not lost.
        if (!candidate.isValid()) candidate = day.startOfDay().addMSecs(timeOfDay.msecsSinceStartOfDay());
        // The comparison is strict, so passing an old run time cannot return that same time again.
        if (weekdayIsOn(day.dayOfWeek()) && candidate > after) {
            if (result) *result = candidate;
            return true;
        }
    }
    return false;
}

DjSchedule* DjSchedule::nextScheduledDj(const QDateTime& now, QDateTime* due) {
    // The id is fetched in its own block so that the mutex is released and the statement reset
    // before the object is built: loadFromDb() takes the same mutex.
    int id = 0;
    {
        QMutexLocker lock(&Transaction::m_mutex);
        // Times compare as ISO text. A row whose nextRun is NULL never matches, so a schedule
        // without a next run is not due.
        PreparedQuery query("SELECT id FROM djSchedule WHERE nextRun<=:currentDateTime ORDER BY nextRun");
        query->bindValue(QStringLiteral(":currentDateTime"), storedDateTime(now));
        if (!query->exec()) {
            qWarning() << "nextScheduledDj"
                       << "error finding scheduled dj:" << query->lastError().text();
            return nullptr;
        }
        if (!query->next()) return nullptr;
        bool ok = false;
        id = query->value(0).toInt(&ok);
        if (!ok || id == 0) return nullptr;
    }
    auto schedule = std::make_unique<DjSchedule>(id);
    if (!schedule->isLoaded()) {
        qWarning() << "nextScheduledDj"
                   << "error loading dj with id" << id;
        return nullptr;
    }
    // The next run is counted from the old one, not from `now`. With every weekday on, an old run
    // of Monday 08:00 moves to Tuesday 00:00; if `now` is already Thursday, the saved row is still
    // due and is found again by a later call.
    const QDateTime oldNextRun = schedule->nextRun();
    QDateTime newNextRun;
    // This fails when every weekday is off; the row then keeps its old next run and no schedule is
    // handed out.
    if (!getClosestGlobalRunTimeAfter(oldNextRun, QTime(0, 0), &newNextRun)) {
        qWarning() << "nextScheduledDj"
                   << "can't calculate next run time of the dj" << id;
        return nullptr;
    }
    if (due) *due = oldNextRun;
    schedule->setNextRun(newNextRun);
    schedule->save();
    qWarning() << "nextScheduledDj"
               << "Dj" << id << "has been scheduled on" << newNextRun;
    return schedule.release();
}

void Database::loadDjs(QList<DjSchedule*>& list) {
    // Ids are collected first and the objects built after the lock is gone, since loading each one
    // locks the mutex again.
    QList<int> ids;
    {
        QMutexLocker lock(&Transaction::m_mutex);
        PreparedQuery query("SELECT id from djschedule");
        if (!query->exec()) {
            qWarning() << "loadDjs"
                       << "Can't run query:" << query->lastError().text();
            return;
        }
        while (query->next()) {
            bool ok = false;
            const int id = query->value(0).toInt(&ok);
            if (ok && id != 0) ids.append(id);
        }
    }
    for (int id : ids) {
        auto schedule = std::make_unique<DjSchedule>(id);
        if (!schedule->isLoaded()) {
            qWarning() << "loadDjs"
                       << "Failed loading DjSchedule object with id" << id;
            // One row that fails to load is skipped and does not stop the rest.
            continue;
        }
        // The list receives bare pointers, so whoever holds the list owns the objects.
        list.append(schedule.release());
    }
}

}  // namespace OVD
