#include "VantorelShared/system/FatalError.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vantorel {

namespace {

// The project's top folders: a source's path is named from the last of them.
constexpr std::string_view topFolders[] = {"Vantorel/", "VantorelCaptureService/", "VantorelShared/"};

std::string_view fromProjectFolder(std::string_view file) {
    std::size_t start = 0;
    for (const std::string_view folder : topFolders) {
        if (const auto at = file.rfind("/" + std::string(folder)); at != std::string_view::npos)
            start = std::max(start, at + 1);
    }
    return file.substr(start);
}

} // namespace

std::string fatalErrorLine(std::string_view description, std::string_view file, std::uint_least32_t line) {
    std::string text(description);
    // A description over several lines would break the one-line report.
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::string(fromProjectFolder(file)) + ":" + std::to_string(line) + ": " + text;
}

void fatalError(std::string_view description, const char* file, std::uint_least32_t line) {
    const std::string report = fatalErrorLine(description, file, line) + "\n";
    std::fputs(report.c_str(), stderr);
    std::exit(EXIT_FAILURE);
}

} // namespace vantorel
