#pragma once

// An explicit transaction on a connection: begun by the constructor, rolled
// back by the destructor unless commit() succeeded.

#include "VantorelShared/store/sqlite/SqliteConnection.h"

namespace vantorel {

enum class TransactionKind {
    // Takes locks when the first statement needs them; in WAL mode a read
    // sees one snapshot from its first read on.
    Deferred,
    // Takes the write lock at once; fails at once (SQLITE_BUSY) when another
    // connection holds it and the connection has no busy timeout.
    Immediate,
};

class TransactionGuard {
public:
    TransactionGuard(SqliteConnection& connection, TransactionKind kind);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // Throws StoreError; the destructor then rolls back.
    void commit();

private:
    SqliteConnection& m_connection;
    bool m_open = true;
};

} // namespace vantorel
