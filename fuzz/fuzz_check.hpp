// What a fuzz target does when an input breaks a rule the code promises:
// say which rule and abort, so libFuzzer keeps the input as a crash and the
// replay in the test suite fails on it. Unlike assert(), it is never
// compiled away.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_REQUIRE(condition)                                                         \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: broken rule: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)
