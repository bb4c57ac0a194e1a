#include <benchmark/benchmark.h>

#include <vector>

#include "files/image_export.hpp"
#include "files/tape.hpp"
#include "fixtures.hpp"

namespace quorvane::bench {
namespace {

// Exports write the image as last rendered: a busy "ZX" view is the worst
// case for the PNG compressor.
void BM_ExportPng_ZX(benchmark::State& state) {
  const Picture picture = BusyPicture();
  Frame frame;
  RenderImagePass(picture, View::Zx, *frame.image);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!EncodePng(*frame.image, out)) state.SkipWithError("PNG encoder failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_ExportPng_ZX)->Unit(benchmark::kMillisecond);

void BM_ExportBmp_ZX(benchmark::State& state) {
  const Picture picture = BusyPicture();
  Frame frame;
  RenderImagePass(picture, View::Zx, *frame.image);
  for (auto _ : state) {
    std::vector<std::uint8_t> out = EncodeBmp(*frame.image);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ExportBmp_ZX);

void BM_EncodeTape(benchmark::State& state) {
  const Picture picture = BusyPicture();
  for (auto _ : state) {
    auto tape = EncodeTape(picture);
    benchmark::DoNotOptimize(tape.data());
  }
}
BENCHMARK(BM_EncodeTape);

}  // namespace
}  // namespace quorvane::bench
