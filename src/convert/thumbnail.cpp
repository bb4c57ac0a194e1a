#include "convert/thumbnail.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <new>
#include <span>

#include "convert/same_file.hpp"
#include "files/disk.hpp"
#include "files/formats.hpp"
#include "files/image_export.hpp"
#include "files/screen_readers.hpp"
#include "import/colour.hpp"

namespace quorvane::convert {

namespace {

// 4 x 4 image pixels: 2 x 2 Spectrum pixels.
constexpr int kBlock = 4;
constexpr int kBlocksWide = kImageWidth / kBlock;
constexpr int kBlocksHigh = kImageHeight / kBlock;

const std::array<float, 256>& SrgbToLinearTable() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(SrgbToLinear(i / 255.0));
    return t;
  }();
  return table;
}

struct Tap {
  int source;
  double weight;
};

// For each of `to` output pixels, the source pixels of `from` it covers and
// the share of each: box resampling, which for shrinking is the area average.
std::vector<std::vector<Tap>> AreaTaps(int from, int to) {
  std::vector<std::vector<Tap>> taps(to);
  const double scale = double(from) / to;
  for (int i = 0; i < to; ++i) {
    const double begin = i * scale, end = (i + 1) * scale;
    for (int s = int(begin); s < from && s < end; ++s) {
      const double overlap = std::min(end, s + 1.0) - std::max(begin, double(s));
      if (overlap > 1e-9) taps[i].push_back({s, overlap / scale});
    }
  }
  return taps;
}

// A screen's own bitmap, for a .scr or a tape's 6912-byte block: most are
// drawn in pixels, not in the checkerboard, and a thumbnail shows them as a
// Spectrum does rather than the attributes alone. Whether one was copied.
bool TakeScreenBitmap(const std::string& input, InputKind kind, Picture& picture) {
  if (kind != InputKind::Scr && kind != InputKind::Tap) return false;
  std::vector<std::uint8_t> bytes;
  if (ReadWholeFile(input, MaxInputSize(kind), bytes) != 0) return false;
  std::span<const std::uint8_t> screen(bytes);
  if (kind == InputKind::Tap) {
    std::string error;
    screen = FindTapePicture(screen, error);
  }
  if (screen.size() != kScreenFileSize) return false;
  std::copy_n(screen.begin(), kBitmapSize, picture.ScreenImage.begin());
  return true;
}

}  // namespace

SmallImage ScaleForThumbnail(const RgbImage& image, int size) {
  const auto& linear = SrgbToLinearTable();
  // Block averages, linear light, three channels per block.
  std::vector<double> blocks(std::size_t(kBlocksWide) * kBlocksHigh * 3, 0.0);
  for (int y = 0; y < kImageHeight; ++y) {
    const std::uint8_t* row = image.pixels.data() + std::size_t(y) * kImageStride;
    double* out = blocks.data() + std::size_t(y / kBlock) * kBlocksWide * 3;
    for (int x = 0; x < kImageWidth; ++x)
      for (int c = 0; c < 3; ++c) out[(x / kBlock) * 3 + c] += linear[row[x * 3 + c]];
  }
  for (double& v : blocks) v /= kBlock * kBlock;

  SmallImage result;
  result.width = std::clamp(size, 1, kMaxThumbnailSize);
  result.height = std::max(1, int(std::lround(result.width * double(kImageHeight) / kImageWidth)));
  const auto across = AreaTaps(kBlocksWide, result.width);
  const auto down = AreaTaps(kBlocksHigh, result.height);

  // Across first, into width x kBlocksHigh, then down.
  std::vector<double> wide(std::size_t(result.width) * kBlocksHigh * 3, 0.0);
  for (int y = 0; y < kBlocksHigh; ++y)
    for (int x = 0; x < result.width; ++x)
      for (const Tap& tap : across[x])
        for (int c = 0; c < 3; ++c)
          wide[(std::size_t(y) * result.width + x) * 3 + c] +=
              tap.weight * blocks[(std::size_t(y) * kBlocksWide + tap.source) * 3 + c];
  result.rgb.resize(std::size_t(result.width) * result.height * 3);
  for (int y = 0; y < result.height; ++y)
    for (int x = 0; x < result.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double v = 0;
        for (const Tap& tap : down[y])
          v += tap.weight * wide[(std::size_t(tap.source) * result.width + x) * 3 + c];
        result.rgb[(std::size_t(y) * result.width + x) * 3 + c] = LinearToSrgb8(v);
      }
  return result;
}

bool WriteThumbnail(const std::string& input, InputKind kind, int size, const std::string& output,
                    const Settings& settings, std::string& messages) {
  // A file manager names a fresh file; a user's slip must not cost the picture.
  if (WritesOver(output, input)) {
    messages += MessageLine(input, "the output is the input itself; nothing written");
    return false;
  }
  Converter converter(settings);
  try {
    Picture picture;
    if (!converter.Read({input, output, kind, SaveFormat::Png}, picture, messages)) return false;
    TakeScreenBitmap(input, kind, picture);
    auto image = std::make_unique<RgbImage>();
    RenderImagePass(picture, View::Zx, *image);
    const SmallImage small = ScaleForThumbnail(*image, size);
    std::vector<std::uint8_t> png;
    const WriteResult written = EncodePngRgb(small.rgb.data(), small.width, small.height, png)
                                    ? WriteFileReplacing(output, png)
                                    : WriteResult{ENOMEM};
    if (!written) {
      messages += MessageLine(output, "cannot write: " + ErrorReason(written.error));
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    messages += MessageLine(input, "out of memory");
    return false;
  }
}

}  // namespace quorvane::convert
