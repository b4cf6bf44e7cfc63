/*
 * Reads a process's CPU time from /proc/<pid>/stat and its current and peak resident memory from
 * /proc/<pid>/status into a ProcessSample. Each field stays zero when its file or line cannot be
 * read.
 */
#include "tests/support/ProcessSample.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace vantorel::test {

ProcessSample sampleProcess(pid_t pid) {
    ProcessSample result;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(statFile), {}};
    // The command name sits in parentheses and may itself hold ")" or blanks, so the last ")"
    // marks its end. With none found (no file, or the process has gone) the sample stays all
    // zeros.
    const auto commandEnd = stat.rfind(')');
    if (commandEnd == std::string::npos)
        return result;
    // Fields after the command name, which may hold blanks: utime and stime
    // are fields 14 and 15 of the line, 12 and 13 after the ")".
    std::istringstream fields(stat.substr(commandEnd + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i) {
        if (i == 12)
            utime = std::stoull(field);
        if (i == 13)
            stime = std::stoull(field);
    }
    // Clock ticks divided by ticks per second: 250 ticks at 100 per second give 2.5 seconds.
    result.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));

    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        std::istringstream parts(line);
        std::string name;
        double kilobytes = 0;
        // Lines read like "VmRSS:   20480 kB", so 20480 kB give 20 MB; other lines match neither
        // name and are passed over.
        parts >> name >> kilobytes;
        if (name == "VmRSS:")
            result.rssMB = kilobytes / 1024.0;
        else if (name == "VmHWM:")
            result.peakRssMB = kilobytes / 1024.0;
    }
    return result;
}

} // namespace vantorel::test
