#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/adobe_rgb.hpp"
#include "../tests/support/jpeg_writer.hpp"
#include "convert/batch.hpp"
#include "convert/process.hpp"
#include "files/disk.hpp"
#include "files/formats.hpp"
#include "fixtures.hpp"
#include "import/decode_internal.hpp"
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
    test_support::JpegSettings settings;
    settings.quality = 90;
    const std::vector<std::uint8_t> bytes =
        test_support::EncodeJpegRows(kPhotoWidth, kPhotoHeight, settings, [&](int y, JSAMPLE* row) {
          std::memcpy(row, rgb.data() + std::size_t(3) * kPhotoWidth * y,
                      std::size_t(3) * kPhotoWidth);
        });
    return bytes;
  }();
  return jpeg;
}

// The decode alone: rows handed to a sink that only looks at them.
struct TouchingSink : RowSink {
  std::uint8_t seen = 0;
  bool Start(int, int, Orientation, int, std::string&) override { return true; }
  void Row(int, const std::uint8_t* pixels) override { seen ^= pixels[0]; }
};

void BM_DecodeJpeg_4000x3000(benchmark::State& state) {
  const std::vector<std::uint8_t>& jpeg = PhotoJpeg();
  TouchingSink sink;
  std::string error;
  for (auto _ : state) {
    if (!DecodeImageRows(jpeg, sink, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(sink.seen);
  }
  state.counters["jpeg_bytes"] = double(jpeg.size());
}
BENCHMARK(BM_DecodeJpeg_4000x3000)->Unit(benchmark::kMillisecond);

// An Adobe RGB (1998) profile as the bytes a file carries.
const std::vector<std::uint8_t>& AdobeRgbIcc() {
  static const std::vector<std::uint8_t> icc = [] {
    cmsHPROFILE profile = test_support::AdobeRgbProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<std::uint8_t> icc(size);
    cmsSaveProfileToMem(profile, icc.data(), &size);
    cmsCloseProfile(profile);
    return icc;
  }();
  return icc;
}

// The same photo carrying that profile.
const std::vector<std::uint8_t>& AdobeRgbPhotoJpeg() {
  static const std::vector<std::uint8_t> jpeg = [] {
    DecodedImage image;
    std::string error;
    if (!DecodeImage(PhotoJpeg(), image, error)) std::abort();
    test_support::JpegSettings settings;
    settings.quality = 90;
    settings.icc = AdobeRgbIcc();
    return test_support::EncodeJpegRows(
        kPhotoWidth, kPhotoHeight, settings, [&](int y, JSAMPLE* row) {
          const std::uint8_t* in = image.rgba.data() + std::size_t(4) * kPhotoWidth * y;
          for (int x = 0; x < kPhotoWidth; ++x) std::memcpy(row + 3 * x, in + 4 * x, 3);
        });
  }();
  return jpeg;
}

// The decode into a sink that reads every byte, as the cell sums do, of the
// photo without a profile (arg 0) and with the Adobe RGB one (arg 1).
struct ReadingSink : RowSink {
  std::size_t row_bytes = 0;
  std::uint32_t sum = 0;
  bool Start(int width, int, Orientation, int channels, std::string&) override {
    row_bytes = std::size_t(width) * channels;
    return true;
  }
  void Row(int, const std::uint8_t* pixels) override {
    for (std::size_t i = 0; i < row_bytes; ++i) sum += pixels[i];
  }
};

void BM_DecodeJpegReadAll_4000x3000(benchmark::State& state) {
  const std::vector<std::uint8_t>& jpeg = state.range(0) ? AdobeRgbPhotoJpeg() : PhotoJpeg();
  ReadingSink sink;
  std::string error;
  for (auto _ : state) {
    if (!DecodeImageRows(jpeg, sink, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(sink.sum);
  }
}
BENCHMARK(BM_DecodeJpegReadAll_4000x3000)
    ->ArgName("adobe_rgb")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_ConvertJpeg_AdobeRgb_4000x3000(benchmark::State& state) {
  const std::vector<std::uint8_t>& jpeg = AdobeRgbPhotoJpeg();
  std::string error;
  for (auto _ : state) {
    Picture picture;
    if (!ImportImage(jpeg, ImportOptions{}, picture, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(picture.IndexGrid.data());
  }
}
BENCHMARK(BM_ConvertJpeg_AdobeRgb_4000x3000)->Unit(benchmark::kMillisecond);

// The colour conversion alone, 12 Mpx of the photo from Adobe RGB to sRGB:
// the decoder's tables (arg 0) against LittleCMS's own 8-bit transform
// (arg 1), whose results they equal.
void BM_ConvertColours_AdobeRgb_4000x3000(benchmark::State& state) {
  DecodedImage image;
  std::string error;
  if (!DecodeImage(PhotoJpeg(), image, error)) state.SkipWithError(error.c_str());
  const std::vector<std::uint8_t>& icc = AdobeRgbIcc();
  // RGB, as a JPEG gives it.
  std::vector<std::uint8_t> rgb(image.rgba.size() / 4 * 3);
  for (std::size_t i = 0; i < rgb.size() / 3; ++i) std::memcpy(&rgb[3 * i], &image.rgba[4 * i], 3);
  decode::ColourConverter tables;
  tables.UseProfile(icc, decode::ColourConverter::Layout::Rgb);
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM lcms =
      cmsCreateTransform(profile, TYPE_RGB_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  std::vector<std::uint8_t> out(rgb.size());
  const int pixels = image.width * image.height;
  for (auto _ : state) {
    if (state.range(0) == 0)
      tables.Convert(rgb.data(), out.data(), pixels);
    else
      cmsDoTransform(lcms, rgb.data(), out.data(), cmsUInt32Number(pixels));
    benchmark::DoNotOptimize(out.data());
  }
  cmsDeleteTransform(lcms);
  cmsCloseProfile(srgb);
  cmsCloseProfile(profile);
  if (tables.path() != decode::ColourConverter::Path::Tables) state.SkipWithError("no tables");
}
BENCHMARK(BM_ConvertColours_AdobeRgb_4000x3000)
    ->ArgName("littlecms")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The whole conversion of the JPEG to cells, its rows streamed into the
// cell sums: decode + import.
void BM_ConvertJpeg_4000x3000(benchmark::State& state) {
  const std::vector<std::uint8_t>& jpeg = PhotoJpeg();
  std::string error;
  for (auto _ : state) {
    Picture picture;
    if (!ImportImage(jpeg, ImportOptions{}, picture, error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(picture.IndexGrid.data());
  }
}
BENCHMARK(BM_ConvertJpeg_4000x3000)->Unit(benchmark::kMillisecond);

// The same with ImageMagick, as people script it:
//   convert IN -colorspace RGB -resize 32x24! -colorspace sRGB -remap PALETTE OUT
// a process each time, as the converter's own runs are.
void BM_ImageMagickRemap_4000x3000(benchmark::State& state) {
  if (std::system("command -v convert >/dev/null 2>&1") != 0) {
    state.SkipWithError("ImageMagick's convert is not installed");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
  const std::string input = (dir / "quorvane-bench-photo.jpg").string();
  const std::string palette = (dir / "quorvane-bench-palette.ppm").string();
  const std::string output = (dir / "quorvane-bench-remap.png").string();
  const std::vector<std::uint8_t>& jpeg = PhotoJpeg();
  std::string ppm = "P6 " + std::to_string(kPaletteSize) + " 1 255\n";
  for (const PaletteEntry& row : Palette)
    ppm += {char(RedOf(row.colour)), char(GreenOf(row.colour)), char(BlueOf(row.colour))};
  if (!WriteFileReplacing(input, jpeg) ||
      !WriteFileReplacing(palette, std::vector<std::uint8_t>(ppm.begin(), ppm.end()))) {
    state.SkipWithError("cannot write the inputs");
    return;
  }
  const std::string command = "convert " + input + " -colorspace RGB -resize '32x24!' " +
                              "-colorspace sRGB -remap " + palette + " " + output;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("convert failed");
  std::filesystem::remove(input);
  std::filesystem::remove(palette);
  std::filesystem::remove(output);
}
BENCHMARK(BM_ImageMagickRemap_4000x3000)->Iterations(2)->Unit(benchmark::kMillisecond);

// A progressive 8192 x 8192 JPEG of 993 scans, 298 KB: refused at the work
// bound (scans x blocks) instead of decoding for many seconds.
void BM_DecodeJpeg_ManyScans8192(benchmark::State& state) {
  std::FILE* f = std::fopen(QUORVANE_IMPORT_DATA "/slow-progressive-8192.jpg.gz", "rb");
  std::vector<std::uint8_t> packed(1 << 16), jpeg(400 << 10);
  packed.resize(f ? std::fread(packed.data(), 1, packed.size(), f) : 0);
  if (f) std::fclose(f);
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = packed.data();
  z.avail_in = uInt(packed.size());
  z.next_out = jpeg.data();
  z.avail_out = uInt(jpeg.size());
  const bool unpacked = inflate(&z, Z_FINISH) == Z_STREAM_END;
  jpeg.resize(z.total_out);
  inflateEnd(&z);
  if (!unpacked) {
    state.SkipWithError("cannot read the fixture");
    return;
  }
  TouchingSink sink;
  std::string error;
  for (auto _ : state) benchmark::DoNotOptimize(DecodeImageRows(jpeg, sink, error));
  state.counters["jpeg_bytes"] = double(jpeg.size());
}
BENCHMARK(BM_DecodeJpeg_ManyScans8192)->Iterations(1)->Unit(benchmark::kMillisecond);

// Everything after the decode, from a frame in memory: resample to cells in
// linear light, match.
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

// The matching alone over one photo's cells: each distance without dither,
// and each dither with the default distance.
void BM_MatchCells(benchmark::State& state) {
  DecodedImage image;
  std::string error;
  if (!DecodeImage(PhotoJpeg(), image, error)) state.SkipWithError(error.c_str());
  CellColours cells;
  ResampleToCells(image, Fit::Stretch, cells);
  MatchOptions options;
  options.distance = state.range(0) ? Distance::Ciede2000 : Distance::Balanced;
  options.dither = static_cast<Dither>(state.range(1));
  for (auto _ : state) {
    Picture picture = MatchCells(cells, options);
    benchmark::DoNotOptimize(picture.IndexGrid.data());
  }
}
BENCHMARK(BM_MatchCells)
    ->ArgNames({"ciede2000", "dither"})
    ->Args({0, int(Dither::None)})
    ->Args({1, int(Dither::None)})
    ->Args({0, int(Dither::FloydSteinberg)})
    ->Args({0, int(Dither::Ordered)})
    ->Unit(benchmark::kMillisecond);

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
