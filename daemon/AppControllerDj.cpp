// The DJ role's requests and notifications: schedule settings, schedules and playlist writers.
#include "Shared/globalsettings.h"
#include "Shared/ovddatabase.h"
#include "Shared/ovddjschedule.h"
#include "daemon/AppController.h"
#include "daemon/PlaylistGenerator.h"
#include "daemon/V3Dj.h"

#include <QDebug>

#include <memory>

namespace OVD {

namespace {

// Only the exact lower-case text "true" switches a day on; other text, "True" and "1" included,
// counts as off.
bool dayIsOn(const OVDMessage& message, const char* day) {
    return message.getRootElementAttribute(QString::fromLatin1(day)) == QLatin1String("true");
}

// Reads a decimal attribute: "30" gives 30, while an empty text or "abc" logs the complaint and
// takes the value from the setting instead. A bad number therefore never rejects the whole
// request.
int numberOrDefault(const OVDMessage& message, const char* attribute, const GlobalSettingsItem& setting,
                    const char* complaint) {
    bool ok = false;
    const int value = message.getRootElementAttribute(QString::fromLatin1(attribute)).toInt(&ok, 10);
    if (ok) return value;
    qWarning() << "handleDjSchedule" << complaint;
    return GlobalSettings::valueAsInt(setting, true);
}

}  // namespace

// Works in three stages: read every attribute, store the settings, then move all DJs to one common
// due time. Reading comes first, so the fallbacks are taken from the settings before this request
// changes them.
void AppController::handleDjSchedule(const OVDMessage& message) {
    // This list and daySettings run in parallel and must keep the same order. Index 3, for
    // example, reads the "Wednesday" attribute and later writes PLAYLIST_ON_WEDNESDAY.
    static const char* const days[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    static const GlobalSettingsItem* const daySettings[] = {
        &PLAYLIST_ON_SUNDAY,   &PLAYLIST_ON_MONDAY, &PLAYLIST_ON_TUESDAY, &PLAYLIST_ON_WEDNESDAY,
        &PLAYLIST_ON_THURSDAY, &PLAYLIST_ON_FRIDAY, &PLAYLIST_ON_SATURDAY};
    bool on[7];
    for (int i = 0; i < 7; ++i) on[i] = dayIsOn(message, days[i]);

    const int discardAfter = numberOrDefault(message, "DiscardAfter", PLAYLIST_DISCARD_AFTER,
                                             "error converting 'DiscardAfter' attribute, using default");
    const int playlistLength = numberOrDefault(message, "PlaylistLength", PLAYLIST_SIZE,
                                               "error converting 'PlaylistLength' attribute, using default");
    const QString units = message.getRootElementAttribute(QStringLiteral("PlaylistLengthUnits"));
    int playlistType = 0;
    // The unit decides how the length is counted: "tracks" stores type 0 and "minutes" type 1, in
    // any letter case. Thus PlaylistLength "90" with "Minutes" is stored as size 90, type 1, while
    // a unit such as "hours" falls back to the setting.
    if (units.compare(QLatin1String("tracks"), Qt::CaseInsensitive) == 0) {
        playlistType = 0;
    } else if (units.compare(QLatin1String("minutes"), Qt::CaseInsensitive) == 0) {
        playlistType = 1;
    } else {
        qWarning() << "handleDjSchedule"
                   << "unexpected value in 'PlaylistLengthUnits' attribute, using default";
        playlistType = GlobalSettings::valueAsInt(PLAYLIST_TYPE, true);
    }

    GlobalSettings::setValue(PLAYLIST_TYPE, playlistType);
    GlobalSettings::setValue(PLAYLIST_SIZE, playlistLength);
    GlobalSettings::setValue(PLAYLIST_DISCARD_AFTER, discardAfter);
    for (int i = 0; i < 7; ++i) GlobalSettings::setValue(*daySettings[i], on[i]);

    QDateTime due;
    // The search starts from the current moment with midnight as the time of day. If it finds
    // nothing, the new settings stay stored, but the DJs keep their old run times and the worker
    // is not notified.
    if (!DjSchedule::getClosestGlobalRunTimeAfter(QDateTime::currentDateTime(), QTime(0, 0), &due)) {
        qWarning() << "handleDjSchedule"
                   << "Can't get next due time to schedule dj's";
        return;
    }
    QList<DjSchedule*> schedules;
    Database::instance()->loadDjs(schedules);
    // loadDjs() fills the list with objects that this method must delete. A DJ that can't be saved
    // is logged, and the others are still moved.
    for (DjSchedule* schedule : std::as_const(schedules)) {
        schedule->setNextRun(due);
        if (!schedule->save())
            qWarning() << "handleDjSchedule"
                       << "Can't save DjSchedule object";
    }
    qWarning() << "handleDjSchedule" << schedules.size() << "Dj(s) have been re-scheduled to run"
               << due.toString(Qt::TextDate);
    qDeleteAll(schedules);
    // Sent once, after the whole loop, so the worker is told when the new times have been written
    // rather than once for each DJ.
    emit djSchedulerUpdated();
}

// The path of the DJ file identifies the schedule in all four requests. Removal comes first
// because it needs only the schedule, not the DJ's name from V3Dj.
void AppController::handleDjRequest(const OVDMessage& message) {
    const QString name = message.getRootElementName();
    const QString path = message.getRootElementAttribute(QStringLiteral("path"));
    if (name == QLatin1String("DJ_REMOVEPLAYLIST")) {
        // A schedule with id 0 is left alone without a warning, so there is nothing to remove for
        // it.
        DjSchedule schedule(path);
        // Playlists already written stay.
        if (schedule.id() != 0 && !schedule.remove())
            qWarning() << "handleDjRequest"
                       << "can't remove djSchedule object" << schedule.id();
        return;
    }
    const V3Dj dj(path);
    DjSchedule schedule(path);
    if (name == QLatin1String("DJ_MODIFYPLAYLIST")) {
        // The old name has to be taken before setPlaylistName() replaces it, as the written
        // playlist can only be found under that name.
        const QString oldName = schedule.playlistName();
        schedule.setPlaylistName(dj.getName());
        if (!schedule.save()) {
            qWarning() << "handleDjRequest"
                       << "error occured while saving djSchedule object";
            return;
        }
        // Reached only after a successful save, so a failed save leaves the written playlist under
        // its old name too.
        renamePlaylist(oldName, dj.getName());
        return;
    }
    // DJ_CREATEPLAYLIST makes the playlist now; DJ_ADDPLAYLIST on the next switched-on day.
    const bool now = name == QLatin1String("DJ_CREATEPLAYLIST");
    // Serves as both the start of the search and its result. For DJ_CREATEPLAYLIST the search is
    // skipped and the time stays at the present moment, so the request works even when no day is
    // switched on.
    QDateTime nextRun = QDateTime::currentDateTime();
    if (!now && !DjSchedule::getClosestGlobalRunTimeAfter(nextRun, QTime(0, 0), &nextRun)) {
        qWarning() << "handleDjRequest"
                   << "can't determine 'next run' time for dj" << path;
        return;
    }
    schedule.setPlaylistName(dj.getName());
    schedule.setNextRun(nextRun);
    // True for DJ_CREATEPLAYLIST and false for DJ_ADDPLAYLIST, so adding a DJ again clears a force
    // flag set earlier.
    schedule.setForceCreation(now);
    if (!schedule.save())
        qWarning() << "handleDjRequest"
                   << "error occured while saving djSchedule object";
    emit djAdded(schedule.id());
}

// If no playlist opens under the old name, nothing is renamed and no warning is logged. close() is
// called only after a successful open().
void AppController::renamePlaylist(const QString& oldName, const QString& newName) {
    const std::unique_ptr<PlaylistGenerator> writer(PlaylistGenerator::createPlaylistGenerator());
    if (!writer) {
        qWarning() << "handleDjRequest"
                   << "can't create playlist generator";
        return;
    }
    if (writer->open(oldName)) {
        writer->rename(newName);
        writer->close();
    }
}

void AppController::onPlaylistGenerated(int djId) {
    // The signal carries just the id, so the schedule is loaded afresh. A DJ removed in the
    // meantime ends in a warning and no message.
    const DjSchedule schedule(djId);
    if (!schedule.isLoaded()) {
        qWarning() << "onPlaylistGenerated"
                   << "Can't load DjSchedule object with id" << djId;
        return;
    }
    OVDMessage message(QStringLiteral("OVD_PLAYLIST_CREATED"));
    message.setRootElementAttribute(QStringLiteral("Object_Id"), QString::number(djId));
    message.setRootElementAttribute(QStringLiteral("Path"), schedule.pathToDjFile());
    message.setRootElementAttribute(QStringLiteral("LastRun"), schedule.lastRun().toString(Qt::TextDate));
    m_messagingThread.postMessage(message);
}

// The playlist writer finds the track by its file path, so the id goes unnamed. A new writer is
// created for each update and freed on return.
void AppController::onTrackFileUpdated(int, QString filepath) {
    const std::unique_ptr<PlaylistGenerator> writer(PlaylistGenerator::createPlaylistGenerator());
    if (!writer) {
        qWarning() << "onTrackFileUpdated"
                   << "can't create playlist generator";
        return;
    }
    writer->updateTrackFromFile(filepath);
}

}  // namespace OVD
