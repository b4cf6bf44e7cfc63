#include "VantorelShared/store/sqlite/TransactionGuard.h"

namespace vantorel {

namespace {

void runCached(SqliteConnection& connection, std::string_view sql) {
    const auto use = connection.cachedStatement(sql);
    SqliteStatement& statement = *use;
    statement.run();
}

} // namespace

TransactionGuard::TransactionGuard(SqliteConnection& connection, TransactionKind kind)
    : m_connection(connection) {
    runCached(connection, kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE TRANSACTION"
                                                             : "BEGIN DEFERRED TRANSACTION");
}

TransactionGuard::~TransactionGuard() {
    // The engine may already have rolled back on its own (after an I/O or
    // out-of-memory error); a second rollback would only fail.
    if (!m_open || m_connection.isAutocommit())
        return;
    try {
        runCached(m_connection, "ROLLBACK TRANSACTION");
    } catch (...) {
        // Nothing better to do in a destructor: the connection rolls back
        // when it closes at the latest.
    }
}

void TransactionGuard::commit() {
    runCached(m_connection, "COMMIT TRANSACTION");
    m_open = false;
}

} // namespace vantorel
