#pragma once

#include "Shared/abstractdbobject.h"

#include <QDateTime>
#include <QString>
#include <QTime>

namespace OVD {

// One DJ schedule: a row of table djSchedule that ties a DJ definition file
// to the playlist generated from it and to the times of its generation.
// The weekly rule picks the next due day among the weekdays switched on in
// the settings.
class DjSchedule : public AbstractDBObject {
    Q_OBJECT
public:
    // Loads the row with `id` at once; isLoaded() tells whether that worked.
    explicit DjSchedule(int id);
    // The stored schedule of `pathToDjFile`, or a new one holding only the path.
    explicit DjSchedule(const QString& pathToDjFile);

    int id() const { return m_id; }
    int objectId() const override { return m_id; }

    QString pathToDjFile() const;
    QString playlistName() const;
    bool forceCreation() const;
    QDateTime lastRun() const;
    QDateTime nextRun() const;

    void setPathToDjFile(const QString& path);
    void setPlaylistName(const QString& name);
    void setForceCreation(bool force);
    void setLastRun(const QDateTime& when);
    void setNextRun(const QDateTime& when);

    // The id of the schedule of `path`; 0 when none (or the query failed).
    static int idFromDjFilePath(const QString& path);
    // The first moment strictly after `after`, at `timeOfDay` local time, on
    // a weekday switched on in the settings; false when every day is off or
    // `after` is not valid.
    static bool getClosestGlobalRunTimeAfter(const QDateTime& after, const QTime& timeOfDay, QDateTime* result);
    // The earliest schedule due at `now`, already advanced to its next run
    // and saved; its old next run goes to `due`. Null when none is due. The
    // caller owns the object.
    static DjSchedule* nextScheduledDj(const QDateTime& now, QDateTime* due = nullptr);

protected:
    bool loadFromDb() override;
    bool commitToDb() override;
    bool insertToDb() override;
    bool removeFromDb() override;

private:
    int m_id = 0;
};

}  // namespace OVD
