#include <benchmark/benchmark.h>

#include <cstring>

#include "fixtures.hpp"

namespace quorvane::bench {
namespace {

// The physical floor of a full render: the same bytes written, image then canvas.
void BM_Baseline_Memcpy(benchmark::State& state) {
  Frame source, frame;
  std::memset(source.image->pixels.data(), 0x5A, kImageBytes);
  for (auto _ : state) {
    std::memcpy(frame.image->pixels.data(), source.image->pixels.data(), kImageBytes);
    benchmark::ClobberMemory();
    std::memcpy(frame.canvas->pixels.data(), frame.image->pixels.data(), kImageBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * std::int64_t(kImageBytes));
}
BENCHMARK(BM_Baseline_Memcpy);

void BM_RenderImagePass(benchmark::State& state, View view) {
  const Picture picture = BusyPicture();
  Frame frame;
  for (auto _ : state) {
    RenderImagePass(picture, view, *frame.image);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t(kImageBytes));
}
BENCHMARK_CAPTURE(BM_RenderImagePass, ZX, View::Zx);
BENCHMARK_CAPTURE(BM_RenderImagePass, 53c, View::Flat53c);

void BM_RenderPicture(benchmark::State& state, View view) {
  const Picture picture = BusyPicture();
  Frame frame;
  for (auto _ : state) {
    RenderPicture(picture, view, kBusyOverlay, *frame.image, *frame.canvas);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 2 * std::int64_t(kImageBytes));
}
BENCHMARK_CAPTURE(BM_RenderPicture, ZX, View::Zx);
BENCHMARK_CAPTURE(BM_RenderPicture, 53c, View::Flat53c);

void BM_ComposeCanvas(benchmark::State& state, bool grid) {
  const Picture picture = BusyPicture();
  Frame frame;
  RenderImagePass(picture, View::Zx, *frame.image);
  CanvasOverlay overlay = kBusyOverlay;
  overlay.grid = grid;
  for (auto _ : state) {
    ComposeCanvas(*frame.image, overlay, *frame.canvas);
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_ComposeCanvas, grid, true);
BENCHMARK_CAPTURE(BM_ComposeCanvas, no_grid, false);

}  // namespace
}  // namespace quorvane::bench
