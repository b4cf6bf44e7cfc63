#pragma once

// Schema migrations applied in order and recorded in a ledger table of the
// same file ("vantorel_migrations", one row per applied identifier).
//
// migrate() creates the ledger when missing, then runs every migration whose
// identifier the ledger lacks, each in its own IMMEDIATE transaction together
// with its ledger row. A failed migration is rolled back as a whole and the
// later ones do not run. A file that records every migration is only read,
// so opening it never needs the write lock.

#include "VantorelShared/store/sqlite/SqliteConnection.h"

#include <functional>
#include <string>
#include <vector>

namespace vantorel {

class Migrator {
public:
    using Step = std::function<void(SqliteConnection&)>;

    static constexpr const char* ledgerTable = "vantorel_migrations";

    void add(std::string identifier, Step step);
    // Throws StoreError (or whatever a step throws).
    void migrate(SqliteConnection& connection) const;

    // The identifiers recorded in the connection's ledger, in no order;
    // empty when there is no ledger.
    static std::vector<std::string> appliedIdentifiers(SqliteConnection& connection);

private:
    struct Migration {
        std::string identifier;
        Step step;
    };
    std::vector<Migration> m_migrations;
};

} // namespace vantorel
