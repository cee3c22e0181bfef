#pragma once
// A property a fuzz target checks on every input. A broken one aborts, which
// both libFuzzer and the replay test report as a failure with this line.

#include <cstdio>
#include <cstdlib>

#define HVX_FUZZ_CHECK(condition)                                                      \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (false)
