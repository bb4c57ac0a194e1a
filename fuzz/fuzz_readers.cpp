// libFuzzer target for the two picture readers. The first 768 bytes of the
// input are one file, the next 768 another (the first again when the input is
// shorter); both go through both readers in turn, and after every load the
// picture must still be one the renderer and the tools can use.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "files/formats.hpp"

namespace {

using quorvane::kAttributeOffset;
using quorvane::kCellCount;
using quorvane::kPaletteSize;
using quorvane::Palette;
using quorvane::PaletteIndexOfAttribute;
using quorvane::Picture;
using quorvane::PictureBytes;

void Require(bool condition, const char* what, int cell = -1) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s (cell %d)\n", what, cell);
  std::abort();
}

// Holds for every picture, whatever was loaded.
void CheckIndices(const Picture& picture) {
  for (int n = 0; n < kCellCount; ++n) Require(picture.IndexAt(n) < kPaletteSize, "index 0-71", n);
}

// Bitmap and snapshots belong to no file format.
void CheckUntouched(const Picture& picture, const Picture& reference) {
  Require(
      std::memcmp(picture.ScreenImage.data(), reference.ScreenImage.data(), kAttributeOffset) == 0,
      "bitmap untouched");
  Require(std::memcmp(picture.ScreenImage.data() + quorvane::kAttributeSnapshotOffset,
                      reference.ScreenImage.data() + quorvane::kAttributeSnapshotOffset,
                      kCellCount) == 0,
          "attribute snapshot untouched");
  Require(std::memcmp(picture.IndexGrid.data() + quorvane::kIndexSnapshotOffset,
                      reference.IndexGrid.data() + quorvane::kIndexSnapshotOffset, kCellCount) == 0,
          "index snapshot untouched");
}

void Load53cChecked(const PictureBytes& bytes, Picture& picture) {
  const Picture before = picture;
  bool valid = true;
  for (std::uint8_t b : bytes) valid = valid && b < kPaletteSize;
  const bool loaded = quorvane::Load53c(bytes, picture);
  Require(loaded == valid, ".53c accepted exactly when every byte names a palette row");
  if (loaded) {
    for (int n = 0; n < kCellCount; ++n) {
      Require(picture.IndexAt(n) == bytes[n], ".53c index as read", n);
      Require(picture.AttributeAt(n) == Palette[picture.IndexAt(n)].attribute,
              ".53c attribute from the palette", n);
    }
  } else {
    Require(picture.ScreenImage == before.ScreenImage && picture.IndexGrid == before.IndexGrid,
            "refused .53c leaves the picture untouched");
  }
  CheckIndices(picture);
}

// The model's own search, tabled once: the reader under test has its own table.
const std::array<int, 256>& ExpectedRows() {
  static const std::array<int, 256> rows = [] {
    std::array<int, 256> table;
    for (int a = 0; a < 256; ++a) table[a] = PaletteIndexOfAttribute(static_cast<std::uint8_t>(a));
    return table;
  }();
  return rows;
}

void LoadAtrChecked(const PictureBytes& bytes, Picture& picture) {
  const Picture before = picture;
  quorvane::LoadAtr(bytes, picture);
  for (int n = 0; n < kCellCount; ++n) {
    Require(picture.AttributeAt(n) == bytes[n], ".atr attribute as read", n);
    const int row = ExpectedRows()[bytes[n]];
    Require(picture.IndexAt(n) == (row >= 0 ? row : before.IndexAt(n)),
            ".atr index from the palette, else kept", n);
  }
  CheckIndices(picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PictureBytes first{};
  PictureBytes second{};
  const std::size_t first_size = size < kCellCount ? size : kCellCount;
  std::memcpy(first.data(), data, first_size);
  if (size > kCellCount) {
    const std::size_t rest = size - kCellCount;
    std::memcpy(second.data(), data + kCellCount, rest < kCellCount ? rest : kCellCount);
  } else {
    second = first;
  }

  // A picture with snapshot contents of its own, so that stray writes show.
  Picture picture;
  picture.SetCurrentColour(first[0] % kPaletteSize);
  picture.NewPicture();
  picture.TakeSnapshot();
  picture.SetCurrentColour(second[0] % kPaletteSize);
  picture.NewPicture();
  const Picture reference = picture;

  for (const PictureBytes* bytes : {&first, &second}) {
    LoadAtrChecked(*bytes, picture);
    Load53cChecked(*bytes, picture);
  }
  LoadAtrChecked(second, picture);
  CheckUntouched(picture, reference);
  return 0;
}
