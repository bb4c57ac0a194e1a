// The web benchmark's baseline, linked only into the benchmark's copy of the
// editor's wasm: as the desktop's, the image's bytes copied twice, `times`
// times over, in the same wasm run as the moves it is held against.
#include <emscripten.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "render/render.hpp"

extern "C" EMSCRIPTEN_KEEPALIVE void qv_bench_memcpy(int times) {
  using quorvane::kImageBytes;
  static std::array<std::uint8_t, kImageBytes> source, image, canvas;
  for (int i = 0; i < times; ++i) {
    std::memcpy(image.data(), source.data(), kImageBytes);
    asm volatile("" : : "r"(image.data()) : "memory");  // the copies are not elided
    std::memcpy(canvas.data(), image.data(), kImageBytes);
    asm volatile("" : : "r"(canvas.data()) : "memory");
  }
}
