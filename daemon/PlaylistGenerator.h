#pragma once

#include <QDateTime>
#include <QString>

namespace OVD {

// A writer of named playlists into the user's music library. Used as:
// create() or open(), addTrack() for each track, close(). Whoever gets a
// writer from the factory owns it.
class PlaylistGenerator {
public:
    PlaylistGenerator();
    virtual ~PlaylistGenerator();

    PlaylistGenerator(const PlaylistGenerator&) = delete;
    PlaylistGenerator& operator=(const PlaylistGenerator&) = delete;

    virtual bool create(const QString& name) = 0;
    virtual bool open(const QString& name) = 0;
    virtual bool addTrack(const QString& path) = 0;
    virtual void close() = 0;
    virtual bool exist(const QString& name) const = 0;
    virtual void remove(const QString& name) const = 0;
    virtual void deletePlaylistsOlderThanDays(int days) const = 0;
    virtual bool rename(const QString& newName) = 0;
    virtual bool updateTrackFromFile(const QString& path) const = 0;
    virtual void activatePlaylist(const QString& name) const = 0;
    // Stores the moment when it is valid; an invalid one is ignored.
    virtual void setCreationDataAndTime(const QDateTime& moment);

    // The writer of the library type setting: iTunes (0), M3U files (2);
    // null for type 1 and, logged, for any other type.
    static PlaylistGenerator* createPlaylistGenerator();

protected:
    QDateTime creationMoment() const { return m_creationMoment; }

private:
    QDateTime m_creationMoment;
};

}  // namespace OVD
