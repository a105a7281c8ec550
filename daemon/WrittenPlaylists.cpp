/*
 * Keeps a JSON list on disk of files known by path, device and inode, so that a caller can later
 * tell whether the file at a path is the one it recorded. load() turns the list into entries,
 * record() loads, changes and saves it in one call, and matches() works on entries already loaded.
 * The object holds no entries itself: load() and record() go back to the file each time.
 */
#include "daemon/WrittenPlaylists.h"

#include "Shared/ovddir.h"

#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <utility>

namespace OVD {

namespace {

// Far beyond any real list; a larger file is not ours to parse.
constexpr qint64 kMaxListBytes = 16 * 1024 * 1024;

}  // namespace

WrittenPlaylists::WrittenPlaylists(QString listFile) : m_listFile(std::move(listFile)) {}

// An empty base path gives an empty file name, with which load() returns no entries and save()
// returns false.
QString WrittenPlaylists::defaultListFile() {
    const QString base = OVDDir::basePath();
    return base.isEmpty() ? QString() : base + QStringLiteral("/writtenplaylists.json");
}

QList<WrittenPlaylists::Entry> WrittenPlaylists::load() const {
    QList<Entry> entries;
    if (m_listFile.isEmpty()) return entries;
    QFile file(m_listFile);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    // A list of exactly 16,777,216 bytes is still read; a larger one is refused before its content
    // is loaded into memory.
    if (file.size() > kMaxListBytes) {
        qWarning() << "WrittenPlaylists"
                   << "list of written playlists is too large:" << m_listFile;
        return entries;
    }
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    const QJsonArray array = document.array();
    for (const QJsonValue& value : array) {
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.path = object.value(QStringLiteral("path")).toString();
        bool okDevice = false;
        bool okInode = false;
        // toString() gives an empty string for a JSON number, so an entry whose device or inode is
        // not text fails the conversion and is dropped below.
        entry.device = static_cast<dev_t>(object.value(QStringLiteral("device")).toString().toULongLong(&okDevice));
        entry.inode = static_cast<ino_t>(object.value(QStringLiteral("inode")).toString().toULongLong(&okInode));
        if (!entry.path.isEmpty() && okDevice && okInode) entries.append(entry);
    }
    return entries;
}

bool WrittenPlaylists::save(const QList<Entry>& entries) const {
    if (m_listFile.isEmpty()) return false;
    QJsonArray array;
    for (const Entry& entry : entries) {
        QJsonObject object;
        object.insert(QStringLiteral("path"), entry.path);
        // As text: 64-bit numbers do not survive a JSON double.
        object.insert(QStringLiteral("device"), QString::number(static_cast<qulonglong>(entry.device)));
        object.insert(QStringLiteral("inode"), QString::number(static_cast<qulonglong>(entry.inode)));
        array.append(object);
    }
    QSaveFile file(m_listFile);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "WrittenPlaylists"
                   << "can't write list of written playlists:" << file.errorString();
        return false;
    }
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // A failed write() above shows up here too: commit() then returns false and leaves the old
    // list in place.
    if (!file.commit()) {
        qWarning() << "WrittenPlaylists"
                   << "can't write list of written playlists:" << file.errorString();
        return false;
    }
    return true;
}

bool WrittenPlaylists::record(const QString& path, dev_t device, ino_t inode) const {
    QList<Entry> entries = load();
    entries.removeIf([&](const Entry& entry) { return entry.path == path; });
    entries.append(Entry{path, device, inode});
    return save(entries);
}

bool WrittenPlaylists::matches(const QList<Entry>& entries, const QString& path, dev_t device, ino_t inode) {
    // The first entry of the path decides. If it was recorded with device 5 and inode 77 and the
    // file there now has inode 80, the answer is false.
    for (const Entry& entry : entries)
        if (entry.path == path) return entry.device == device && entry.inode == inode;
    return false;
}

}  // namespace OVD
