/*
 * Chooses the folder for this user's socket files and identifies the process behind a connected
 * socket. socketPath() builds on runtimeDirectory(), which accepts a folder only after
 * isPrivateFolder() has checked it. peerIsSameUser() reduces the result of peerOf() to a yes or
 * no. Failures come back as empty or missing values, with a reason where the caller passed an
 * error string.
 */
#include "Shared/UserSockets.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace UserSockets {

namespace {

void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// True when `path` is a real folder (not a link) of this user with no access
// for group or others.
bool isPrivateFolder(const QByteArray& path, QString* error) {
    // lstat() looks at a link itself, so a link to a folder fails the folder test below.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        setError(error, QStringLiteral("cannot inspect %1: %2")
                            .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        setError(error, QStringLiteral("%1 is not a folder").arg(QFile::decodeName(path)));
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        setError(error, QStringLiteral("%1 belongs to another user").arg(QFile::decodeName(path)));
        return false;
    }
    // The mask picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and is
    // refused.
    if ((st.st_mode & 077) != 0) {
        setError(error, QStringLiteral("%1 is open to other users").arg(QFile::decodeName(path)));
        return false;
    }
    return true;
}

}  // namespace

QString runtimeDirectory(QString* error) {
    // An unset, relative or unsuitable value is passed over without a reason, because the folder
    // below takes its place.
    const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && xdg.startsWith('/') && isPrivateFolder(xdg, nullptr))
        return QDir::cleanPath(QFile::decodeName(xdg));

    const QString folder = QDir::tempPath() + QStringLiteral("/tagwright-%1").arg(::geteuid());
    const QByteArray native = QFile::encodeName(folder);
    // An existing entry is no error yet: someone else may have made it, so the check below decides
    // about old and new folders alike.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        setError(error, QStringLiteral("cannot make %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return QString();
    }
    if (!isPrivateFolder(native, error)) return QString();
    return folder;
}

QString socketPath(const QString& name, QString* error) {
    if (name.isEmpty()) {
        setError(error, QStringLiteral("empty socket name"));
        return QString();
    }
    // A path is returned as it is, and no runtime folder is made or checked for it.
    if (name.contains(QLatin1Char('/'))) return name;
    const QString folder = runtimeDirectory(error);
    if (folder.isEmpty()) return QString();
    return folder + QLatin1Char('/') + name;
}

std::optional<Peer> peerOf(qintptr descriptor) {
    // The kernel fills this in; a failed call or a result of another length counts as an unknown
    // peer.
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (descriptor < 0 ||
        ::getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        length != sizeof credentials)
        return std::nullopt;
    return Peer{credentials.uid, credentials.pid, credentials.uid == ::geteuid()};
}

bool peerIsSameUser(qintptr descriptor, uint* peerUid) {
    const std::optional<Peer> peer = peerOf(descriptor);
    // The id is also reported for a peer of another user, and stays untouched when the peer is
    // unknown.
    if (peer && peerUid) *peerUid = peer->uid;
    return peer && peer->sameUser;
}

}  // namespace UserSockets
