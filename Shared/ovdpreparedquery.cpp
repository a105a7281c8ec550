#include "Shared/ovdpreparedquery.h"

#include "Shared/ovddatabase.h"

#include <QSqlDatabase>

namespace OVD {

std::unique_ptr<QSqlQuery> StatementCache::take(const QSqlDatabase& db, quint64 generation, const char* sql,
                                                bool* prepared) {
    // Statements of a connection that has been replaced are of no use.
    if (m_generation != generation || m_connection != db.connectionName()) {
        clear();
        m_generation = generation;
        m_connection = db.connectionName();
    }
    auto it = m_free.find(sql);
    if (it != m_free.end() && !it->second.empty()) {
        std::unique_ptr<QSqlQuery> query = std::move(it->second.back());
        it->second.pop_back();
        *prepared = true;
        return query;
    }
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
    m_query = Database::threadStatements().take(Database::threadConnection(), Database::connectionGeneration(), sql,
                                                &m_prepared);
}

PreparedQuery::~PreparedQuery() {
    if (m_prepared)
        Database::threadStatements().give(m_sql, std::move(m_query));
    else
        m_query.reset();
}

}  // namespace OVD
