#pragma once

#include "daemon/PlaylistGenerator.h"
#include "daemon/WrittenPlaylists.h"

#include <QFile>

#include <memory>

namespace OVD {

// Writes each playlist as a new M3U file (one path per line) in the folder
// of the DJ library path setting, and removes the files it wrote once they
// are old.
class M3uPlaylistGenerator : public PlaylistGenerator {
public:
    // `written` keeps the list of files this writer made (the base folder's by default).
    explicit M3uPlaylistGenerator(WrittenPlaylists written = WrittenPlaylists());
    ~M3uPlaylistGenerator() override;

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

    // The path create(name) would write now; empty while the folder setting is empty.
    QString pathToPlaylistFromPlaylistName(const QString& name) const;

protected:
    // When the file was made: its birth time, or its last status change
    // where the file system keeps no birth time.
    virtual QDateTime fileCreationMoment(const QString& path) const;

private:
    WrittenPlaylists m_written;
    std::unique_ptr<QFile> m_file;
};

}  // namespace OVD
