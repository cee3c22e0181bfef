#pragma once
// The machine's load average, printed by every benchmark before it measures:
// the figures of a shared machine mean little without it.

#include <cstdio>
#include <fstream>
#include <string>

namespace bench {

inline void printLoadAverage(const char* program) {
    std::ifstream file("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    if (file >> one >> five >> fifteen) {
        std::printf("%s: load average %.2f %.2f %.2f (1, 5, 15 min)\n", program, one, five,
                    fifteen);
    } else {
        std::printf("%s: load average unknown\n", program);
    }
    std::fflush(stdout);
}

}  // namespace bench
