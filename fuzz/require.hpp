#pragma once

// The fuzz targets' check: a broken invariant ends the run, so that libFuzzer
// keeps the input that broke it.

#include <cstdio>
#include <cstdlib>

namespace quorvane::fuzz {

inline void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace quorvane::fuzz
