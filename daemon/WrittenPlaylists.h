#pragma once

#include <QList>
#include <QString>

#include <sys/types.h>

namespace OVD {

// The M3U files the daemon wrote itself, kept in a small list in the base
// folder (absolute path, device, inode), so removing old playlists never
// touches a user's own files in the same folder. The list is replaced
// atomically on every change.
class WrittenPlaylists {
public:
    struct Entry {
        QString path;  // absolute
        dev_t device = 0;
        ino_t inode = 0;
    };

    // The list in `listFile`; by default "writtenplaylists.json" in the base folder.
    explicit WrittenPlaylists(QString listFile = defaultListFile());

    static QString defaultListFile();

    QList<Entry> load() const;
    bool save(const QList<Entry>& entries) const;

    // Records the file at `path` (replacing an older entry of that path).
    bool record(const QString& path, dev_t device, ino_t inode) const;
    // True when `path` is listed and the file there is still the one recorded.
    static bool matches(const QList<Entry>& entries, const QString& path, dev_t device, ino_t inode);

private:
    QString m_listFile;
};

}  // namespace OVD
