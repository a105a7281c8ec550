#pragma once

#include "Shared/abstractdbobject.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

class QSqlQuery;

namespace OVD {

class Tagger;

// One audio file of the labeler or the DJ library: a row of table track,
// joined with its album, artist and library rows.
class Track : public AbstractDBObject {
    Q_OBJECT
public:
    enum State {
        New = 0,           // waiting for identification or the first analysis pass
        Analysed = 1,      // DJ role: waiting for the second pass
        Failed = 2,        // labeler: not identified; DJ: not mixable
        Consistent = 3,    // labeler: identified and agreeing, or written; DJ: mixable
        Inconsistent = 4,  // labeler: identified, differing from the file's tags
        Loading = 5,       // while the track is read from a file
    };

    Track();
    ~Track() override;

    int id() const { return m_id; }
    int objectId() const override { return m_id; }

    bool isOwnedByLabeler() const { return m_ownedByLabeler; }
    bool isOwnedByDj() const { return m_ownedByDj; }
    void setOwnedByLabeler(bool b);
    void setOwnedByDj(bool b);

    QString path() const;
    QString title() const;
    QString genre() const;
    QString comment() const;
    QString album() const;
    QString artist() const;
    int albumId() const;
    int trackNumber() const;
    int year() const;
    int playCount() const;
    int state() const;
    bool mixable() const;
    QDateTime lastPlayDate() const;
    int orxStatus() const;

    void setPath(const QString& path);
    void setTitle(const QString& title);
    void setGenre(const QString& genre);
    void setComment(const QString& comment);
    void setTrackNumber(int number);
    void setYear(int year);
    void setPlayCount(int count);
    void setLastPlayDate(const QDateTime& date);
    void setMixable(bool mixable);
    void setState(State state);
    void setOrxStatus(int status);
    void setAlbumId(int albumId);
    void setAlbumAndArtist(const QString& album, const QString& artist);

    bool loadFromFile(const QString& path);
    bool loadFromDatabase(int id);

    // Writes the values that differ from the tagger's into it; returns how
    // many fields it set. The file is not saved here.
    int updateTagsInFile(Tagger* tagger);
    // Writes the differing values into the file and saves it.
    bool updateMediaFile();

    void unloadToDictionary(QVariantMap& dictionary) const;
    static State determineIdentificationState(const QString& name, const QVariantMap& before, const QVariantMap& after);
    bool calcSha1(QByteArray& out) const;

    // The substitute texts for a missing album and artist.
    static QString unknownAlbum();
    static QString unknownArtist();

signals:
    void newTrackAdded(int trackId);
    void trackRemoved(int trackId);
    void trackModified(int trackId);
    void trackFileUpdated(int trackId, QString filePath);

protected:
    bool loadFromDb() override;
    bool commitToDb() override;
    bool insertToDb() override;
    bool removeFromDb() override;

private:
    bool orxStatusIsValid() const;
    bool storeChecked(const QString& key, const QVariant& value);
    void bindRowValues(QSqlQuery& query, int albumId) const;
    void emitWhenCommitted(void (Track::*signal)(int), int id);
    // The id of the album with these texts. A look-up is remembered and used
    // again while no album row has come or gone since, so a track whose
    // album was just set is not looked up a second time when it is saved.
    int albumIdFor(const QString& album, const QString& artist);

    int m_id = 0;
    bool m_ownedByLabeler = false;
    bool m_ownedByDj = false;
    // The album that the stored row refers to, so that the album a track
    // leaves is checked for orphans even after its album changed in memory.
    int m_rowAlbumId = 0;
    QString m_lookedUpAlbum;
    QString m_lookedUpArtist;
    int m_lookedUpAlbumId = 0;
    quint64 m_lookedUpGeneration = 0;  // 0: nothing looked up
};

}  // namespace OVD
