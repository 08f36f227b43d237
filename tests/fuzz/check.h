#pragma once
// A failed check in a fuzz target: say which, and crash so that libFuzzer
// keeps the input.

#include <cstdio>
#include <cstdlib>

#define CHECK(condition)                                                                                             \
    do {                                                                                                             \
        if (!(condition)) {                                                                                          \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                       \
            std::abort();                                                                                            \
        }                                                                                                            \
    } while (0)
