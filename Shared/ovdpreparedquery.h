#pragma once

#include <QSqlQuery>
#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

class QSqlDatabase;

namespace OVD {

// The statements one thread has prepared on its connection, kept for reuse:
// SQLite compiles a statement once instead of on every use, and Qt rewrites
// its named placeholders once. Owned by the thread's connection slot, which
// empties it before that connection closes.
class StatementCache {
public:
    StatementCache() = default;
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache() { clear(); }

    // A kept query with `sql` for the thread's connection of `generation`;
    // null when there is none (prepare one with prepare()).
    std::unique_ptr<QSqlQuery> take(quint64 generation, const char* sql);
    // A new query with `sql` prepared on `db`; `prepared` tells whether
    // preparing succeeded (a failed one is not kept).
    static std::unique_ptr<QSqlQuery> prepare(const QSqlDatabase& db, const char* sql, bool* prepared);
    void give(const char* sql, std::unique_ptr<QSqlQuery> query);
    void clear();

private:
    quint64 m_generation = 0;
    std::unordered_map<const char*, std::vector<std::unique_ptr<QSqlQuery>>> m_free;
};

// One use of a statement on the calling thread's connection. The SQL text
// must be a string literal (it is the cache's key). The statement is reset
// when the object goes, so it never holds a lock or a read snapshot past its
// use; values are bound anew on every use.
class PreparedQuery {
public:
    explicit PreparedQuery(const char* sql);
    ~PreparedQuery();
    PreparedQuery(const PreparedQuery&) = delete;
    PreparedQuery& operator=(const PreparedQuery&) = delete;

    QSqlQuery& operator*() { return *m_query; }
    QSqlQuery* operator->() { return m_query.get(); }

private:
    const char* m_sql;
    bool m_prepared = false;
    std::unique_ptr<QSqlQuery> m_query;
};

}  // namespace OVD
