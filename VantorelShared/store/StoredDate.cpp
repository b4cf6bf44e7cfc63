/*
 * Converts between seconds since 1970 and the fixed-width UTC text, in both directions through a
 * count of days since 1970. Formatting floors to a millisecond, splits it into a day and the
 * millisecond within it, and writes the date's digits into a template. Parsing walks the text with
 * a cursor of fixed-width fields, checks each range, and folds any zone offset back into UTC.
 */
#include "VantorelShared/store/StoredDate.h"

#include <cmath>
#include <cstdint>

namespace vantorel {

namespace {

constexpr std::int64_t millisPerDay = 86'400'000;
// 0000-01-01 00:00:00.000 and 10000-01-01 00:00:00.000 UTC.
constexpr double firstSecond = -62'167'219'200.0;
constexpr double endSecond = 253'402'300'800.0;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's method).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // January and February count as the last months of the year before, so the leap day falls at
    // the end of a year that starts in March. The era is a floor division, so year -1 belongs to
    // era -1.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // The day of the year is counted from March 1. March 1 gives (153*0+2)/5 + 0 = 0, and January
    // 1, month 10 of the shifted year, gives 306.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shifted = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
    return {static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2), month, day};
}

// The Gregorian rule: years 0 and 400 are leap years, and year 100 is not.
unsigned daysInMonth(std::int64_t year, unsigned month) {
    static constexpr unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : lengths[month - 1];
}

// Writes exactly `width` digits from the right, padding with leading zeros and dropping any higher
// digits, so 7 at width 4 gives 0007. The value must not be negative.
void putDigits(char* out, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// A cursor over the text that reads fixed-width decimal fields.
class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_position == m_text.size(); }
    bool peek(char c) const { return !atEnd() && m_text[m_position] == c; }
    bool take(char c) {
        if (!peek(c))
            return false;
        ++m_position;
        return true;
    }
    bool peekDigit() const { return !atEnd() && m_text[m_position] >= '0' && m_text[m_position] <= '9'; }
    std::optional<unsigned> number(int width) {
        unsigned value = 0;
        for (int i = 0; i < width; ++i) {
            if (!peekDigit())
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(m_text[m_position++] - '0');
        }
        return value;
    }
    // One or more digits: the first three as milliseconds, the rest ignored.
    std::optional<unsigned> fraction() {
        if (!peekDigit())
            return std::nullopt;
        unsigned millis = 0;
        int digits = 0;
        while (peekDigit()) {
            const unsigned digit = static_cast<unsigned>(m_text[m_position++] - '0');
            if (digits++ < 3)
                millis = millis * 10 + digit;
        }
        // Fewer than three digits are scaled up: ".5" gives 5, then 50, then 500 milliseconds, and
        // ".12345" gives 123.
        for (; digits < 3; ++digits)
            millis *= 10;
        return millis;
    }

private:
    std::string_view m_text;
    std::size_t m_position = 0;
};

// The zone's offset east of UTC in minutes; none when malformed.
std::optional<int> readZone(Reader& reader) {
    if (reader.take('Z'))
        return 0;
    int sign = 0;
    if (reader.take('+'))
        sign = 1;
    else if (reader.take('-'))
        sign = -1;
    else
        return 0; // no zone: UTC
    const auto hours = reader.number(2);
    // The offset needs both fields and the colon: "+0100" fails, and "+01:00" gives 60 minutes.
    if (!hours || *hours > 23 || !reader.take(':'))
        return std::nullopt;
    const auto minutes = reader.number(2);
    if (!minutes || *minutes > 59)
        return std::nullopt;
    return sign * static_cast<int>(*hours * 60 + *minutes);
}

} // namespace

std::optional<std::string> formatStoredDate(double secondsSince1970) {
    // This test also rejects NaN and infinity before anything is converted to an integer.
    if (!std::isfinite(secondsSince1970) || secondsSince1970 < firstSecond || secondsSince1970 >= endSecond)
        return std::nullopt;
    // The last millisecond whose stored text, read back (as millis / 1000),
    // does not lie after the time: so a stored time read back (say .123,
    // which as a double lies a hair below) is written back unchanged, also
    // in the far years where the product below is no longer exact.
    auto millis = static_cast<std::int64_t>(std::floor(secondsSince1970 * 1000.0));
    if (static_cast<double>(millis) / 1000.0 > secondsSince1970)
        --millis;
    else if (static_cast<double>(millis + 1) / 1000.0 <= secondsSince1970)
        ++millis;
    // A floor division, since C++ truncates toward zero. For millis -1 the quotient 0 becomes day
    // -1, and inDay becomes 86'399'999, which formats as 1969-12-31 23:59:59.999.
    std::int64_t days = millis / millisPerDay - (millis % millisPerDay < 0 ? 1 : 0);
    std::int64_t inDay = millis - days * millisPerDay;
    const CivilDate date = civilFromDays(days);
    if (date.year < 0 || date.year > 9999)
        return std::nullopt;

    // The template fixes every separator; only the digit fields at offsets 0, 5, 8, 11, 14, 17 and
    // 20 are overwritten.
    std::string text = "0000-00-00 00:00:00.000";
    putDigits(&text[0], date.year, 4);
    putDigits(&text[5], date.month, 2);
    putDigits(&text[8], date.day, 2);
    putDigits(&text[11], inDay / 3'600'000, 2);
    putDigits(&text[14], inDay / 60'000 % 60, 2);
    putDigits(&text[17], inDay / 1000 % 60, 2);
    putDigits(&text[20], inDay % 1000, 3);
    return text;
}

std::optional<double> parseStoredDate(std::string_view text) {
    Reader reader(text);
    // Each field is exactly its width in digits, so "1970-1-01" fails on the month.
    const auto year = reader.number(4);
    if (!year || !reader.take('-'))
        return std::nullopt;
    const auto month = reader.number(2);
    if (!month || *month < 1 || *month > 12 || !reader.take('-'))
        return std::nullopt;
    const auto day = reader.number(2);
    // The day is checked against its month in its own year, so February 29 passes only in leap
    // years.
    if (!day || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;

    unsigned hour = 0, minute = 0, second = 0, millis = 0;
    int zoneMinutes = 0;
    if (!reader.atEnd()) {
        if (!reader.take(' ') && !reader.take('T'))
            return std::nullopt;
        const auto h = reader.number(2);
        if (!h || *h > 23 || !reader.take(':'))
            return std::nullopt;
        const auto m = reader.number(2);
        if (!m || *m > 59)
            return std::nullopt;
        hour = *h;
        minute = *m;
        // Seconds are optional, and a fraction is read only after seconds. "1970-01-01 00:00.5"
        // leaves ".5" unread and fails the end check.
        if (reader.take(':')) {
            const auto s = reader.number(2);
            if (!s || *s > 59)
                return std::nullopt;
            second = *s;
            if (reader.take('.')) {
                const auto f = reader.fraction();
                if (!f)
                    return std::nullopt;
                millis = *f;
            }
        }
        // A zone can follow only a time. With neither a sign nor Z, nothing is taken, and the end
        // check below decides.
        const auto zone = readZone(reader);
        if (!zone)
            return std::nullopt;
        zoneMinutes = *zone;
    }
    if (!reader.atEnd())
        return std::nullopt;

    // The offset east is subtracted to reach UTC: "1970-01-01 01:00+01:00" gives 3'600'000 -
    // 3'600'000 = 0, that is 0.0 seconds.
    const std::int64_t total = daysFromCivil(*year, *month, *day) * millisPerDay +
                               (static_cast<std::int64_t>(hour) * 3600 + minute * 60 + second) * 1000 +
                               millis - static_cast<std::int64_t>(zoneMinutes) * 60'000;
    return static_cast<double>(total) / 1000.0;
}

} // namespace vantorel
