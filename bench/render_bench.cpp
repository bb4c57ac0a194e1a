#include <benchmark/benchmark.h>

#include <cstring>

#include "fixtures.hpp"
#include "tools/shapes.hpp"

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

// Both passes cell by cell, as the editor draws: every cell (a new view or
// grid, New, Open), and an anchored Line's move between two far cells.
void BM_CanvasRenderer_Full(benchmark::State& state, View view) {
  const Picture picture = BusyPicture();
  Frame frame;
  auto canvas = std::make_unique<CanvasImage>();
  CanvasRenderer renderer;
  for (auto _ : state) {
    renderer.Invalidate();
    benchmark::DoNotOptimize(renderer.Render(picture, view, kBusyOverlay, *frame.image, *canvas));
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(BM_CanvasRenderer_Full, ZX, View::Zx);
BENCHMARK_CAPTURE(BM_CanvasRenderer_Full, 53c, View::Flat53c);

void BM_CanvasRenderer_LinePreviewMove_ZX(benchmark::State& state) {
  Picture picture = BusyPicture();
  picture.SetCurrentColour(11);
  Frame frame;
  auto canvas = std::make_unique<CanvasImage>();
  CanvasRenderer renderer;
  const Cell ends[2] = {{kColumns - 1, kRows - 1}, {16, 12}};
  int i = 0;
  for (auto _ : state) {
    const Cell end = ends[i ^= 1];
    picture.TakeSnapshot();
    DrawLine(picture, 0, 0, std::int16_t(end.column), std::int16_t(end.row));
    const CanvasOverlay overlay{true, 16.0 * end.column + 8, 16.0 * end.row + 8};
    benchmark::DoNotOptimize(renderer.Render(picture, View::Zx, overlay, *frame.image, *canvas));
    picture.RestoreSnapshot();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CanvasRenderer_LinePreviewMove_ZX);

}  // namespace
}  // namespace quorvane::bench
