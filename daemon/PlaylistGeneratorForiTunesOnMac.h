#pragma once

#include "daemon/PlaylistGenerator.h"

#include <QStringList>

namespace OVD {

class GlobalSettingsItem;

// The program that runs the writer's AppleScript lines ("osascript" on the PATH by default).
extern const GlobalSettingsItem OSASCRIPT_PROGRAM;

// Keeps the daemon's playlists as user playlists inside the folder playlist
// "Ravost Nuvomix" of iTunes, through short AppleScript programs given to
// osascript as "-e" line pairs (no shell).
class PlaylistGeneratorForiTunesOnMac : public PlaylistGenerator {
public:
    bool create(const QString& name) override;
    bool open(const QString& name) override;
    bool addTrack(const QString& path) override;
    void close() override;
    bool exist(const QString& name) const override;
    void remove(const QString& name) const override;
    void deletePlaylistsOlderThanDays(int days) const override;
    bool rename(const QString& newName) override;
    bool updateTrackFromFile(const QString& path) const override;
    void activatePlaylist(const QString& name) const override;

    // "set <variable> to <literal>": the value as an AppleScript string
    // literal, with backslashes, double quotes and line breaks escaped, so
    // no value can end the literal or the line.
    static QString valueLine(const QString& variable, const QString& value);

private:
    QString m_currentName;
};

}  // namespace OVD
