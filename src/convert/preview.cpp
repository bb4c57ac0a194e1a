#include "convert/preview.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "files/disk.hpp"
#include "files/image_export.hpp"
#include "import/colour.hpp"

namespace quorvane::convert {

namespace {

constexpr int kGap = 8;
constexpr int kSheetWidth = 3 * kImageWidth + 2 * kGap;
constexpr std::uint8_t kBackground = 48;

// The source fitted into one panel, each panel pixel the average of the
// source pixels it covers, in linear light.
void DrawSource(const DecodedImage& image, std::vector<std::uint8_t>& sheet) {
  const double scale =
      std::min(double(kImageWidth) / image.width, double(kImageHeight) / image.height);
  const int w = std::max(1, int(image.width * scale)), h = std::max(1, int(image.height * scale));
  const int left = (kImageWidth - w) / 2, top = (kImageHeight - h) / 2;
  float linear[256];
  for (int i = 0; i < 256; ++i) linear[i] = float(SrgbToLinear(i / 255.0));
  for (int y = 0; y < h; ++y) {
    const int y0 = int(std::int64_t(y) * image.height / h);
    const int y1 = std::max(y0 + 1, int(std::int64_t(y + 1) * image.height / h));
    for (int x = 0; x < w; ++x) {
      const int x0 = int(std::int64_t(x) * image.width / w);
      const int x1 = std::max(x0 + 1, int(std::int64_t(x + 1) * image.width / w));
      double sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = image.rgba.data() + 4 * (std::size_t(sy) * image.width + sx);
          for (int k = 0; k < 3; ++k) sum[k] += linear[p[k]] * (p[3] / 255.0);
        }
      const double count = double(y1 - y0) * (x1 - x0);
      std::uint8_t* out = sheet.data() + 3 * (std::size_t(top + y) * kSheetWidth + left + x);
      for (int k = 0; k < 3; ++k) out[k] = LinearToSrgb8(sum[k] / count);
    }
  }
}

// The part of the shown image that --crop converts, cut to the image.
DecodedImage Cropped(const DecodedImage& image, const Crop& crop) {
  const int x0 = std::clamp(crop.x, 0, image.width), y0 = std::clamp(crop.y, 0, image.height);
  const int x1 = int(std::min<std::int64_t>(image.width, std::int64_t(crop.x) + crop.width));
  const int y1 = int(std::min<std::int64_t>(image.height, std::int64_t(crop.y) + crop.height));
  DecodedImage part;
  part.width = std::max(0, x1 - x0);
  part.height = std::max(0, y1 - y0);
  part.rgba.resize(std::size_t(4) * part.width * part.height);
  for (int y = 0; y < part.height; ++y)
    std::memcpy(part.rgba.data() + std::size_t(4) * part.width * y,
                image.rgba.data() + 4 * (std::size_t(y0 + y) * image.width + x0),
                std::size_t(4) * part.width);
  return part;
}

void DrawView(const Picture& picture, View view, int panel, std::vector<std::uint8_t>& sheet) {
  static RgbImage image;
  RenderImagePass(picture, view, image);
  const int left = panel * (kImageWidth + kGap);
  for (int y = 0; y < kImageHeight; ++y)
    std::memcpy(sheet.data() + 3 * (std::size_t(y) * kSheetWidth + left), image.Pixel(0, y),
                kImageStride);
}

}  // namespace

bool WritePreview(const std::string& input, const Settings& settings, const std::string& output,
                  std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (const int read_error = ReadWholeFile(input, kMaxImageFileSize, bytes); read_error != 0) {
    error = ErrorReason(read_error);
    return false;
  }
  // One decode feeds both the source panel and the import.
  struct Both : RowSink {
    FrameCollector frame;
    CellResampler cells;
    explicit Both(const ImportOptions& o) : cells(o.fit, o.crop) {}
    bool Start(int width, int height, Orientation orientation, int channels,
               std::string& error) override {
      return frame.Start(width, height, orientation, channels, error) &&
             cells.Start(width, height, orientation, channels, error);
    }
    void Row(int y, const std::uint8_t* pixels) override {
      frame.Row(y, pixels);
      cells.Row(y, pixels);
    }
  } both(settings.import);
  if (!DecodeImageRows(bytes, both, error)) return false;
  DecodedImage image;
  both.frame.Finish(image);
  // The source as converted: turned upright by the frame, then cropped.
  if (settings.import.crop) image = Cropped(image, *settings.import.crop);
  const Picture picture = MatchResampled(both.cells, settings.import);
  std::vector<std::uint8_t> sheet(std::size_t(3) * kSheetWidth * kImageHeight, kBackground);
  DrawSource(image, sheet);
  DrawView(picture, View::Flat53c, 1, sheet);
  DrawView(picture, View::Zx, 2, sheet);
  std::vector<std::uint8_t> png;
  const WriteResult written = EncodePngRgb(sheet.data(), kSheetWidth, kImageHeight, png)
                                  ? WriteFileReplacing(output, png)
                                  : WriteResult{ENOMEM};
  if (!written) {
    error = std::string("cannot write the preview: ") + ErrorReason(written.error);
    return false;
  }
  return true;
}

}  // namespace quorvane::convert
