/*
 * Applies the registered migrations in the order they were added. It reads the ledger once up
 * front. Then, for each migration still missing, it takes the write lock, checks the ledger again,
 * runs the step and records the identifier in that same transaction.
 */
#include "VantorelShared/store/sqlite/Migrator.h"

#include "VantorelShared/store/sqlite/TransactionGuard.h"

#include <algorithm>

namespace vantorel {

namespace {

// Called inside the migration's IMMEDIATE transaction, so its answer holds until the commit.
bool isRecorded(SqliteConnection& connection, const std::string& identifier) {
    auto statement = connection.prepare(std::string("SELECT 1 FROM \"") + Migrator::ledgerTable +
                                        "\" WHERE \"identifier\" = ?");
    statement.bind(1, std::string_view(identifier));
    return statement.step();
}

} // namespace

void Migrator::add(std::string identifier, Step step) {
    m_migrations.push_back({std::move(identifier), std::move(step)});
}

std::vector<std::string> Migrator::appliedIdentifiers(SqliteConnection& connection) {
    // Reading the ledger on a fresh file would fail with no such table, so the schema table is
    // asked first.
    auto exists = connection.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    exists.bind(1, std::string_view(ledgerTable));
    std::vector<std::string> identifiers;
    if (!exists.step())
        return identifiers;
    auto statement = connection.prepare(std::string("SELECT \"identifier\" FROM \"") + ledgerTable + "\"");
    while (statement.step())
        identifiers.emplace_back(statement.columnText(0));
    return identifiers;
}

void Migrator::migrate(SqliteConnection& connection) const {
    auto applied = appliedIdentifiers(connection);
    // The table is created only when nothing is recorded. A file with entries already has it, so a
    // fully migrated file is never written.
    if (applied.empty())
        connection.execute(std::string("CREATE TABLE IF NOT EXISTS \"") + ledgerTable +
                           "\" (\"identifier\" TEXT NOT NULL PRIMARY KEY)");
    for (const auto& migration : m_migrations) {
        if (std::find(applied.begin(), applied.end(), migration.identifier) != applied.end())
            continue;
        TransactionGuard transaction(connection, TransactionKind::Immediate);
        // Another process may have applied it between our read and our lock.
        if (isRecorded(connection, migration.identifier))
            continue;
        migration.step(connection);
        // The row is inserted after the step and before the commit, so if the insert fails, the
        // step's changes are not committed either.
        auto record = connection.prepare(std::string("INSERT INTO \"") + ledgerTable +
                                         "\" (\"identifier\") VALUES (?)");
        record.bind(1, std::string_view(migration.identifier));
        record.run();
        transaction.commit();
    }
}

} // namespace vantorel
