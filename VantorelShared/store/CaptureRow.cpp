/*
 * Converts between a Capture and a row of "captures" in both directions. bind fills the nine
 * parameters of the insert statement in column order, turning capturedAt into stored-date text
 * first. The constructor finds, once per statement, which result column holds each field by name,
 * and read then decodes the current row through those indices. Decoding accepts more than bind
 * writes: a date may come back as integer, real or stored-date text, and an integer column may
 * hold a real with an exact whole value.
 */
#include "VantorelShared/store/CaptureRow.h"

#include "VantorelShared/store/ColumnReaders.h"
#include "VantorelShared/store/DecodingError.h"
#include "VantorelShared/store/EncodingError.h"
#include "VantorelShared/store/StoredDate.h"
#include "VantorelShared/system/RealToInteger.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace vantorel {

namespace {

// The enumerators index both columnNames and m_columns, so their order must match the names;
// capturedAtColumn in the header reads index 1, which is CapturedAt.
enum Field { Id, CapturedAt, DisplayID, ImagePath, AppName, AppBundle, OcrText, AiSummary, IsArchived };
constexpr std::array<std::string_view, 9> columnNames = {"id",        "capturedAt", "displayID",
                                                         "imagePath", "appName",    "appBundle",
                                                         "ocrText",   "aiSummary",  "isArchived"};

// An integer or real is taken as seconds as it stands; text must parse in the stored-date form,
// and any other type, or text that does not parse, fails as "Date".
double readDate(const SqliteStatement& statement, int column) {
    switch (statement.columnType(column)) {
    case SqliteValueType::Integer:
        return static_cast<double>(statement.columnInt64(column));
    case SqliteValueType::Real:
        return statement.columnDouble(column);
    case SqliteValueType::Text:
        if (const auto seconds = parseStoredDate(statement.columnText(column)))
            return *seconds;
        break;
    default:
        break;
    }
    failDecoding(statement, column, "Date");
}

// Accepts an integer, or a real with an exact whole value: 3.0 reads as 3, while 3.5 or any text
// fails as kind.
std::int64_t readInteger(const SqliteStatement& statement, int column, std::string_view kind) {
    if (statement.columnType(column) == SqliteValueType::Integer)
        return statement.columnInt64(column);
    if (statement.columnType(column) == SqliteValueType::Real)
        if (const auto whole = exactInteger(statement.columnDouble(column)))
            return *whole;
    failDecoding(statement, column, kind);
}

} // namespace

void CaptureRow::bind(SqliteStatement& statement, const Capture& capture) {
    const auto capturedAt = formatStoredDate(capture.capturedAt);
    if (!capturedAt) {
        std::ostringstream value;
        // Seventeen significant digits are enough to tell any two doubles apart, so the message
        // names the exact rejected value.
        value.precision(17);
        value << capture.capturedAt;
        throw EncodingError("capturedAt " + value.str() +
                            ": not a point in time between the years 0000 and 9999");
    }
    // Parameter numbers follow the column list of insertStatement, so a change to one must be
    // matched in the other.
    statement.bind(1, capture.id);
    statement.bind(2, std::string_view(*capturedAt));
    statement.bind(3, static_cast<std::int64_t>(capture.displayID));
    statement.bind(4, std::string_view(capture.imagePath));
    statement.bind(5, capture.appName);
    statement.bind(6, capture.appBundle);
    statement.bind(7, capture.ocrText);
    statement.bind(8, capture.aiSummary);
    statement.bind(9, std::int64_t{capture.isArchived ? 1 : 0});
}

CaptureRow::CaptureRow(const SqliteStatement& statement) {
    // -1 marks a field with no column yet; the check in the inner loop keeps the first column of a
    // repeated name.
    m_columns.fill(-1);
    const int count = statement.columnCount();
    for (int column = 0; column < count; ++column) {
        const auto name = statement.columnName(column);
        for (std::size_t field = 0; field < columnNames.size(); ++field)
            if (name == columnNames[field] && m_columns[field] < 0)
                m_columns[field] = column;
    }
    for (std::size_t field = 0; field < columnNames.size(); ++field)
        if (m_columns[field] < 0)
            throw DecodingError("Capture: the row has no column \"" + std::string(columnNames[field]) + "\"");
}

Capture CaptureRow::read(const SqliteStatement& statement) const {
    Capture capture;
    const int idColumn = m_columns[Id];
    // A NULL id leaves the field absent instead of failing.
    if (statement.columnType(idColumn) != SqliteValueType::Null)
        capture.id = readInteger(statement, idColumn, "Int64");
    capture.capturedAt = readDate(statement, m_columns[CapturedAt]);
    const auto displayID = readInteger(statement, m_columns[DisplayID], "UInt32");
    // Read as a 64-bit value and then checked against 0 to 4294967295, so -1 or 4294967296 fail
    // instead of wrapping.
    if (displayID < 0 || displayID > std::numeric_limits<std::uint32_t>::max())
        failDecoding(statement, m_columns[DisplayID], "UInt32");
    capture.displayID = static_cast<std::uint32_t>(displayID);
    capture.imagePath = readText(statement, m_columns[ImagePath], TextValues::TextOnly);
    capture.appName = readOptionalText(statement, m_columns[AppName], TextValues::TextOnly);
    capture.appBundle = readOptionalText(statement, m_columns[AppBundle], TextValues::TextOnly);
    capture.ocrText = readOptionalText(statement, m_columns[OcrText], TextValues::TextOnly);
    capture.aiSummary = readOptionalText(statement, m_columns[AiSummary], TextValues::TextOnly);
    // Any nonzero integer, such as 2, reads as true.
    capture.isArchived = readInteger(statement, m_columns[IsArchived], "Bool") != 0;
    return capture;
}

} // namespace vantorel
