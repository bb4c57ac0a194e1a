#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "convert/batch.hpp"
#include "files/disk.hpp"
#include "files/formats.hpp"
#include "fixtures.hpp"
#include "import/import.hpp"

namespace quorvane::bench {
namespace {

constexpr int kPhotoWidth = 4000, kPhotoHeight = 3000;

// A 12-megapixel stand-in for a photo: smooth shapes with sensor-like noise,
// so the JPEG has the detail and the size (a few MB at quality 90) of one.
const std::vector<std::uint8_t>& PhotoJpeg() {
  static const std::vector<std::uint8_t> jpeg = [] {
    std::vector<std::uint8_t> rgb(std::size_t(3) * kPhotoWidth * kPhotoHeight);
    std::mt19937 random(12);
    for (int y = 0; y < kPhotoHeight; ++y)
      for (int x = 0; x < kPhotoWidth; ++x) {
        std::uint8_t* p = rgb.data() + 3 * (std::size_t(y) * kPhotoWidth + x);
        const double u = x / 400.0, v = y / 300.0;
        const int noise = int(random() % 25) - 12;
        p[0] = std::uint8_t(std::clamp(128 + 100 * std::sin(u + v) + noise, 0.0, 255.0));
        p[1] = std::uint8_t(std::clamp(128 + 90 * std::cos(1.3 * u - v) + noise, 0.0, 255.0));
        p[2] = std::uint8_t(std::clamp(128 + 80 * std::sin(0.7 * u * v) + noise, 0.0, 255.0));
      }
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = kPhotoWidth;
    info.image_height = kPhotoHeight;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = rgb.data() + std::size_t(3) * kPhotoWidth * info.next_scanline;
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
  }();
  return jpeg;
}

void BM_DecodeJpeg_4000x3000(benchmark::State& state) {
  const std::vector<std::uint8_t>& jpeg = PhotoJpeg();
  DecodedImage image;
  std::string error;
  for (auto _ : state) {
    if (!DecodeImage(jpeg, image, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(image.rgba.data());
  }
  state.counters["jpeg_bytes"] = double(jpeg.size());
}
BENCHMARK(BM_DecodeJpeg_4000x3000)->Unit(benchmark::kMillisecond);

// Everything after the decode: resample to cells in linear light, match.
void BM_Import_4000x3000(benchmark::State& state) {
  DecodedImage image;
  std::string error;
  if (!DecodeImage(PhotoJpeg(), image, error)) state.SkipWithError(error.c_str());
  const auto dither = state.range(0) ? Dither::FloydSteinberg : Dither::None;
  CellColours cells;
  for (auto _ : state) {
    ResampleToCells(image, Fit::Fit, cells);
    Picture picture = MatchCells(cells, Match::Flat, dither);
    benchmark::DoNotOptimize(picture.IndexGrid.data());
  }
}
BENCHMARK(BM_Import_4000x3000)->ArgName("fs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 500 busy .53c files to PNG, on one thread and on every core. The files
// live on tmpfs where there is one, so that the figure is the converter's
// work and not the disk's fsync.
class BatchFiles {
 public:
  BatchFiles() {
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    std::string pattern = (base / "quorvane-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::filesystem::create_directory(dir_ / "out");
    for (int i = 0; i < 500; ++i) {
      // Appended, not "p" + ...: GCC 12 warns falsely (-Wrestrict) on that at -O3.
      std::string stem = "p";
      stem += std::to_string(i);
      const std::string input = (dir_ / (stem + ".53c")).string();
      if (!WriteFileReplacing(input, Encode53c(BusyPicture(unsigned(i))))) std::abort();
      jobs_.push_back({input, (dir_ / "out" / (stem + ".png")).string(), convert::InputKind::K53c,
                       SaveFormat::Png});
    }
  }
  ~BatchFiles() { std::filesystem::remove_all(dir_); }
  const std::vector<convert::Job>& jobs() const { return jobs_; }

 private:
  std::filesystem::path dir_;
  std::vector<convert::Job> jobs_;
};

void BM_Batch500_53cToPng(benchmark::State& state) {
  static const BatchFiles files;
  const convert::Settings settings;
  for (auto _ : state) {
    if (!convert::RunJobs(files.jobs(), settings, unsigned(state.range(0)), false))
      state.SkipWithError("a conversion failed");
  }
  state.counters["cores"] = double(convert::DefaultThreads());
}
BENCHMARK(BM_Batch500_53cToPng)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(int(convert::DefaultThreads()))
    ->Iterations(1)
    ->Repetitions(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvane::bench
