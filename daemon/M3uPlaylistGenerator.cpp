/*
 * Turns a playlist name into a time-stamped .m3u path, writes one track path per line to it and
 * later deletes old playlists. create() opens the file and records its path, device and inode
 * through WrittenPlaylists; addTrack() and close() then work on that open file.
 * deletePlaylistsOlderThanDays() deletes just files that match such a record, so other playlists
 * in the folder stay. One file is open at a time, so close() must come before the next create().
 */
#include "daemon/M3uPlaylistGenerator.h"

#include "Shared/globalsettings.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>

#include <utility>

namespace OVD {

namespace {

constexpr int kMaxNumbered = 30;

// A name becomes part of one file name: it may not reach into other folders.
QString fileNamePart(const QString& name) {
    // An empty name becomes "Playlist", and "Rock/Pop" becomes "Rock-Pop"; left in, the slash
    // would make "Rock" a folder.
    QString part = name.isEmpty() ? QStringLiteral("Playlist") : name;
    part.replace(QLatin1Char('/'), QLatin1Char('-'));
    part.replace(QChar(0), QLatin1Char('-'));
    return part;
}

// Uses lstat, so a symbolic link put in a playlist's place yields its own inode, not its target's,
// and fails the match. On failure the outputs stay untouched.
bool identityOf(const QString& path, dev_t* device, ino_t* inode) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    *device = info.st_dev;
    *inode = info.st_ino;
    return true;
}

}  // namespace

M3uPlaylistGenerator::M3uPlaylistGenerator(WrittenPlaylists written) : m_written(std::move(written)) {}

M3uPlaylistGenerator::~M3uPlaylistGenerator() { close(); }

QString M3uPlaylistGenerator::pathToPlaylistFromPlaylistName(const QString& name) const {
    QString folder = GlobalSettings::value(DJ_LIBRARY_PATH);
    // An empty setting would put playlists at the root of the file system.
    if (folder.isEmpty()) return QString();
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString stem = folder + fileNamePart(name) + QStringLiteral(" created ") +
                         QLocale::system().toString(creationMoment(), QStringLiteral("MMMM d, yyyy 'at' hh.mm.ss"));
    QString path;
    // Tries the plain stem first, then " - 1" up to " - 29", and stops at the first path that does
    // not exist. Two playlists of one name made within the same second thus get different files.
    for (int n = 0; n < kMaxNumbered; ++n) {
        path = stem;
        if (n > 0) path += QStringLiteral(" - ") + QString::number(n);
        path += QStringLiteral(".m3u");
        if (!QFileInfo::exists(path)) break;
    }
    return path;
}

bool M3uPlaylistGenerator::create(const QString& name) {
    if (m_file) {
        qWarning() << "create"
                   << "playlist file is already open";
        return false;
    }
    const QString path = pathToPlaylistFromPlaylistName(name);
    if (path.isEmpty()) {
        qWarning() << "create"
                   << "can't open playlist file:"
                   << "the DJ library path setting is empty";
        return false;
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning() << "create"
                   << "can't open playlist file:" << file->errorString();
        return false;
    }
    // Asks the open handle rather than the path, so the identity recorded is that of the file
    // being written. A failure here only warns: the playlist is still written, but without a
    // record the age clean-up leaves it alone.
    struct stat info {};
    if (::fstat(file->handle(), &info) != 0 ||
        !m_written.record(QFileInfo(path).absoluteFilePath(), info.st_dev, info.st_ino))
        qWarning() << "create"
                   << "can't record playlist file" << path << "as written by the daemon";
    m_file = std::move(file);
    return true;
}

bool M3uPlaylistGenerator::open(const QString&) { return false; }

bool M3uPlaylistGenerator::addTrack(const QString& path) {
    if (!m_file) return false;
    // A short write counts as failure. QFile buffers, so true means the line was accepted, not
    // that it has reached the disk.
    const QByteArray line = path.toLocal8Bit() + '\n';
    return m_file->write(line) == line.size();
}

void M3uPlaylistGenerator::close() {
    if (!m_file) return;
    m_file->close();
    m_file.reset();
}

bool M3uPlaylistGenerator::exist(const QString& name) const {
    const QString path = pathToPlaylistFromPlaylistName(name);
    return !path.isEmpty() && QFileInfo::exists(path);
}

void M3uPlaylistGenerator::remove(const QString& name) const {
    const QString path = pathToPlaylistFromPlaylistName(name);
    if (path.isEmpty() || !QFile::remove(path))
        qWarning() << "remove"
                   << "playlist file" << path << "could not be removed";
}

void M3uPlaylistGenerator::deletePlaylistsOlderThanDays(int days) const {
    // The name serves only to get the folder; no such file is made.
    const QString sample = pathToPlaylistFromPlaylistName(QStringLiteral("Dummy"));
    if (sample.isEmpty()) return;
    QDir folder = QFileInfo(sample).absoluteDir();
    folder.setNameFilters({QStringLiteral("*.m3u")});
    // Without QDir::CaseSensitive the name filter ignores letter case (".M3U" too).
    folder.setFilter(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    folder.setSorting(QDir::Unsorted);

    const QList<WrittenPlaylists::Entry> listed = m_written.load();
    QList<WrittenPlaylists::Entry> kept;
    const QDateTime now = QDateTime::currentDateTime();
    const QFileInfoList entries = folder.entryInfoList();
    for (const QFileInfo& entry : entries) {
        const QString path = entry.absoluteFilePath();
        dev_t device = 0;
        ino_t inode = 0;
        // Only files this daemon wrote, and only while they are still those files.
        if (!identityOf(path, &device, &inode) || !WrittenPlaylists::matches(listed, path, device, inode)) continue;
        // With days = 7, a file made at 10:00 is due from 10:00 seven days later; with 0, each
        // recorded file is due at once.
        if (fileCreationMoment(path).addDays(days) <= now) {
            qWarning() << "deletePlaylistsOlderThanDays"
                       << "Deleting old playlist" << path;
            QFile::remove(path);
        }
    }
    // Entries whose files are gone or were replaced are dropped.
    for (const WrittenPlaylists::Entry& entry : listed) {
        dev_t device = 0;
        ino_t inode = 0;
        if (identityOf(entry.path, &device, &inode) && device == entry.device && inode == entry.inode)
            kept.append(entry);
    }
    // The second pass runs after the deletions, so files just removed fail lstat and drop out,
    // while one that could not be deleted keeps its entry for the next call. Entries are only ever
    // left out, so equal sizes mean an unchanged list and no save.
    if (kept.size() != listed.size()) m_written.save(kept);
}

bool M3uPlaylistGenerator::rename(const QString&) { return true; }

bool M3uPlaylistGenerator::updateTrackFromFile(const QString&) const { return true; }

void M3uPlaylistGenerator::activatePlaylist(const QString&) const {}

QDateTime M3uPlaylistGenerator::fileCreationMoment(const QString& path) const {
    const QFileInfo info(path);
    const QDateTime birth = info.birthTime();
    return birth.isValid() ? birth : info.metadataChangeTime();
}

}  // namespace OVD
