#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

namespace OVD {

class DjSchedule;
class StatementCache;
class Track;

// The process-wide database object: the SQLite file of the daemon with its
// seven tables (tracks, albums, artists, the two library memberships, DJ
// schedules and settings), its schema check, creation and upgrades, and the
// library queries. Each thread reaches the file through a connection of its
// own (threadConnection()); the transaction mutex serialises every use.
class Database : public QObject {
    Q_OBJECT
public:
    static Database* instance();
    static void deleteInstance();

    // The connection of the calling thread: Qt's default connection in the
    // thread that opened the database, a connection of its own to the same
    // file in every other thread.
    static QSqlDatabase threadConnection();
    // Closes the calling thread's own connection, when it has one. A worker
    // thread calls this before it ends: what a thread leaves for its exit
    // may run while the process is already ending, after Qt's SQL registry
    // is gone.
    static void releaseThreadConnection();
    // The statements the calling thread keeps prepared (see PreparedQuery).
    static StatementCache& threadStatements();
    // Changes whenever the database is opened or closed: connections and
    // statements of an older generation are not used any more.
    static quint64 connectionGeneration();

    // Changes whenever an album row may have come or gone (made, removed, or
    // a transaction rolled back), so an album id looked up earlier can be
    // reused as long as it stays the same.
    static quint64 albumGeneration();
    static void noteAlbumsChanged();

    // Opens (and creates, checks or upgrades) the database file; an empty
    // path opens the labeler role's file in the daemon's base folder.
    bool open(const QString& path = QString());

    bool checkSchema() const;
    void deleteSchema();
    bool createSchema();
    bool doesTableExist(const QString& name) const;
    int actualSchemaVersion();
    int requiredSchemaVersion() const { return 6; }
    bool upgradeSchemaToVersion(int target);

    // Track objects; the caller owns what it gets.
    Track* createTrackObject();
    Track* loadTrackFromFile(const QString& path);
    Track* loadTrackFromDB(int trackId);
    int trackIdFromPath(const QString& path);
    Track* loadTrackWithStateOwnedByLabeler(int state);
    Track* loadTrackWithStateOwnedByDj(int state);
    // Appends up to `count` loaded tracks (-1: all of them) to the list.
    void loadListOfTracksWithStateOwnedByLabeler(int state, int count, QList<Track*>& list);
    void loadListOfTracksWithStateOwnedByDj(int state, int count, QList<Track*>& list);

    // Artists and albums.
    int artistIdFromName(const QString& name);
    int createArtist(const QString& name);
    int albumIdFromNameAndArtist(const QString& album, const QString& artist);
    int createAlbum(const QString& album, const QString& artist, int* artistIdOut = nullptr);
    bool albumNameAndArtistFromId(int albumId, QString& album, QString& artist, int* artistIdOut = nullptr);
    bool checkOrphanedAlbumWithId(int albumId);
    bool removeAlbum(int albumId);

    // Appends every stored DJ schedule, loaded; the caller owns them.
    void loadDjs(QList<DjSchedule*>& list);

    bool cleanLabelerLibrary();
    bool cleanDjLibrary();

    // The CREATE statements by table name (filled by open()).
    static const QMap<QString, QString>& tables() { return s_tables; }

signals:
    void newTrackAdded(int trackId);
    void trackRemoved(int trackId);
    void trackModified(int trackId);
    void trackFileUpdated(int trackId, QString filePath);
    void newAlbumAdded(int albumId);
    void albumRemoved(int albumId);
    void albumModified(int albumId);
    void newArtistAdded(int artistId);
    void artistModified(int artistId);
    void artistRemoved(int artistId);

private:
    Database();
    ~Database() override;

    Track* loadTrackWithState(const char* sql, int state);
    void loadListOfTracksWithState(const char* sql, int state, int count, QList<Track*>& list);
    bool runSteps(const char* operation, const QList<QPair<QString, QString>>& steps);
    bool ensureIndexes();

    QSqlDatabase m_db;

    static Database* m_instance;
    static QMap<QString, QString> s_tables;
};

}  // namespace OVD
