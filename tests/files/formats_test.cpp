#include "files/formats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "files/tape.hpp"

namespace quorvane {
namespace {

// Every cell painted, each colour 0-71 used: 5 and 72 share no factor.
Picture VariedPicture(int shift = 0) {
  Picture picture;
  for (int n = 0; n < kCellCount; ++n) {
    picture.SetCurrentColour((5 * n + shift) % kPaletteSize);
    picture.SetCell(n % kColumns, n / kColumns);
  }
  return picture;
}

// Distinct snapshot contents, so a loader that writes into them shows.
Picture PictureWithSnapshot() {
  Picture picture = VariedPicture(7);
  picture.TakeSnapshot();
  picture.SetCurrentColour(20);
  picture.NewPicture();
  return picture;
}

std::vector<std::uint8_t> Slice(const auto& buffer, std::size_t from, std::size_t count) {
  return {buffer.begin() + from, buffer.begin() + from + count};
}

TEST(EnsureExtension, AppendsUnlessTheNameEndsInTheExtension) {
  struct Case {
    const char* name;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"sky", "53c", "sky.53c"},
      {"sky.53C", "53c", "sky.53C"},  // any case matches, and is kept
      {"sky.atr", "53c", "sky.atr.53c"},
      {"sky.53c", "atr", "sky.53c.atr"},
      {"/home/ann/Pictures/Sky.PnG", "png", "/home/ann/Pictures/Sky.PnG"},
      {"ab", "tap", "ab.tap"},  // shorter than ".tap"
      {"tap", "tap", "tap.tap"},
      {".tap", "tap", ".tap"},
      {"", "scr", ".scr"},
      {"sky.scr.bak", "scr", "sky.scr.bak.scr"},
      {"old.53c/sky", "53c", "old.53c/sky.53c"},
      {"skybmp", "bmp", "skybmp.bmp"},  // the dot counts
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EnsureExtension(c.name, c.extension), c.expected) << c.name << " + " << c.extension;
  }
}

TEST(DownloadName, EveryTypedNameKeepsItsExtensionAndFitsEveryBrowser) {
  const std::string long_stem(300, 'a');
  // 2-byte characters from an odd offset: a cut at 124 bytes would split one.
  std::string accents = "x";
  for (int i = 0; i < 100; ++i) accents += "\xc3\xa9";
  struct Case {
    std::string typed, extension, expected;
  };
  const Case cases[] = {
      {"pic", "53c", "pic.53c"},
      {"pic.53C", "53c", "pic.53C"},
      {"  pic  ", "tap", "pic.tap"},
      {"C:\\Users\\ann\\pic.png", "png", "pic.png"},
      {"/uploads/../pic", "atr", "pic.atr"},
      {"..pic", "53c", "pic.53c"},
      {". .pic.atr", "atr", "pic.atr"},
      {"pic.", "scr", "pic..scr"},
      {".", "53c", ""},
      {"..", "53c", ""},
      {".53c", "53c", ""},
      {" .53c", "53c", ""},
      {"", "53c", ""},
      {"dir/", "53c", ""},
      {long_stem, "53c", std::string(124, 'a') + ".53c"},
      {long_stem + ".png", "png", std::string(124, 'a') + ".png"},
      {accents, "53c", "x" + accents.substr(1, 122) + ".53c"},
  };
  for (const Case& c : cases) {
    const std::string got = DownloadName(c.typed, c.extension);
    EXPECT_EQ(got, c.expected) << c.typed;
    EXPECT_LE(got.size(), kMaxDownloadNameBytes) << c.typed;
  }
}

// Cells at the corners and at the start of the second row pin down the
// row-major order, 32 cells to a row.
TEST(Encode, CellsAreRowMajorInEveryFormat) {
  Picture picture;
  struct Paint {
    int column, row, colour;
    std::size_t offset;
    std::uint8_t attribute;
  };
  const Paint paints[] = {
      {0, 0, 11, 0, 0x7F},
      {31, 0, 3, 31, 0x0E},
      {0, 1, 20, 32, 0x56},
      {31, 23, 71, 767, 0x53},
  };
  for (const Paint& p : paints) {
    picture.SetCurrentColour(p.colour);
    picture.SetCell(p.column, p.row);
  }
  const PictureBytes indices = Encode53c(picture);
  const PictureBytes attributes = EncodeAtr(picture);
  const auto screen = EncodeScr(picture);
  PictureBytes expected_indices{};
  PictureBytes expected_attributes{};
  for (const Paint& p : paints) {
    expected_indices[p.offset] = static_cast<std::uint8_t>(p.colour);
    expected_attributes[p.offset] = p.attribute;
  }
  EXPECT_EQ(indices, expected_indices);
  EXPECT_EQ(attributes, expected_attributes);
  EXPECT_EQ(Slice(screen, 6144, 768), Slice(expected_attributes, 0, 768));
}

TEST(Encode, ScreenIsTheCheckerboardThenTheAttributes) {
  const Picture picture = VariedPicture();
  const auto screen = EncodeScr(picture);
  ASSERT_EQ(screen.size(), 6912u);
  for (std::size_t run = 0; run < 24; ++run) {
    const std::uint8_t fill = run % 2 == 0 ? 0x55 : 0xAA;
    EXPECT_EQ(Slice(screen, 256 * run, 256), std::vector<std::uint8_t>(256, fill)) << "run " << run;
  }
  const PictureBytes atr = EncodeAtr(picture);
  EXPECT_EQ(Slice(screen, 6144, 768), Slice(atr, 0, 768));
}

// Both file types bring back the indices and the attributes; the bitmap and
// both snapshots are not part of a file and stay as they were.
TEST(RoundTrip, EachFileTypeRestoresIndicesAndAttributesOnly) {
  struct Case {
    const char* name;
    bool (*round_trip)(const Picture& source, Picture& loaded);
  };
  const Case cases[] = {
      {".53c",
       [](const Picture& source, Picture& loaded) { return Load53c(Encode53c(source), loaded); }},
      {".atr",
       [](const Picture& source, Picture& loaded) {
         LoadAtr(EncodeAtr(source), loaded);
         return true;
       }},
  };
  const Picture source = VariedPicture();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Picture loaded = PictureWithSnapshot();
    const Picture before = loaded;

    ASSERT_TRUE(c.round_trip(source, loaded));

    EXPECT_EQ(Slice(loaded.IndexGrid, 0, 768), Slice(source.IndexGrid, 0, 768));
    EXPECT_EQ(Slice(loaded.ScreenImage, 6144, 768), Slice(source.ScreenImage, 6144, 768));
    EXPECT_EQ(Slice(loaded.ScreenImage, 0, 6144), Slice(before.ScreenImage, 0, 6144));
    EXPECT_EQ(Slice(loaded.ScreenImage, 6912, 768), Slice(before.ScreenImage, 6912, 768));
    EXPECT_EQ(Slice(loaded.IndexGrid, 768, 768), Slice(before.IndexGrid, 768, 768));
  }
}

TEST(LoadAtr, AttributesWithoutAPaletteRowKeepTheOldIndex) {
  Picture picture;
  picture.SetCurrentColour(20);
  picture.NewPicture();
  struct Case {
    int cell;
    std::uint8_t attribute;
    std::uint8_t index;
  };
  const Case cases[] = {
      {0, 0x7F, 11},   // bright white on white
      {1, 0x07, 2},    // white ink on black paper
      {2, 0x38, 20},   // black ink on white paper: ink < paper, no row
      {3, 0x87, 20},   // 0x07 with flash
      {4, 0xFF, 20},   // 0x7F with flash
      {767, 0x00, 0},  // the last cell too
  };
  PictureBytes bytes;
  bytes.fill(0x56);  // row 20's own attribute
  for (const Case& c : cases) bytes[c.cell] = c.attribute;

  LoadAtr(bytes, picture);

  for (const Case& c : cases) {
    EXPECT_EQ(picture.AttributeAt(c.cell), c.attribute) << "cell " << c.cell;
    EXPECT_EQ(picture.IndexAt(c.cell), c.index) << "cell " << c.cell;
  }
}

TEST(LoadAtr, AFileOfUnmatchedAttributesLeavesTheIndexGridAlone) {
  Picture picture = PictureWithSnapshot();
  picture.SetCurrentColour(0);
  picture.SetCell(3, 3);
  const auto indices_before = picture.IndexGrid;
  PictureBytes bytes;
  bytes.fill(0x38);

  LoadAtr(bytes, picture);

  EXPECT_EQ(Slice(picture.ScreenImage, 6144, 768), std::vector<std::uint8_t>(768, 0x38));
  EXPECT_EQ(picture.IndexGrid, indices_before);
  // A later .53c save still writes the old picture.
  EXPECT_EQ(Slice(Encode53c(picture), 0, 768), Slice(indices_before, 0, 768));
}

// The converter's rule: the row that looks the same, index and attribute.
TEST(TakeLookAlikeRows, AnAttributeWithoutARowTakesItsInkAndPaperSwappedWithoutFlash) {
  struct Case {
    std::uint8_t loaded, attribute, index;
  };
  const Case cases[] = {
      {0x38, 0x07, 2},   // black ink on white paper
      {0x87, 0x07, 2},   // flash only
      {0xB8, 0x07, 2},   // both
      {0x79, 0x4F, 58},  // bright blue ink on bright white paper
      {0xC0, 0x40, 1},   // bright black on black, flashing
      {0x56, 0x56, 20},  // a row's own attribute stays
      {0x00, 0x00, 0},
  };
  PictureBytes bytes;
  bytes.fill(0x7F);
  for (std::size_t i = 0; i < std::size(cases); ++i) bytes[i] = cases[i].loaded;
  Picture picture;
  LoadAtr(bytes, picture);

  EXPECT_EQ(TakeLookAlikeRows(picture), 5);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(picture.AttributeAt(int(i)), cases[i].attribute) << i;
    EXPECT_EQ(picture.IndexAt(int(i)), cases[i].index) << i;
  }
  EXPECT_EQ(picture.IndexAt(kCellCount - 1), 11);
  EXPECT_EQ(TakeLookAlikeRows(picture), 0);
}

TEST(Flash, AttributesWithFlashAreSavedAsLoaded) {
  PictureBytes loaded;
  for (int n = 0; n < kCellCount; ++n) loaded[n] = static_cast<std::uint8_t>(0x80 | (n * 37));
  Picture picture;
  LoadAtr(loaded, picture);

  const PictureBytes atr = EncodeAtr(picture);
  const auto screen = EncodeScr(picture);
  const auto tape = EncodeTape(picture);

  EXPECT_EQ(atr, loaded);
  EXPECT_EQ(Slice(screen, 6144, 768), Slice(loaded, 0, 768));
  EXPECT_EQ(Slice(tape, 175, 768), Slice(loaded, 0, 768));
}

TEST(Load53c, RefusesAByteWithoutAPaletteRowAndChangesNothing) {
  struct Case {
    int cell;
    std::uint8_t value;
  };
  // The last cell catches a loader that stores bytes before it has seen them all.
  const Case cases[] = {{0, 72}, {767, 72}, {400, 255}, {767, 128}};
  for (const Case& c : cases) {
    Picture picture = PictureWithSnapshot();
    const Picture before = picture;
    PictureBytes bytes = Encode53c(VariedPicture(3));
    bytes[c.cell] = c.value;

    EXPECT_FALSE(Load53c(bytes, picture)) << "byte " << int(c.value) << " at " << c.cell;
    EXPECT_EQ(picture.ScreenImage, before.ScreenImage)
        << "byte " << int(c.value) << " at " << c.cell;
    EXPECT_EQ(picture.IndexGrid, before.IndexGrid) << "byte " << int(c.value) << " at " << c.cell;
  }
}

}  // namespace
}  // namespace quorvane
