// Any body of a 200 answer from the AI service: the client gives a summary
// in well-formed UTF-8 or its parse error, and nothing else.

#include "VantorelCaptureService/summary/ClaudeAISummarizer.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantorel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    try {
        const std::string summary = summaryFromResponseBody(body);
        fuzz::require(fuzz::isValidUTF8(summary), "a summary that is not UTF-8");
    } catch (const SummaryParseError&) {
    }
    return 0;
}
