#include "Shared/ovdpreparedquery.h"

#include "Shared/ovddatabase.h"

#include <QSqlDatabase>

namespace OVD {

std::unique_ptr<QSqlQuery> StatementCache::take(quint64 generation, const char* sql) {
    // A thread keeps one connection per generation: statements of an older
    // one are of no use.
    if (m_generation != generation) {
        clear();
        m_generation = generation;
        return nullptr;
    }
    auto it = m_free.find(sql);
    if (it == m_free.end() || it->second.empty()) return nullptr;
    std::unique_ptr<QSqlQuery> query = std::move(it->second.back());
    it->second.pop_back();
    return query;
}

std::unique_ptr<QSqlQuery> StatementCache::prepare(const QSqlDatabase& db, const char* sql, bool* prepared) {
    auto query = std::make_unique<QSqlQuery>(db);
    query->setForwardOnly(true);
    *prepared = query->prepare(QLatin1String(sql));
    return query;
}

void StatementCache::give(const char* sql, std::unique_ptr<QSqlQuery> query) {
    query->finish();
    m_free[sql].push_back(std::move(query));
}

void StatementCache::clear() { m_free.clear(); }

PreparedQuery::PreparedQuery(const char* sql) : m_sql(sql) {
    // The connection is asked for only when a statement must be prepared:
    // finding it is a look-up under a global lock.
    const quint64 generation = Database::connectionGeneration();
    m_query = Database::threadStatements().take(generation, sql);
    if (m_query) {
        m_prepared = true;
        return;
    }
    m_query = StatementCache::prepare(Database::threadConnection(), sql, &m_prepared);
}

PreparedQuery::~PreparedQuery() {
    if (m_prepared)
        Database::threadStatements().give(m_sql, std::move(m_query));
    else
        m_query.reset();
}

}  // namespace OVD
