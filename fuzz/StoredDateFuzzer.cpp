// The stored-date reader on any text, and the writer on any number: what is
// read writes back to a text that reads as the same instant, and what is
// written reads back as the number cut to the millisecond.

#include "VantorelShared/store/StoredDate.h"
#include "fuzz/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

using namespace vantorel;

namespace {

void checkWritten(double seconds) {
    const auto text = formatStoredDate(seconds);
    if (!text)
        return;
    fuzz::require(text->size() == 23, "a stored date of the wrong width");
    const auto back = parseStoredDate(*text);
    fuzz::require(back.has_value(), "a written date does not read back");
    // Truncated to the millisecond: never later, less than one ms earlier,
    // which in doubles can round to exactly one ms (a tiny negative time
    // truncates to -0.001), and with the rounding of a double at these
    // magnitudes.
    const double tolerance = 1e-3 + std::abs(seconds) * 1e-15;
    fuzz::require(*back <= seconds + tolerance && seconds - *back <= tolerance, "a date does not round-trip");
    fuzz::require(formatStoredDate(*back) == text, "a date read back writes a different text");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto seconds = parseStoredDate(text)) {
        fuzz::require(std::isfinite(*seconds), "a date read as no finite number");
        checkWritten(*seconds);
    }
    if (size >= sizeof(double)) {
        double seconds = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        checkWritten(seconds);
    }
    return 0;
}
