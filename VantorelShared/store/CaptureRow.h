#pragma once

// How a Capture maps to a row of "captures": every field is the column of
// the same name; absent optionals are NULL; capturedAt is stored as text in
// the stored-date form and isArchived as 0 or 1.

#include "VantorelShared/store/Capture.h"
#include "VantorelShared/store/sqlite/SqliteStatement.h"

#include <array>
#include <string_view>

namespace vantorel {

class CaptureRow {
public:
    // Every column, in table order, with one parameter per field.
    static constexpr std::string_view insertStatement =
        "INSERT INTO \"captures\" (\"id\", \"capturedAt\", \"displayID\", \"imagePath\", \"appName\", "
        "\"appBundle\", \"ocrText\", \"aiSummary\", \"isArchived\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";

    // Binds the record to the parameters of insertStatement. Throws
    // EncodingError when capturedAt has no stored form.
    static void bind(SqliteStatement& statement, const Capture& capture);

    // Finds the columns of a statement's result by name; throws
    // DecodingError when one is missing.
    explicit CaptureRow(const SqliteStatement& statement);

    // The record of the statement's current row. Throws DecodingError when a
    // value does not read as its field.
    Capture read(const SqliteStatement& statement) const;
    // The result column holding capturedAt.
    int capturedAtColumn() const { return m_columns[1]; }

private:
    std::array<int, 9> m_columns{};
};

} // namespace vantorel
