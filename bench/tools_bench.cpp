#include <benchmark/benchmark.h>

#include <memory>

#include "fixtures.hpp"
#include "tools/shapes.hpp"

namespace quorvane::bench {
namespace {

// One mouse move of an anchored Line: the preview drawn on the picture,
// every cell rendered again in the "ZX" view (the dearer one), as after a
// change of view, and taken back.
void BM_LinePreviewMove_ZX(benchmark::State& state) {
  Picture picture = BusyPicture();
  picture.SetCurrentColour(11);
  Frame frame;
  auto canvas = std::make_unique<CanvasImage>();
  CanvasRenderer renderer;
  for (auto _ : state) {
    picture.TakeSnapshot();
    DrawLine(picture, 0, 0, kColumns - 1, kRows - 1);
    renderer.Invalidate();
    benchmark::DoNotOptimize(
        renderer.Render(picture, View::Zx, kBusyOverlay, *frame.image, *canvas));
    picture.RestoreSnapshot();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LinePreviewMove_ZX);

// The same for a Circle whose outline runs well past the grid's edges.
void BM_CirclePreviewMove_ZX(benchmark::State& state) {
  Picture picture = BusyPicture();
  picture.SetCurrentColour(11);
  Frame frame;
  auto canvas = std::make_unique<CanvasImage>();
  CanvasRenderer renderer;
  const std::int32_t radius = CircleRadius({16, 12}, {0, 0});
  for (auto _ : state) {
    picture.TakeSnapshot();
    DrawCircle(picture, 16, 12, radius);
    renderer.Invalidate();
    benchmark::DoNotOptimize(
        renderer.Render(picture, View::Zx, kBusyOverlay, *frame.image, *canvas));
    picture.RestoreSnapshot();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CirclePreviewMove_ZX);

// Just the shapes, to tell them apart from the render they ride on.
void BM_DrawLine_CornerToCorner(benchmark::State& state) {
  Picture picture = BusyPicture();
  for (auto _ : state) {
    DrawLine(picture, 0, 0, kColumns - 1, kRows - 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawLine_CornerToCorner);

void BM_DrawCircle_Large(benchmark::State& state) {
  Picture picture = BusyPicture();
  const std::int32_t radius = CircleRadius({16, 12}, {0, 0});
  for (auto _ : state) {
    DrawCircle(picture, 16, 12, radius);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawCircle_Large);

// A fill that covers all 768 cells; the two colours swap so every
// iteration fills the whole grid again.
void BM_FloodFill_WholeGrid(benchmark::State& state) {
  Picture picture;
  int target = 0;
  int colour = 5;
  for (auto _ : state) {
    picture.SetCurrentColour(colour);
    FloodFill(picture, 0, 0, target);
    std::swap(target, colour);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloodFill_WholeGrid);

}  // namespace
}  // namespace quorvane::bench
