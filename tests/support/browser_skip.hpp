#pragma once

#include <gtest/gtest.h>

// The browser build runs the tests under Node on Emscripten's emulation of
// the file system: no child processes, no FIFOs, no umask. A test that needs
// one says which, and is skipped there.
#ifdef __EMSCRIPTEN__
inline constexpr bool kBrowserBuild = true;
#else
inline constexpr bool kBrowserBuild = false;
#endif

#define SKIP_IN_BROWSER_BUILD(needs) \
  if (kBrowserBuild) GTEST_SKIP() << "the browser build has no " needs
