/*
 * Tracks the members that share one bound and drops non-reading ones until a new write fits.
 */
#include "Shared/OutgoingBudget.h"

#include "Shared/OVDMessageClient.h"

void OutgoingBudget::join(OVDMessageClient* member) {
    if (!m_members.contains(member)) m_members.append(member);
}

void OutgoingBudget::leave(OVDMessageClient* member) { m_members.removeOne(member); }

bool OutgoingBudget::makeRoom(OVDMessageClient* writer, qint64 bytes) {
    // Keeps a member from being picked twice, so the loop ends even while its bytes are still
    // counted.
    QList<OVDMessageClient*> dropped;
    while (m_total + bytes > m_bound) {
        OVDMessageClient* largest = nullptr;
        qint64 most = 0;
        for (OVDMessageClient* member : std::as_const(m_members)) {
            // A non-reading writer holding 3 and adding 4 counts as 7 and goes before one holding
            // 6.
            const qint64 holds = member->pendingOutgoingBytes() + (member == writer ? bytes : 0);
            if (holds > most && !dropped.contains(member) && !member->peerReads()) {
                largest = member;
                most = holds;
            }
        }
        if (!largest) return true;
        dropped.append(largest);
        largest->dropSlowPeer();
        if (largest == writer) return false;
    }
    return true;
}
