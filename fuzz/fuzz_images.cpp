// libFuzzer target for the converter's readers: the image decoder (PNG,
// JPEG, WebP, HEIF/AVIF, GIF, BMP, TGA, PNM, with orientation and colour
// profiles) and the import behind it, and the .tap and .scr readers. The
// first byte picks the import options; the rest is the file. Whatever the
// bytes, a decode either fails with a reason or gives an image within the
// limits, the rows streamed into the cells give the cells of the whole
// frame, and every import gives a picture the renderer and the tools can use.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "files/screen_readers.hpp"
#include "import/import.hpp"
#include "require.hpp"

namespace {

using namespace quorvane;

using fuzz::Require;

void CheckPicture(const Picture& picture) {
  for (int n = 0; n < kCellCount; ++n) {
    Require(picture.IndexAt(n) < kPaletteSize, "index 0-71");
    Require(picture.AttributeAt(n) == Palette[picture.IndexAt(n)].attribute,
            "attribute of the index's row");
  }
}

void FuzzImage(std::span<const std::uint8_t> file, std::uint8_t choice) {
  DecodedImage image;
  std::string error;
  if (!DecodeImage(file, image, error)) {
    Require(!error.empty(), "a failed decode says why");
    Require(image.width == 0 && image.rgba.empty(), "a failed decode keeps nothing");
    return;
  }
  Require(image.width > 0 && image.height > 0, "a decoded image has pixels");
  Require(std::int64_t(image.width) * image.height <= kMaxImagePixels, "within the pixel limit");
  Require(image.rgba.size() == std::size_t(4) * image.width * image.height, "RGBA of its size");

  const Fit fits[] = {Fit::Stretch, Fit::Fit, Fit::Fill};
  ImportOptions options;
  options.fit = fits[choice % 3];
  if (choice & 16)
    options.crop = Crop{1 + image.width / 2, 1 + image.height / 3, image.width / 3, 1};
  CellColours cells;
  CellMask padding;
  ResampleToCells(image, options, cells, padding);
  for (int n = 0; n < kCellCount; ++n)
    for (double v : {cells[n].r, cells[n].g, cells[n].b}) {
      Require(v >= -1e-6 && v <= 1 + 1e-4, "cell colour 0-1");
      Require(!padding[n] || v == 0.0, "padding cells are row 0's black");
    }

  // The same image row by row, as the converter reads it.
  CellResampler streamed(options.fit, options.crop);
  std::string stream_error;
  if (DecodeImageRows(file, streamed, stream_error)) {
    CellColours streamed_cells;
    CellMask streamed_padding;
    streamed.Finish(streamed_cells, streamed_padding);
    for (int n = 0; n < kCellCount; ++n) {
      Require(streamed_padding[n] == padding[n], "the same padding row by row");
      Require(std::abs(streamed_cells[n].g - cells[n].g) < 1e-4, "the same cells row by row");
    }
  } else {
    Require(!stream_error.empty(), "a failed streamed decode says why");
  }
  CheckPicture(MatchCells(cells, (choice & 4) ? Match::Zx : Match::Flat,
                          (choice & 8) ? Dither::FloydSteinberg : Dither::None));
}

void FuzzTape(std::span<const std::uint8_t> file) {
  std::string error;
  const std::span<const std::uint8_t> found = FindTapePicture(file, error);
  if (found.empty()) {
    Require(!error.empty(), "a tape without a picture says why");
    return;
  }
  Require(found.size() == kCellCount || found.size() == kScreenFileSize, "a picture's size");
  Require(found.data() >= file.data() && found.data() + found.size() <= file.data() + file.size(),
          "inside the tape");
  if (found.size() == kScreenFileSize) {
    Picture picture;
    LoadScr(found.first<kScreenFileSize>(), picture);
    for (int n = 0; n < kCellCount; ++n)
      Require(picture.AttributeAt(n) == found[kAttributeOffset + n], "attributes as read");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  FuzzImage(file, data[0]);
  FuzzTape(file);
  return 0;
}
