#pragma once

#include <QList>
#include <QtGlobal>

class OVDMessageClient;

// What waits to be written to the peers of one server, all together, kept
// within a bound by disconnecting peers that do not read.
//
// Before bytes are queued for a peer that would take the total past the
// bound, room is made: of the peers that do not read (see
// OVDMessageClient::peerReads) and hold something, the one that holds the
// most is disconnected, again until the bytes fit or no such peer is left.
// A peer that reads is never disconnected for what others hold. So the
// total passes the bound only when all that waits is for peers that read.
//
// Members report every change of what waits for them; everything happens on
// the thread of the server and its connections.
class OutgoingBudget {
public:
    explicit OutgoingBudget(qint64 bound) : m_bound(bound) {}
    OutgoingBudget(const OutgoingBudget&) = delete;
    OutgoingBudget& operator=(const OutgoingBudget&) = delete;

    qint64 bound() const { return m_bound; }
    qint64 total() const { return m_total; }

    void join(OVDMessageClient* member);
    void leave(OVDMessageClient* member);
    // What waits for a member grew (or, negative, shrank) by `bytes`.
    void changed(qint64 bytes) { m_total += bytes; }
    // Makes room for `bytes` more for `writer`; false when the writer was
    // the one disconnected for it.
    bool makeRoom(OVDMessageClient* writer, qint64 bytes);

private:
    qint64 m_bound;
    qint64 m_total = 0;
    QList<OVDMessageClient*> m_members;
};
