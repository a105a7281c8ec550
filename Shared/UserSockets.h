#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// Where this user's local sockets live and who may talk to them.
//
// A plain socket name (no "/") lies in the user's runtime folder:
// $XDG_RUNTIME_DIR when it is a folder of this user that nobody else may
// enter, otherwise the folder "tagwright-<uid>" in the temporary folder,
// made with mode 0700 when missing and refused when it is a link, belongs to
// another user or is open to others. A name with a "/" is taken as a path.
namespace UserSockets {

// The runtime folder, made when missing; empty (with the reason in `error`)
// when no safe folder is available.
QString runtimeDirectory(QString* error = nullptr);

// The full path for a socket or lock name; empty when no safe folder exists.
QString socketPath(const QString& name, QString* error = nullptr);

// Who is at the other end of a connected local socket, as the kernel
// recorded it when the peer connected.
struct Peer {
    uint uid = 0;
    qint64 pid = 0;
    bool sameUser = false;  // uid is this process's effective user
};

// The peer of the connected local socket `descriptor`; none when unknown.
std::optional<Peer> peerOf(qintptr descriptor);

// True when the peer of the connected local socket `descriptor` runs as this
// process's effective user. `peerUid` receives the peer's user id when known.
bool peerIsSameUser(qintptr descriptor, uint* peerUid = nullptr);

}  // namespace UserSockets
