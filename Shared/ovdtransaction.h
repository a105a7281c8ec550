#pragma once

#include <QRecursiveMutex>

#include <functional>

class QSqlDatabase;

namespace OVD {

// A scoped, nestable SQL transaction on the database of the calling thread.
//
// The static recursive mutex is held by one thread from the start of its
// outermost transaction to its end, so it serialises every database writer
// of the process; read-only queries outside a transaction take it while they
// run. Only the outermost level begins and ends the SQL transaction; a
// rollback requested at any level makes the outermost level roll back, so an
// operation that failed inside another never leaves half of its work behind.
//
// Notifications about changed rows are handed to whenCommitted(): they run
// once the outermost level has committed, and are dropped when it rolls back
// or its commit fails.
class Transaction {
public:
    Transaction();
    // Ends the level if commit() did not end it already.
    ~Transaction();

    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Requests that the whole transaction, from its outermost level, roll
    // back when it ends.
    void rollback();
    bool isRollbackRequested() const { return m_rollbackRequested; }

    // Ends this level now. The outermost level commits (or rolls back when
    // any level asked for it) and returns whether the work is stored; an
    // inner level returns false only when its own rollback was requested.
    bool commit();

    // Runs `notification` after the outermost transaction of the calling
    // thread has committed; at once when no transaction is open in it.
    static void whenCommitted(std::function<void()> notification);

    // True when the calling thread holds an open transaction.
    static bool isOpenInCurrentThread();

    static QRecursiveMutex m_mutex;
    static int m_nestCount;

private:
    bool end();

    bool m_rollbackRequested = false;
    bool m_ended = false;
};

}  // namespace OVD
