#pragma once

// What /proc tells of a running process: the CPU time it has used and its
// resident memory, for the benchmarks that run the real programs.

#include <sys/types.h>

namespace vantorel::test {

struct ProcessSample {
    double cpuSeconds = 0; // user + system
    double rssMB = 0;
    double peakRssMB = 0;
};

// Zeros for what /proc does not tell (a process that has ended).
ProcessSample sampleProcess(pid_t pid);

} // namespace vantorel::test
