#include "Shared/ovdtransaction.h"

#include "Shared/ovddatabase.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

#include <atomic>
#include <utility>
#include <vector>

namespace OVD {

QRecursiveMutex Transaction::m_mutex;
int Transaction::m_nestCount = 0;

namespace {

// Touched only by the thread that holds Transaction::m_mutex.
std::vector<std::function<void()>> pendingNotifications;
bool beginFailed = false;
// A rollback requested at any level undoes the whole outermost transaction.
bool rollbackRequestedAtSomeLevel = false;
std::atomic<Qt::HANDLE> owningThread{nullptr};

}  // namespace

Transaction::Transaction() {
    m_mutex.lock();
    if (m_nestCount++ == 0) {
        owningThread.store(QThread::currentThreadId());
        pendingNotifications.clear();
        rollbackRequestedAtSomeLevel = false;
        QSqlDatabase db = Database::threadConnection();
        if (!db.isOpen()) db.open();
        beginFailed = !db.transaction();
        if (beginFailed)
            qWarning() << "Transaction"
                       << "can't begin transaction:" << db.lastError().text();
    }
}

Transaction::~Transaction() {
    if (!m_ended) end();
}

void Transaction::rollback() {
    m_rollbackRequested = true;
    if (!m_ended) rollbackRequestedAtSomeLevel = true;
}

bool Transaction::commit() {
    if (m_ended) return false;
    return end();
}

bool Transaction::end() {
    m_ended = true;
    if (--m_nestCount > 0) {
        m_mutex.unlock();
        return !m_rollbackRequested;
    }

    bool stored = false;
    QSqlDatabase db = Database::threadConnection();
    if (beginFailed) {
        stored = false;
    } else if (m_rollbackRequested || rollbackRequestedAtSomeLevel) {
        db.rollback();
    } else if (db.commit()) {
        stored = true;
    } else {
        // SQLite keeps a transaction open when its commit fails (a deferred
        // constraint, for example): end it so the next writer starts clean.
        qWarning() << "Transaction"
                   << "commit failed:" << db.lastError().text();
        db.rollback();
    }
    // Rows made inside a transaction that did not commit are gone again.
    if (!stored) Database::noteAlbumsChanged();
    std::vector<std::function<void()>> notifications;
    notifications.swap(pendingNotifications);
    beginFailed = false;
    rollbackRequestedAtSomeLevel = false;
    owningThread.store(nullptr);
    m_mutex.unlock();

    if (stored) {
        for (auto& notify : notifications) notify();
    }
    return stored;
}

void Transaction::whenCommitted(std::function<void()> notification) {
    if (isOpenInCurrentThread()) {
        pendingNotifications.push_back(std::move(notification));
        return;
    }
    notification();
}

bool Transaction::isOpenInCurrentThread() { return owningThread.load() == QThread::currentThreadId(); }

}  // namespace OVD
