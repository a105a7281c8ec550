// The DJ role's requests and notifications: schedule settings, schedules and playlist writers.
#include "Shared/globalsettings.h"
#include "daemon/AppController.h"

#include <QDebug>

#include <algorithm>
#include <iterator>

namespace OVD {

namespace {

bool dayIsOn(const OVDMessage& message, const char* day) {
    return message.getRootElementAttribute(QString::fromLatin1(day)) == QLatin1String("true");
}

int numberOrDefault(const OVDMessage& message, const char* attribute, const GlobalSettingsItem& setting,
                    const char* complaint) {
    bool ok = false;
    const int value = message.getRootElementAttribute(QString::fromLatin1(attribute)).toInt(&ok, 10);
    if (ok) return value;
    qWarning() << "handleDjSchedule" << complaint;
    return GlobalSettings::valueAsInt(setting, true);
}

}  // namespace

void AppController::handleDjSchedule(const OVDMessage& message) {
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

    if (std::find(std::begin(on), std::end(on), true) == std::end(on)) {
        // With every weekday off there is no next due time.
        qWarning() << "handleDjSchedule"
                   << "Can't get next due time to schedule dj's";
        return;
    }
    // The schedules themselves are rows of the DJ role's schedule store,
    // which this daemon does not carry yet: the settings above are kept and
    // the worker is told, so a DJ worker picks them up when it runs.
    qWarning() << "handleDjSchedule"
               << "no DJ schedule store in this daemon; weekday and playlist settings stored only";
    emit djSchedulerUpdated();
}

void AppController::handleDjRequest(const OVDMessage& message) {
    qWarning() << "handleDjRequest"
               << "no DJ schedule store in this daemon; request dropped" << message.getRootElementName()
               << message.getRootElementAttribute(QStringLiteral("path"));
}

void AppController::onPlaylistGenerated(int djId) {
    qWarning() << "onPlaylistGenerated"
               << "Can't load DjSchedule object with id" << djId;
}

void AppController::onTrackFileUpdated(int, QString) {
    // No playlist writer serves any library type in this daemon yet.
    qWarning() << "onTrackFileUpdated"
               << "can't create playlist generator";
}

}  // namespace OVD
