// The stored date form and the store's error descriptions.

#include "VantorelShared/store/StoreError.h"
#include "VantorelShared/store/StoredDate.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace vantorel;

// Checks the conversion between epoch seconds held as a double and the store's fixed-width UTC
// text, and the description StoreError builds from a SQLite code, message and statement. Neither
// date function throws: a time it cannot write or a text it cannot read gives an empty optional.
// The round-trip test links the two, since every written text must read back and write again
// unchanged. StoreError keeps the extended code and takes the primary code from its low byte.
TEST(StoredDateTest, WritesUtcTruncatedToTheMillisecond) {
    struct Case {
        double seconds;
        const char* text;
    };
    // The fraction is cut, never rounded, and the cut goes down the time line: 0.9996 stays in
    // second 0 as .999, and -0.0005 falls into the second before the epoch as .999. The last two
    // cases are the first and last milliseconds the writer accepts.
    const std::vector<Case> cases = {
        {0, "1970-01-01 00:00:00.000"},
        {0.9996, "1970-01-01 00:00:00.999"},
        {1700000000.123, "2023-11-14 22:13:20.123"}, // a hair below .123 as a double
        {1700000000.1239, "2023-11-14 22:13:20.123"},
        {-0.0005, "1969-12-31 23:59:59.999"},
        {951782400, "2000-02-29 00:00:00.000"},
        {-62167219200, "0000-01-01 00:00:00.000"},
        {253402300799.999, "9999-12-31 23:59:59.999"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(formatStoredDate(c.seconds), std::optional<std::string>(c.text)) << c.seconds;
}

// Non-finite times and times one millisecond past either end of the range written above give
// nullopt instead of a text with a five-digit or negative year.
TEST(StoredDateTest, HasNoFormForTimesOutsideFourDigitYears) {
    for (const double seconds :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          -62167219200.001, 253402300800.0, 1e300})
        EXPECT_EQ(formatStoredDate(seconds), std::nullopt) << seconds;
}

TEST(StoredDateTest, ReadsEveryAcceptedForm) {
    struct Case {
        const char* text;
        double seconds;
    };
    // A date alone means midnight and minutes alone mean second zero. A fraction of any length is
    // cut to milliseconds, so .123456789 gives .123. An offset is subtracted to reach UTC: +02:00
    // takes off 7200 seconds and -01:30 adds 5400.
    const std::vector<Case> cases = {
        {"2023-11-14 22:13:20.123", 1700000000.123},
        {"2023-11-14T22:13:20.123", 1700000000.123},
        {"2024-01-02", 1704153600},
        {"2024-01-02 03:04", 1704164640},
        {"2024-01-02 03:04:05", 1704164645},
        {"2024-01-02 03:04:05.1", 1704164645.1},
        {"2024-01-02 03:04:05.12", 1704164645.12},
        {"2024-01-02 03:04:05.123456789", 1704164645.123},
        {"2024-01-02T03:04:05Z", 1704164645},
        {"2024-01-02T03:04:05+02:00", 1704164645 - 7200},
        {"2024-01-02T03:04-01:30", 1704164640 + 5400},
        {"2024-01-02 03:04:05.5+00:00", 1704164645.5},
        {"1970-01-01 00:00:00.000", 0},
        {"2000-02-29 12:00:00.000", 951825600},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseStoredDate(c.text), std::optional<double>(c.seconds)) << c.text;
}

TEST(StoredDateTest, RejectsEverythingElse) {
    // Unpadded fields, trailing text, a zone on a bare date or after a space, an offset without
    // its colon or minutes, and out-of-range fields all give nullopt.
    for (const char* text : {"",
                             "03:04",
                             "03:04:05",
                             "2024",
                             "2024-1-02",
                             "2024-01-02 ",
                             "2024-01-02X03:04",
                             "2024-01-02 3:04",
                             "2024-01-02 03",
                             "2024-01-02 03:04:05.",
                             "2024-01-02 03:04.5",
                             "2024-01-02Z",
                             "2024-01-02 03:04:05+0200",
                             "2024-01-02 03:04:05+02",
                             "2024-01-02 03:04:05 Z",
                             "2024-13-01",
                             "2024-02-30",
                             "2023-02-29",
                             "2024-01-02 24:00",
                             "2024-01-02 03:60",
                             "2024-01-02 03:04:60",
                             "2024-01-02 03:04:05+24:00",
                             "2024-01-02 03:04:05.123abc",
                             "yesterday",
                             "\xef\xbc\x92\xef\xbc\x90\xef\xbc\x92\xef\xbc\x94-01-02"})
        EXPECT_EQ(parseStoredDate(text), std::nullopt) << text;
}

TEST(StoredDateTest, WrittenTextsReadBackAndSortInTimeOrder) {
    struct Case {
        double seconds;
        double readBack;
    };
    // readBack is the time already cut to the millisecond: -0.0004 is written as the millisecond
    // below zero, so it reads back as -0.001, while 0.0019 reads back as 0.001.
    const std::vector<Case> cases = {{-1e9, -1e9},
                                     {-1.5, -1.5},
                                     {-0.0004, -0.001},
                                     {0, 0},
                                     {0.0019, 0.001},
                                     {59.999, 59.999},
                                     {1e9, 1e9},
                                     {1700000000.5, 1700000000.5},
                                     {1700000000.999, 1700000000.999},
                                     {4e9 + 0.12345, 4e9 + 0.123},
                                     // Far years, where seconds x 1000 is no longer exact:
                                     // a time read back is written back unchanged.
                                     {159873348608.421, 159873348608.421},
                                     {253402300799.999, 253402300799.999}};
    std::optional<std::string> previous;
    for (const auto& c : cases) {
        const auto text = formatStoredDate(c.seconds);
        ASSERT_TRUE(text);
        EXPECT_EQ(parseStoredDate(*text), c.readBack) << *text;
        EXPECT_EQ(formatStoredDate(*parseStoredDate(*text)), text);
        if (previous) {
            // The cases are listed in rising time, so strictly rising string order shows the text
            // sorts like the times it holds, across the epoch as well.
            EXPECT_LT(*previous, *text);
        }
        previous = text;
    }
}

TEST(StoreErrorTest, DescribesThePrimaryCodeMessageAndTrimmedStatement) {
    struct Case {
        int code;
        std::optional<std::string> message;
        std::optional<std::string> statement;
        const char* description;
    };
    // 1555 has low byte 19 (6 × 256 + 19) and 517 has low byte 5 (2 × 256 + 5), so the text names
    // the primary code. Only the ends of the statement are trimmed. A missing message drops the
    // colon part, and a missing statement drops the while-executing part.
    const std::vector<Case> cases = {
        {5, "database is locked", "BEGIN IMMEDIATE TRANSACTION",
         "SQLite error 5: database is locked - while executing `BEGIN IMMEDIATE TRANSACTION`"},
        {1555, "UNIQUE constraint failed: captures.id", "\n  INSERT INTO t VALUES (?) ;\t\n",
         "SQLite error 19: UNIQUE constraint failed: captures.id - while executing `INSERT INTO t VALUES (?) "
         ";`"},
        {26, "file is not a database", std::nullopt, "SQLite error 26: file is not a database"},
        {517, std::nullopt, "COMMIT", "SQLite error 5 - while executing `COMMIT`"},
        {1, std::nullopt, std::nullopt, "SQLite error 1"},
    };
    for (const auto& c : cases) {
        const StoreError error(c.code, c.message, c.statement);
        EXPECT_STREQ(error.what(), c.description);
        EXPECT_EQ(error.extendedCode(), c.code);
        EXPECT_EQ(error.primaryCode(), c.code & 0xff);
    }
}
