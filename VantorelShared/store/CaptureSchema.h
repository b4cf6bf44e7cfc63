#pragma once

// The layout of the capture database and the migrations that reach it, in
// order: "v1" (table, full-text index, triggers), "v2" (isArchived) and "v3"
// (an index on capturedAt, so that listing the most recent captures reads
// them in order instead of sorting the whole table).

#include "VantorelShared/store/sqlite/Migrator.h"

#include <string_view>

namespace vantorel {

class CaptureSchema {
public:
    static constexpr std::string_view createCapturesTable =
        "CREATE TABLE \"captures\" (\"id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"capturedAt\" DATETIME NOT "
        "NULL, "
        "\"displayID\" INTEGER NOT NULL, \"imagePath\" TEXT NOT NULL, \"appName\" TEXT, \"appBundle\" TEXT, "
        "\"ocrText\" TEXT, \"aiSummary\" TEXT)";
    static constexpr std::string_view createFullTextIndex =
        "CREATE VIRTUAL TABLE \"captures_fts\" USING fts5(ocrText, aiSummary, tokenize='''trigram''', "
        "content='captures', content_rowid='id')";
    static constexpr std::string_view createTriggers =
        "    CREATE TRIGGER captures_ai AFTER INSERT ON captures BEGIN\n"
        "        INSERT INTO captures_fts(rowid, ocrText, aiSummary)\n"
        "        VALUES (new.id, new.ocrText, new.aiSummary);\n"
        "    END;\n"
        "    CREATE TRIGGER captures_ad AFTER DELETE ON captures BEGIN\n"
        "        INSERT INTO captures_fts(captures_fts, rowid, ocrText, aiSummary)\n"
        "        VALUES ('delete', old.id, old.ocrText, old.aiSummary);\n"
        "    END;\n"
        "    CREATE TRIGGER captures_au AFTER UPDATE ON captures BEGIN\n"
        "        INSERT INTO captures_fts(captures_fts, rowid, ocrText, aiSummary)\n"
        "        VALUES ('delete', old.id, old.ocrText, old.aiSummary);\n"
        "        INSERT INTO captures_fts(rowid, ocrText, aiSummary)\n"
        "        VALUES (new.id, new.ocrText, new.aiSummary);\n"
        "    END;";
    static constexpr std::string_view addIsArchived =
        "ALTER TABLE \"captures\" ADD COLUMN \"isArchived\" BOOLEAN NOT NULL DEFAULT 0";
    static constexpr std::string_view createCapturedAtIndex =
        "CREATE INDEX \"captures_on_capturedAt\" ON \"captures\"(\"capturedAt\")";

    // The migrations "v1", "v2" and "v3", in order.
    static Migrator migrator();
    // Only "v1" and "v2": the layout of files written before "v3".
    static Migrator migratorUpToV2();
};

} // namespace vantorel
