// The image decoder: every format by content, damaged and hostile files,
// orientation and colour profiles, and the memory of a large photo.

#include "import/decode.hpp"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <libheif/heif.h>
#include <malloc.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/adobe_rgb.hpp"
#include "../support/heif_bytes.hpp"
#include "../support/jpeg_writer.hpp"
#include "../support/png_bytes.hpp"
#include "import/decode_internal.hpp"
#include "import/import.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_IMPORT_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The fixtures' picture: 4 x 2 blocks of 8 pixels, labelled
//   A B C D     black white red     green
//   E F G H     blue  yellow cyan   magenta
// and the palette rows those colours come back as.
constexpr int kBlock = 8;
const std::uint8_t kBlockColours[8][3] = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},
                                          {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                                          {0, 255, 255}, {255, 0, 255}};
const int kBlockRows[8] = {0, 11, 15, 35, 55, 28, 48, 68};

Bytes BlocksRgba() {
  Bytes rgba(4 * 32 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t* c = kBlockColours[4 * (y / kBlock) + x / kBlock];
      std::uint8_t* p = rgba.data() + 4 * (32 * y + x);
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  return rgba;
}

Picture Convert(const Bytes& file, const ImportOptions& options, std::string* error = nullptr) {
  Picture picture;
  std::string reason;
  EXPECT_TRUE(ImportImage(file, options, picture, reason)) << reason;
  if (error) *error = reason;
  return picture;
}

ImportOptions Stretch() {
  ImportOptions options;
  options.fit = Fit::Stretch;
  return options;
}

// The blocks as shown, one string a row of blocks ("AB/CD"), against the
// cells of a stretched import.
void ExpectBlocks(const Picture& picture, const std::string& layout) {
  std::vector<std::string> rows(1);
  for (char c : layout) {
    if (c == '/')
      rows.emplace_back();
    else
      rows.back().push_back(c);
  }
  const int across = int(rows[0].size()), down = int(rows.size());
  int wrong = 0;
  for (int n = 0; n < kCellCount; ++n) {
    const int column = n % kColumns, row = n / kColumns;
    const char label = rows[row * down / kRows][column * across / kColumns];
    const int expected = kBlockRows[label - 'A'];
    if (picture.IndexAt(n) != expected && wrong++ < 4)
      ADD_FAILURE() << layout << ": cell " << n << " is row " << int(picture.IndexAt(n))
                    << ", expected " << label << " (row " << expected << ")";
  }
}

// The sink that just counts, standing in for the cell sums.
struct CountingSink : RowSink {
  std::int64_t rows = 0;
  bool Start(int, int, Orientation, int, std::string&) override { return true; }
  void Row(int, const std::uint8_t*) override { ++rows; }
};

// ---- encoders for the test files -----------------------------------------

// Full-size chroma and quality 100 unless set, for exact colours.
struct JpegOut : test_support::JpegSettings {
  JpegOut() {
    colour_space = JCS_EXT_RGBA;
    quality = 100;
    full_chroma = true;
  }
};
using test_support::EncodeJpegRows;

Bytes EncodeJpeg(const Bytes& rgba, int width, int height, const JpegOut& o) {
  return EncodeJpegRows(width, height, o, [&](int y, std::uint8_t* row) {
    const std::uint8_t* in = rgba.data() + std::size_t(4) * width * y;
    if (o.colour_space == JCS_GRAYSCALE)
      for (int x = 0; x < width; ++x) row[x] = in[4 * x];
    else
      std::memcpy(row, in, std::size_t(4) * width);
  });
}

struct PngOut {
  Bytes exif, icc;
  double gamma = 0;        // gAMA, when set
  bool adobe_rgb = false;  // cHRM of Adobe RGB's white point and primaries
  bool grey = false;       // 8-bit grey, from the red channel
};

Bytes EncodePng(const Bytes& rgba, int width, int height, const PngOut& o = {}) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes bytes;
  test_support::WritePngTo(png, bytes);
  png_set_IHDR(png, info, width, height, 8, o.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!o.exif.empty()) png_set_eXIf_1(png, info, png_uint_32(o.exif.size()), Bytes(o.exif).data());
  if (!o.icc.empty())
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, o.icc.data(),
                 png_uint_32(o.icc.size()));
  if (o.gamma > 0) png_set_gAMA(png, info, o.gamma);
  if (o.adobe_rgb) png_set_cHRM(png, info, 0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06);
  png_write_info(png, info);
  Bytes grey(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + std::size_t(4) * width * y;
    for (int x = 0; x < width && o.grey; ++x) grey[x] = row[4 * x];
    png_write_row(png, o.grey ? grey.data() : row);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

Bytes EncodeWebp(const Bytes& rgba, int width, int height, const Bytes& exif, const Bytes& icc) {
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, 4 * width, &out);
  WebPMux* mux = WebPMuxNew();
  const WebPData image = {out, size};
  WebPMuxSetImage(mux, &image, 1);
  if (!exif.empty()) {
    const WebPData chunk = {exif.data(), exif.size()};
    WebPMuxSetChunk(mux, "EXIF", &chunk, 1);
  }
  if (!icc.empty()) {
    const WebPData chunk = {icc.data(), icc.size()};
    WebPMuxSetChunk(mux, "ICCP", &chunk, 1);
  }
  WebPData assembled;
  WebPDataInit(&assembled);
  EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(out);
  return bytes;
}

// Lossless HEVC, turned by irot/imir boxes for `orientation`.
Bytes EncodeHeic(const Bytes& rgba, int width, int height, int orientation) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code,
            heif_error_Ok);
  heif_encoder_set_lossless(encoder, 1);
  heif_encoder_set_parameter_string(encoder, "chroma", "444");
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
  int stride = 0;
  std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      std::memcpy(plane + stride * y + 3 * x, rgba.data() + 4 * (width * y + x), 3);
  heif_encoding_options* options = heif_encoding_options_alloc();
  options->image_orientation = static_cast<heif_orientation>(orientation);
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, options, nullptr).code,
            heif_error_Ok);
  const Bytes bytes = test_support::HeifFileBytes(context);
  heif_encoding_options_free(options);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// A TIFF block holding only the Orientation tag, in either byte order.
Bytes ExifWithOrientation(int orientation, bool little_endian, bool jpeg_prefix) {
  Bytes tiff = little_endian ? Bytes{'I',
                                     'I',
                                     42,
                                     0,
                                     8,
                                     0,
                                     0,
                                     0,
                                     1,
                                     0,
                                     0x12,
                                     0x01,
                                     3,
                                     0,
                                     1,
                                     0,
                                     0,
                                     0,
                                     std::uint8_t(orientation),
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0,
                                     0}
                             : Bytes{'M',  'M',  0, 42, 0, 0, 0, 8, 0, 1,
                                     0x01, 0x12, 0, 3,  0, 0, 0, 1, 0, std::uint8_t(orientation),
                                     0,    0,    0, 0,  0, 0};
  if (jpeg_prefix) tiff.insert(tiff.begin(), {'E', 'x', 'i', 'f', 0, 0});
  return tiff;
}

// ---- every format, whole and cut short ---------------------------------------

TEST(Decode, EveryFormatByContentAndRefusesItCutShort) {
  struct Case {
    const char* file;
    const char* reason;  // of a cut-off copy
  };
  const Case cases[] = {
      {"blocks.png", "PNG"},       {"blocks-interlaced.png", "PNG"},
      {"blocks.jpg", "JPEG"},      {"blocks.webp", "WebP"},
      {"blocks.heic", "HEIF"},     {"blocks.avif", "HEIF"},
      {"blocks.gif", "truncated"}, {"blocks.bmp", "truncated"},
      {"blocks.tga", "truncated"}, {"blocks-rle.tga", "truncated"},
      {"blocks.ppm", "truncated"}, {"blocks.pgm", "truncated"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = Fixture(c.file);
    ASSERT_GT(file.size(), 60u);
    const Picture picture = Convert(file, Stretch());
    if (std::string(c.file) == "blocks.pgm") {
      EXPECT_EQ(picture.IndexAt(0), 0);  // grey: only the black block keeps its row
      EXPECT_EQ(picture.IndexAt(8), 11);
    } else {
      ExpectBlocks(picture, "ABCD/EFGH");
    }
    // Cut in the pixels (before any trailer), and just after the header.
    for (std::size_t keep :
         {file.size() * 9 / 10, file.size() * 3 / 4, file.size() / 2, std::size_t(40)}) {
      const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(keep));
      DecodedImage image;
      std::string error;
      EXPECT_FALSE(DecodeImage(cut, image, error)) << keep << " bytes";
      EXPECT_NE(error.find(c.reason), std::string::npos) << keep << " bytes: " << error;
      EXPECT_TRUE(image.rgba.empty());
    }
  }
}

TEST(Decode, HostileHeadersAreRefusedBeforeTheirPixels) {
  // A 31-byte RLE TGA that claims 24887 x 2068 pixels.
  Bytes tga_bomb = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x37, 0x61, 0x14, 0x08, 24, 0};
  tga_bomb.resize(31, 0xFF);
  // Header-only files of 22-54 bytes: a 1000 x 1000 BMP, GIF and PPM.
  Bytes bmp = {'B', 'M', 0, 0,    0, 0, 0, 0,    0, 0, 54, 0, 0, 0,  40,
               0,   0,   0, 0xE8, 3, 0, 0, 0xE8, 3, 0, 0,  1, 0, 24, 0};
  bmp.resize(54, 0);
  const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0xE8, 3, 0xE8, 3, 0, 0,
                     0,   ',', 0,   0,   0,   0,   0xE8, 3, 0xE8, 3, 0, 2};
  const std::string ppm_text = "P6\n1000 1000\n255\n";
  const Bytes ppm(ppm_text.begin(), ppm_text.end());
  // Header numbers that overflow stb's int: 36-byte files.
  auto text = [](const char* t) { return Bytes(t, t + std::strlen(t)); };
  const Bytes long_width = text("P6 99999999999999999999 1 255\nxxxxx");
  const Bytes long_height = text("P5 1 9999999999999999999999 255\nxxx");
  const Bytes long_max = text("P5 1 1 99999999999999999999999999\nx");
  struct Case {
    const char* what;
    const Bytes* file;
    const char* reason;
  };
  const Case cases[] = {
      {"TGA bomb", &tga_bomb, "truncated"},       {"BMP header", &bmp, "truncated"},
      {"GIF header", &gif, "truncated"},          {"PPM header", &ppm, "truncated"},
      {"PNM width", &long_width, "out of range"}, {"PNM height", &long_height, "out of range"},
      {"PNM maximum", &long_max, "out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DecodedImage image;
    std::string error;
    EXPECT_FALSE(DecodeImage(*c.file, image, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

TEST(Decode, TopDownBmp) {
  // 2 x 2, 24-bit, height -2: the first stored row is the top one.
  Bytes bmp = {'B', 'M', 70, 0, 0, 0, 0, 0,    0,    0,    54,   0, 0, 0,  40,
               0,   0,   0,  2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 24, 0};
  bmp.resize(54, 0);
  // BGR: red, green, pad; blue, white, pad.
  const Bytes pixels = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  DecodedImage image;
  std::string error;
  ASSERT_TRUE(DecodeImage(bmp, image, error)) << error;
  ASSERT_EQ(image.width, 2);
  ASSERT_EQ(image.height, 2);
  const Bytes expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  EXPECT_EQ(image.rgba, expected);
}

// An indexed Windows BMP, bottom-up, `bits` per index, with as many palette
// entries (0xRRGGBB) as given; `rows` top first.
Bytes IndexedBmp(int bits, const std::vector<std::uint32_t>& palette,
                 const std::vector<std::vector<int>>& rows, std::uint32_t offset = 0) {
  const int width = int(rows[0].size()), height = int(rows.size());
  if (offset == 0) offset = 54 + 4 * std::uint32_t(palette.size());
  Bytes bmp(54, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = std::uint8_t(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(10, offset);
  put32(14, 40);
  put32(18, std::uint32_t(width));
  put32(22, std::uint32_t(height));
  bmp[26] = 1, bmp[28] = std::uint8_t(bits);
  put32(46, std::uint32_t(palette.size()));
  for (std::uint32_t c : palette) bmp.insert(bmp.end(), {BlueOf(c), GreenOf(c), RedOf(c), 0});
  bmp.resize(offset, 0);
  const std::size_t row_bytes = (std::size_t(width) * bits + 31) / 32 * 4;
  for (int y = height - 1; y >= 0; --y) {
    Bytes row(row_bytes, 0);
    for (int x = 0; x < width; ++x)
      row[x * bits / 8] |= std::uint8_t(rows[y][x] << (8 - bits - x * bits % 8));
    bmp.insert(bmp.end(), row.begin(), row.end());
  }
  put32(2, std::uint32_t(bmp.size()));
  return bmp;
}

// Leaves `fill` in the stack below the caller, where the decoder's frames go.
[[gnu::noinline]] void FillStack(std::uint8_t fill) {
  volatile std::uint8_t area[1 << 16];
  for (volatile std::uint8_t& b : area) b = fill;
}

TEST(Decode, BmpIndicesPastAShortPaletteAreBlack) {
  struct Case {
    const char* what;
    int bits;
    std::vector<std::uint32_t> palette;
    std::vector<int> top;                  // the bottom row is all index 0
    std::vector<std::uint32_t> top_shown;  // 0xRRGGBB
  };
  const Case cases[] = {
      {"8-bit, one entry", 8, {0xFF0000}, {0, 1, 200, 255}, {0xFF0000, 0, 0, 0}},
      {"4-bit, two entries", 4, {0x00FF00, 0x0000FF}, {0, 1, 2, 15}, {0x00FF00, 0x0000FF, 0, 0}},
      {"1-bit, one entry", 1, {0xFFFFFF}, {0, 1, 1, 0}, {0xFFFFFF, 0, 0, 0xFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes bmp = IndexedBmp(c.bits, c.palette, {c.top, {0, 0, 0, 0}});
    Bytes expected;
    for (std::uint32_t colour : c.top_shown)
      expected.insert(expected.end(), {RedOf(colour), GreenOf(colour), BlueOf(colour), 255});
    for (int x = 0; x < 4; ++x)
      expected.insert(expected.end(),
                      {RedOf(c.palette[0]), GreenOf(c.palette[0]), BlueOf(c.palette[0]), 255});
    // Whatever the stack held before.
    for (std::uint8_t fill : {0x00, 0xA5, 0xFF}) {
      FillStack(fill);
      DecodedImage image;
      std::string error;
      ASSERT_TRUE(DecodeImage(bmp, image, error)) << error;
      EXPECT_EQ(image.rgba, expected) << "stack filled with " << int(fill);
    }
  }
  // A pixel offset inside the header leaves no room for any palette.
  Bytes inside = IndexedBmp(8, {}, {{0, 1, 2, 3}}, 50);
  inside.resize(inside.size() + 8, 0);
  DecodedImage image;
  std::string error;
  EXPECT_FALSE(DecodeImage(inside, image, error));
  EXPECT_NE(error.find("palette"), std::string::npos) << error;
}

TEST(Decode, HeifOverTheSideLimitIsRefusedByLibheifItself) {
  // libheif checks the limit as it reads the boxes, so that a grid of
  // repeated tiles is refused before it is composed; an image just over it
  // shows the limit is set. 8192 across still decodes.
  for (const int width : {8192, 8200}) {
    SCOPED_TRACE(width);
    Bytes rgba(std::size_t(4) * width * 16, 200);
    DecodedImage image;
    std::string error;
    const bool ok = DecodeImage(EncodeHeic(rgba, width, 16, 1), image, error);
    EXPECT_EQ(ok, width == 8192) << error;
    EXPECT_EQ(error.find(ok ? "" : "HEIF: "), 0u) << error;
  }
}

// ---- JPEG: warnings and work --------------------------------------------------

TEST(DecodeJpeg, HarmlessWarningsPassAndCorruptDataFails) {
  const Bytes rgba = BlocksRgba();
  const Bytes good = EncodeJpeg(rgba, 32, 16, {});
  ASSERT_EQ(good[6], 'J');  // the JFIF APP0 marker, version at 11-12
  Bytes future = good;
  future[11] = 2;  // JFIF 2.01: libjpeg warns "unknown JFIF revision"
  // Bytes that are no marker before the scan: "Corrupt JPEG data: 3
  // extraneous bytes before marker 0xda".
  Bytes extraneous = good;
  const std::uint8_t sos[] = {0xFF, 0xDA};
  const auto at = std::search(extraneous.begin(), extraneous.end(), sos, sos + 2);
  ASSERT_NE(at, extraneous.end());
  extraneous.insert(at, {0x12, 0x34, 0x56});
  Bytes cut(good.begin(), good.end() - 40);
  struct Case {
    const char* what;
    const Bytes* file;
    bool decodes;
  };
  for (const Case& c :
       {Case{"JFIF 2.01", &future, true}, Case{"extraneous bytes", &extraneous, false},
        Case{"cut short", &cut, false}}) {
    DecodedImage image;
    std::string error;
    EXPECT_EQ(DecodeImage(*c.file, image, error), c.decodes) << c.what << ": " << error;
  }
}

TEST(DecodeJpeg, ManyScansOverAManyBlockImageStopAtTheWorkBound) {
  // 8192 x 8192 in 4:2:0 with 993 valid scans, nearly all over the 1 Mi luma
  // blocks: every AC coefficient in its own band, in eleven successive-
  // approximation steps. 298 KB (3 KB gzipped here); within the old cap of
  // 1000 scans it took 17 s to decode.
  const Bytes packed = Fixture("slow-progressive-8192.jpg.gz");
  Bytes many(400 << 10);
  z_stream z{};
  ASSERT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = const_cast<Bytef*>(packed.data());
  z.avail_in = uInt(packed.size());
  z.next_out = many.data();
  z.avail_out = uInt(many.size());
  ASSERT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
  many.resize(z.total_out);
  inflateEnd(&z);

  CountingSink sink;
  std::string error;
  EXPECT_FALSE(DecodeImageRows(many, sink, error));
  EXPECT_NE(error.find("too much work"), std::string::npos) << error;
  EXPECT_EQ(sink.rows, 0);

  // The usual progression of a large image decodes.
  const int side = 2048;
  Bytes rgba(std::size_t(4) * side * side);
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = std::uint8_t((i / 4 % side) / 8);
  JpegOut usual;
  usual.progressive = true;
  DecodedImage image;
  EXPECT_TRUE(DecodeImage(EncodeJpeg(rgba, side, side, usual), image, error)) << error;
  EXPECT_EQ(image.width, side);
}

TEST(DecodeJpeg, FilesOfManyScansAreHeldToTheWholeFrameBounds) {
  // CMYK, arithmetic-coded, one scan per component: libjpeg keeps every
  // coefficient of such a file however its scans are coded.
  struct Case {
    const char* file;
    const char* reason;
  };
  const Case cases[] = {
      // 207 bytes claiming 16384 x 16384, 256 Mi pixels: 2 GB of coefficients.
      {"cmyk-scan-per-component-16384.jpg", "pixels; at most 67108864"},
      // 8192 x 8192: the pixels are allowed, their 512 MiB of coefficients not.
      {"cmyk-scan-per-component-8192.jpg", "512 MiB of coefficients"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes file = Fixture(c.file);
    ASSERT_LT(file.size(), 300u);
    CountingSink sink;
    std::string error;
    EXPECT_FALSE(DecodeImageRows(file, sink, error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_EQ(sink.rows, 0);
  }
}

// ---- orientation --------------------------------------------------------------

TEST(DecodeOrientation, EveryExifOrientationInEveryFormatThatCarriesIt) {
  // How the blocks show for EXIF Orientation 1-8.
  const char* shown[9] = {nullptr,       "ABCD/EFGH",   "DCBA/HGFE",   "HGFE/DCBA",  "EFGH/ABCD",
                          "AE/BF/CG/DH", "EA/FB/GC/HD", "HD/GC/FB/EA", "DH/CG/BF/AE"};
  const Bytes rgba = BlocksRgba();
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE("orientation " + std::to_string(o));
    const bool little = o % 2 == 0;  // both TIFF byte orders
    struct Case {
      const char* format;
      Bytes file;
    };
    JpegOut jpeg;
    jpeg.exif = ExifWithOrientation(o, little, true);
    PngOut png;
    png.exif = ExifWithOrientation(o, little, false);
    const Case cases[] = {
        {"JPEG", EncodeJpeg(rgba, 32, 16, jpeg)},
        {"PNG", EncodePng(rgba, 32, 16, png)},
        {"WebP", EncodeWebp(rgba, 32, 16, ExifWithOrientation(o, little, false), {})},
        {"HEIC", EncodeHeic(rgba, 32, 16, o)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.format);
      ExpectBlocks(Convert(c.file, Stretch()), shown[o]);
      DecodedImage image;
      std::string error;
      ASSERT_TRUE(DecodeImage(c.file, image, error)) << error;
      EXPECT_EQ(image.width, o >= 5 ? 16 : 32);
    }
  }
}

TEST(DecodeOrientation, ShortExifBlocksReadAsOrientationOne) {
  // 8-11 bytes: a TIFF header whose directory claims entries that are not there.
  const Bytes blocks[] = {{'I', 'I', 42, 0, 8, 0, 0, 0},
                          {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF},
                          {'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 0x01}};
  const Bytes rgba = BlocksRgba();
  for (const Bytes& block : blocks) {
    SCOPED_TRACE(std::to_string(block.size()) + " bytes");
    JpegOut jpeg;
    jpeg.exif = block;
    jpeg.exif.insert(jpeg.exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
    PngOut png;
    png.exif = block;
    const Bytes files[] = {EncodeJpeg(rgba, 32, 16, jpeg), EncodePng(rgba, 32, 16, png),
                           EncodeWebp(rgba, 32, 16, block, {})};
    for (const Bytes& file : files) {
      DecodedImage image;
      std::string error;
      ASSERT_TRUE(DecodeImage(file, image, error)) << error;
      EXPECT_EQ(image.width, 32);
      ExpectBlocks(Convert(file, Stretch()), "ABCD/EFGH");
    }
  }
  // The block cut out of a larger buffer whose next bytes hold an
  // Orientation entry: that entry is past the block and is not read.
  const Bytes buffer = {'I',  'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12,
                        0x01, 3,   0,  1, 0, 0, 0, 6, 0, 0, 0};
  for (std::size_t size = 8; size < buffer.size(); ++size)
    EXPECT_EQ(decode::ExifOrientation({buffer.data(), size}), 1) << size << " bytes";
  EXPECT_EQ(decode::ExifOrientation(buffer), 6);
}

TEST(DecodeOrientation, CropIsInTheShownImage) {
  // Orientation 6 shows the blocks as EA/FB/GC/HD, 16 x 32 pixels; the crop
  // keeps the lower right 8 x 16: C above D.
  JpegOut jpeg;
  jpeg.exif = ExifWithOrientation(6, true, true);
  ImportOptions options = Stretch();
  options.crop = Crop{8, 16, 8, 16};
  ExpectBlocks(Convert(EncodeJpeg(BlocksRgba(), 32, 16, jpeg), options), "C/D");
}

// ---- colour profiles ----------------------------------------------------------

// A photo-like test card: smooth sweeps of hue, saturation and lightness,
// with the saturated colours where an unconverted wide-gamut file is most
// wrong (hot pink, deep green, sky blue).
Bytes TestCard(int width, int height) {
  Bytes rgba(std::size_t(4) * width * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double hue = 6.0 * x / width, light = 0.15 + 0.8 * y / height;
      const double sat = 0.5 + 0.5 * std::sin(3.0 * x / width + 2.0 * y / height);
      const double f = hue - std::floor(hue);
      const double parts[6][3] = {{1, f, 0},     {1 - f, 1, 0}, {0, 1, f},
                                  {0, 1 - f, 1}, {f, 0, 1},     {1, 0, 1 - f}};
      const double* p = parts[int(hue) % 6];
      std::uint8_t* out = rgba.data() + 4 * (std::size_t(width) * y + x);
      for (int k = 0; k < 3; ++k) {
        const double v = light * (1 - sat + sat * p[k]);
        out[k] = std::uint8_t(std::lround(255 * std::clamp(v, 0.0, 1.0)));
      }
      out[3] = 255;
    }
  return rgba;
}

Bytes ProfileBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  return bytes;
}

// The same pixels re-encoded into `profile`'s colour space.
Bytes ToProfile(const Bytes& rgba, cmsHPROFILE profile) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGBA_8, profile, TYPE_RGBA_8,
                                       INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
  Bytes out(rgba.size());
  cmsDoTransform(t, rgba.data(), out.data(), cmsUInt32Number(rgba.size() / 4));
  cmsDeleteTransform(t);
  cmsCloseProfile(srgb);
  return out;
}

int CellsDiffering(const Picture& a, const Picture& b) {
  int n = 0;
  for (int i = 0; i < kCellCount; ++i) n += a.IndexAt(i) != b.IndexAt(i);
  return n;
}

TEST(DecodeColour, WideGamutAndGammaCopiesMatchTheirSrgbOriginal) {
  const int w = 256, h = 192;
  const Bytes card = TestCard(w, h);
  // Each cell's nearest row on its own: the default matching weighs a cell
  // against its neighbours, so one cell's rounding could move others.
  ImportOptions nearest = Stretch();
  nearest.distance = Distance::Ciede2000;
  const Picture original = Convert(EncodePng(card, w, h), nearest);

  cmsHPROFILE adobe = test_support::AdobeRgbProfile();
  const Bytes adobe_pixels = ToProfile(card, adobe), adobe_icc = ProfileBytes(adobe);
  cmsCloseProfile(adobe);
  // Gamma 1.8 with sRGB's primaries, as PNG's gAMA alone describes it.
  Bytes gamma_pixels = card;
  for (std::size_t i = 0; i < gamma_pixels.size(); ++i) {
    if (i % 4 == 3) continue;
    const double v = card[i] / 255.0;
    const double linear = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    gamma_pixels[i] = std::uint8_t(std::lround(255 * std::pow(linear, 1 / 1.8)));
  }

  // The pixels read as sRGB, as a decoder that ignores the profile reads
  // them: far off, so the comparison below means something.
  EXPECT_GT(CellsDiffering(original, Convert(EncodePng(adobe_pixels, w, h), nearest)), 100);

  JpegOut jpeg;
  jpeg.icc = adobe_icc;
  PngOut png_icc;
  png_icc.icc = adobe_icc;
  PngOut png_gamma;
  png_gamma.gamma = 1 / 1.8;
  PngOut png_chrm;
  png_chrm.gamma = 256 / 563.0;
  png_chrm.adobe_rgb = true;
  // A profile of 3 MiB (a long description beside it, two bytes a
  // character), inflated from its iCCP chunk: within what the decoder lets a
  // chunk take.
  PngOut png_large_icc;
  {
    cmsHPROFILE large = test_support::AdobeRgbProfile();
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    const std::string description(3 << 19, 'a');
    cmsMLUsetASCII(text, "en", "US", description.c_str());
    cmsWriteTag(large, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
    png_large_icc.icc = ProfileBytes(large);
    cmsCloseProfile(large);
  }
  ASSERT_GT(png_large_icc.icc.size(), 3u << 20);
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"JPEG, Adobe RGB profile", EncodeJpeg(adobe_pixels, w, h, jpeg)},
      {"PNG, Adobe RGB iCCP", EncodePng(adobe_pixels, w, h, png_icc)},
      {"WebP, Adobe RGB ICCP", EncodeWebp(adobe_pixels, w, h, {}, adobe_icc)},
      {"PNG, gAMA 1/1.8", EncodePng(gamma_pixels, w, h, png_gamma)},
      {"PNG, gAMA and cHRM of Adobe RGB", EncodePng(adobe_pixels, w, h, png_chrm)},
      {"PNG, 3 MiB iCCP", EncodePng(adobe_pixels, w, h, png_large_icc)},
  };
  for (const Case& c : cases)
    EXPECT_LE(CellsDiffering(original, Convert(c.file, nearest)), 6) << c.what;
}

// Profiles of every shape the tables take: parametric and tabulated curves,
// version 2 and 4, D65 and D50 white, and primaries that make the joined
// matrix the identity (a gamma alone).
struct ShaperProfile {
  const char* what;
  cmsHPROFILE profile;
};
std::vector<ShaperProfile> MatrixShaperProfiles() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0}, d50 = {0.3457, 0.3585, 1.0};
  const cmsCIExyYTRIPLE srgb = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  const cmsCIExyYTRIPLE p3 = {{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}};
  const cmsCIExyYTRIPLE prophoto = {
      {0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}};
  auto with = [](const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve,
                 double version) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsSetProfileVersion(profile, version);
    // Through its bytes, as a file carries it: colorants in s15.16.
    const Bytes bytes = ProfileBytes(profile);
    cmsCloseProfile(profile);
    return cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
  };
  std::vector<cmsUInt16Number> lstar(1024);
  for (std::size_t i = 0; i < lstar.size(); ++i) {
    const double v = i / 1023.0;
    lstar[i] = cmsUInt16Number(
        std::lround(65535 * (v <= 0.08 ? v * 100 / 903.3 : std::pow((v * 100 + 16) / 116, 3))));
  }
  cmsHPROFILE adobe = test_support::AdobeRgbProfile();
  const Bytes adobe_bytes = ProfileBytes(adobe);
  cmsCloseProfile(adobe);
  return {
      {"Adobe RGB, version 4",
       cmsOpenProfileFromMem(adobe_bytes.data(), cmsUInt32Number(adobe_bytes.size()))},
      {"Adobe RGB, version 2", with(d65, {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}},
                                    cmsBuildGamma(nullptr, 563.0 / 256), 2.1)},
      {"ProPhoto, D50, gamma 1.8", with(d50, prophoto, cmsBuildGamma(nullptr, 1.8), 4.3)},
      {"Display P3, tabulated L* curve",
       with(d65, p3, cmsBuildTabulatedToneCurve16(nullptr, 1024, lstar.data()), 2.1)},
      {"sRGB primaries, gamma 1.8", with(d65, srgb, cmsBuildGamma(nullptr, 1.8), 4.3)},
  };
}

TEST(DecodeColour, MatrixShaperTablesGiveLittleCmsOwnResultForEveryColour) {
  // Every 24-bit colour, and a sample of them with alpha beside.
  Bytes rgb(std::size_t(3) << 24), rgba(std::size_t(4) << 20);
  for (std::uint32_t c = 0; c < (1u << 24); ++c)
    for (int k = 0; k < 3; ++k) rgb[3 * c + k] = std::uint8_t(c >> (8 * k));
  for (std::uint32_t i = 0; i < (1u << 20); ++i) {
    const std::uint32_t c = i * 16 + i % 13;
    for (int k = 0; k < 3; ++k) rgba[4 * i + k] = std::uint8_t(c >> (8 * k));
    rgba[4 * i + 3] = std::uint8_t(i * 7);
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  for (const ShaperProfile& p : MatrixShaperProfiles()) {
    SCOPED_TRACE(p.what);
    ASSERT_NE(p.profile, nullptr);
    const Bytes icc = ProfileBytes(p.profile);
    for (const bool alpha : {false, true}) {
      const Bytes& in = alpha ? rgba : rgb;
      const int pixels = int(in.size() / (alpha ? 4 : 3));
      decode::ColourConverter ours;
      ours.UseProfile(icc, alpha ? decode::ColourConverter::Layout::Rgba
                                 : decode::ColourConverter::Layout::Rgb);
      ASSERT_EQ(ours.path(), decode::ColourConverter::Path::Tables);
      const cmsUInt32Number format = alpha ? TYPE_RGBA_8 : TYPE_RGB_8;
      cmsHTRANSFORM theirs = cmsCreateTransform(p.profile, format, srgb, format, INTENT_PERCEPTUAL,
                                                alpha ? cmsFLAGS_COPY_ALPHA : 0);
      Bytes a(in.size()), b(in.size());
      ours.Convert(in.data(), a.data(), pixels);
      cmsDoTransform(theirs, in.data(), b.data(), cmsUInt32Number(pixels));
      cmsDeleteTransform(theirs);
      int differing = 0;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && differing++ < 3)
          ADD_FAILURE() << (alpha ? "RGBA" : "RGB") << " byte " << i << ": " << int(a[i])
                        << " against LittleCMS's " << int(b[i]);
      EXPECT_EQ(differing, 0) << (alpha ? "RGBA" : "RGB");
    }
    cmsCloseProfile(p.profile);
  }
  cmsCloseProfile(srgb);
}

// Profiles that today's shortcuts got wrong, each against LittleCMS's own
// transform of the same pixels: a grey profile on a grey image, a curve
// that meets sRGB's only at a few points, colorants a little off sRGB's.
cmsHPROFILE ThroughBytes(cmsHPROFILE profile) {
  const Bytes bytes = ProfileBytes(profile);
  cmsCloseProfile(profile);
  return cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()));
}

TEST(DecodeColour, ProfilesGiveLittleCmsOwnBytes) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE srgb_primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const auto* srgb_curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));

  // sRGB's curve and a ripple that is zero at every sixteenth.
  std::vector<cmsUInt16Number> rippled(4096);
  for (std::size_t i = 0; i < rippled.size(); ++i) {
    const double x = i / 4095.0;
    const double y = cmsEvalToneCurveFloat(srgb_curve, float(x)) + 0.3 * std::sin(16 * M_PI * x);
    rippled[i] = cmsUInt16Number(std::lround(65535 * std::clamp(y, 0.0, 1.0)));
  }
  cmsToneCurve* ripple = cmsBuildTabulatedToneCurve16(nullptr, 4096, rippled.data());
  cmsToneCurve* ripples[3] = {ripple, ripple, ripple};
  cmsHPROFILE rippled_profile = ThroughBytes(cmsCreateRGBProfile(&d65, &srgb_primaries, ripples));
  cmsFreeToneCurve(ripple);

  cmsToneCurve* srgb_curves[3] = {cmsDupToneCurve(srgb_curve), cmsDupToneCurve(srgb_curve),
                                  cmsDupToneCurve(srgb_curve)};
  cmsHPROFILE off = cmsCreateRGBProfile(&d65, &srgb_primaries, srgb_curves);
  cmsCIEXYZ red = *static_cast<const cmsCIEXYZ*>(cmsReadTag(off, cmsSigRedColorantTag));
  red.X += 1.9e-3;
  cmsWriteTag(off, cmsSigRedColorantTag, &red);
  cmsHPROFILE off_profile = ThroughBytes(off);
  for (cmsToneCurve* curve : srgb_curves) cmsFreeToneCurve(curve);

  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE grey_profile = ThroughBytes(cmsCreateGrayProfile(cmsD50_xyY(), linear));
  cmsFreeToneCurve(linear);

  const int w = 256, h = 192;
  const Bytes card = TestCard(w, h);
  Bytes ramp(std::size_t(4) * w * h);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = i % 4 == 3 ? 255 : (i / 4) % 256;

  // LittleCMS's sRGB bytes for an RGB image's pixels, or a grey one's.
  const auto theirs = [&](cmsHPROFILE profile, const Bytes& rgba, bool grey) {
    Bytes in = rgba, out(rgba.size());
    if (grey)
      for (std::size_t i = 0; i < rgba.size() / 4; ++i) in[i] = rgba[4 * i];
    cmsHTRANSFORM t =
        cmsCreateTransform(profile, grey ? TYPE_GRAY_8 : TYPE_RGBA_8, srgb, TYPE_RGBA_8,
                           INTENT_PERCEPTUAL, grey ? 0 : cmsFLAGS_COPY_ALPHA);
    cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(rgba.size() / 4));
    cmsDeleteTransform(t);
    if (grey)
      for (std::size_t i = 3; i < out.size(); i += 4) out[i] = 255;
    return out;
  };
  const auto decoded = [](const Bytes& file) {
    DecodedImage image;
    std::string error;
    EXPECT_TRUE(DecodeImage(file, image, error)) << error;
    return image.rgba;
  };
  PngOut grey_png, rippled_png, off_png;
  grey_png.grey = true;
  grey_png.icc = ProfileBytes(grey_profile);
  rippled_png.icc = ProfileBytes(rippled_profile);
  off_png.icc = ProfileBytes(off_profile);
  JpegOut grey_jpeg;
  grey_jpeg.colour_space = JCS_GRAYSCALE;
  // A grey JPEG's pixels are what libjpeg decodes, read here without the profile.
  const Bytes jpeg_greys = decoded(EncodeJpeg(ramp, w, h, grey_jpeg));
  grey_jpeg.icc = grey_png.icc;

  struct Case {
    const char* what;
    Bytes file, expected;
  };
  const Case cases[] = {
      {"grey PNG, grey profile of gamma 1.0", EncodePng(ramp, w, h, grey_png),
       theirs(grey_profile, ramp, true)},
      {"grey JPEG, grey profile of gamma 1.0", EncodeJpeg(ramp, w, h, grey_jpeg),
       theirs(grey_profile, jpeg_greys, true)},
      {"a curve meeting sRGB's at every sixteenth", EncodePng(card, w, h, rippled_png),
       theirs(rippled_profile, card, false)},
      {"red colorant 1.9e-3 off sRGB's", EncodePng(card, w, h, off_png),
       theirs(off_profile, card, false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes ours = decoded(c.file);
    ASSERT_EQ(ours.size(), c.expected.size());
    int differing = 0, far = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      differing += ours[i] != c.expected[i];
      far = std::max(far, std::abs(ours[i] - c.expected[i]));
    }
    EXPECT_EQ(differing, 0) << "up to " << far << " levels off";
  }

  // sRGB's own profile, as a file carries it, changes no byte: it is
  // skipped, and LittleCMS agrees.
  cmsHPROFILE srgb_file = ThroughBytes(cmsCreate_sRGBProfile());
  decode::ColourConverter colour;
  colour.UseProfile(ProfileBytes(srgb_file), decode::ColourConverter::Layout::Rgba);
  EXPECT_EQ(colour.path(), decode::ColourConverter::Path::None);
  EXPECT_EQ(theirs(srgb_file, card, false), card);

  for (cmsHPROFILE p : {rippled_profile, off_profile, grey_profile, srgb_file, srgb})
    cmsCloseProfile(p);
}

// ---- memory -------------------------------------------------------------------

long PeakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(DecodeMemory, A108MegapixelJpegConvertsInAFewRowsOfMemory) {
  // In a child, whose peak is its own: make a 12000 x 9000 JPEG, then
  // convert it. The file stays in memory (as the converter holds it); the
  // decode and the cell sums must add little to that, where the whole RGBA
  // frame would be 412 MiB.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    malloc_trim(0);  // what earlier tests freed is no part of this figure
    const int w = 12000, h = 9000;
    JpegOut photo;
    photo.quality = 75;
    const Bytes file = EncodeJpegRows(w, h, photo, [&](int y, std::uint8_t* rgba) {
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) rgba[4 * x + k] = std::uint8_t((x / 40 + y / 30) * (k + 1));
    });
    {
      std::ofstream reset("/proc/self/clear_refs");  // the peak starts again from here
      reset << "5";
    }
    const long before = PeakKiB();
    Picture picture;
    std::string reason;
    const bool ok = ImportImage(file, ImportOptions{}, picture, reason);
    const long grown = PeakKiB() - before;
    std::fprintf(stderr, "file %zu KiB, peak before %ld KiB, grown by %ld KiB %s\n",
                 file.size() / 1024, before, grown, reason.c_str());
#if defined(__SANITIZE_ADDRESS__)
    const bool within = true;  // the sanitizer's own memory makes the total no measure
#else
    const bool within = before + grown < 64 * 1024;
#endif
    std::_Exit(ok && grown < 16 * 1024 && within ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the figures above";
}

TEST(DecodeMemory, RowByRowFormatsTakeMoreThanAFrameWouldHold) {
  // 20000 x 4000, 80 Mi pixels: over the whole-frame limit, fine row by row.
  const int w = 20000, h = 4000;
  JpegOut flat;
  flat.quality = 10;
  flat.colour_space = JCS_GRAYSCALE;
  const Bytes file =
      EncodeJpegRows(w, h, flat, [&](int, std::uint8_t* row) { std::memset(row, 90, w); });
  CountingSink sink;
  std::string error;
  ASSERT_TRUE(DecodeImageRows(file, sink, error)) << error;
  EXPECT_EQ(sink.rows, h);
  DecodedImage image;
  EXPECT_FALSE(DecodeImage(file, image, error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

// ---- HEIF grids ----------------------------------------------------------------
// Made by make_heif_grids.py: "grid-bomb" is one 2048 x 2048 tile referenced
// 15 x 15 times, a 30720 x 30720 grid whose ispe says 64 x 64; "grid-2x2" is
// red, green, blue and white 64 x 64 tiles in reading order.

TEST(DecodeMemory, HeifGridOfRepeatedTilesIsRefusedBeforeItIsComposed) {
  for (const char* name : {"grid-bomb.heic", "grid-bomb.avif"}) {
    SCOPED_TRACE(name);
    const Bytes file = Fixture(name);
    ASSERT_LT(file.size(), 8192u);
    // In a child, under a ceiling, so that a grid that does get composed
    // fails here rather than taking the machine's memory.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
#if !defined(__SANITIZE_ADDRESS__)
      const rlimit ceiling{1l << 30, 1l << 30};
      setrlimit(RLIMIT_AS, &ceiling);
#endif
      malloc_trim(0);
      {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
      }
      const long before = PeakKiB();
      DecodedImage image;
      std::string error;
      bool ok = true;
      try {
        ok = DecodeImage(file, image, error);
      } catch (const std::bad_alloc&) {
        error = "out of memory";
      }
      const long grown = PeakKiB() - before;
      const bool refused_by_size =
          error.find("exceeds the maximum image size") != std::string::npos ||
          error.find("too large") != std::string::npos;
      std::fprintf(stderr, "%s: grown by %ld KiB: %s\n", name, grown, error.c_str());
      std::_Exit(!ok && refused_by_size && grown < 32 * 1024 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "see the figures above";
  }
}

TEST(Decode, HonestHeifGridPutsEachTileInItsPlace) {
  const std::uint8_t tiles[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (const char* name : {"grid-2x2.heic", "grid-2x2.avif"}) {
    SCOPED_TRACE(name);
    DecodedImage image;
    std::string error;
    ASSERT_TRUE(DecodeImage(Fixture(name), image, error)) << error;
    ASSERT_EQ(image.width, 128);
    ASSERT_EQ(image.height, 128);
    int off = 0;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x) {
        const std::uint8_t* want = tiles[2 * (y / 64) + x / 64];
        const std::uint8_t* got = image.rgba.data() + 4 * (128 * y + x);
        for (int k = 0; k < 3; ++k) off += std::abs(int(got[k]) - want[k]) > 8;
        off += got[3] != 255;
      }
    EXPECT_EQ(off, 0);
  }
}

}  // namespace
}  // namespace quorvane
