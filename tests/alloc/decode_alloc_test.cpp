// Hostile image files whose headers ask for memory the decoder must not
// give them: the largest single allocation made while each is decoded.

#include <gtest/gtest.h>
#include <libheif/heif.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/heif_bytes.hpp"
#include "../support/jpeg_writer.hpp"
#include "../support/png_bytes.hpp"
#include "allocation_count.hpp"
#include "files/screen_readers.hpp"
#include "import/decode.hpp"
#include "import/import.hpp"
#include "import/peek.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using alloc_test::AllocationsDuring;

// Accepts every image and only counts its rows, allocating nothing itself, so the measured
// allocations are the decoder's.
struct NullSink : RowSink {
  int rows = 0;
  bool Start(int, int, Orientation, int, std::string&) override { return true; }
  void Row(int, const std::uint8_t*) override { ++rows; }
};

// Appends one PNG chunk: length, type, data and CRC, both numbers high byte first. The length
// covers the data alone, so 13 bytes give 0 0 0 13, while the CRC covers type and data, which is
// why `start` is taken after the length.
void AppendChunk(Bytes& png, const char* type, const Bytes& data) {
  const std::uint32_t length = std::uint32_t(data.size());
  for (int i = 3; i >= 0; --i) png.push_back(std::uint8_t(length >> (8 * i)));
  const std::size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const std::uint32_t crc = std::uint32_t(crc32(0, png.data() + start, uInt(png.size() - start)));
  for (int i = 3; i >= 0; --i) png.push_back(std::uint8_t(crc >> (8 * i)));
}

// A 16 x 12 grey PNG with `count` zTXt chunks before IDAT and as many after, each inflating to
// `text` bytes.
Bytes PngWithText(int count, std::size_t text) {
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // Width 16, height 12, 8 bits a sample, colour type 0 for grey; the last three zeros are
  // compression, filter and no interlacing.
  AppendChunk(png, "IHDR", {0, 0, 0, 16, 0, 0, 0, 12, 8, 0, 0, 0, 0});
  // A row is a filter byte and 16 samples, 17 bytes, so 12 rows take 204.
  Bytes rows(12 * 17, 0x80);
  for (int y = 0; y < 12; ++y) rows[17 * y] = 0;  // filter byte
  auto deflate = [](const Bytes& in) {
    // compressBound gives the worst case; compress2 then sets `size` to the length really written,
    // to which the buffer is cut.
    uLongf size = compressBound(uLong(in.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, in.data(), uLong(in.size()), 9), Z_OK);
    out.resize(size);
    return out;
  };
  // The keyword, the NUL that ends it, and compression method 0, deflate.
  Bytes ztxt = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  const Bytes packed = deflate(Bytes(text, 'a'));
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  // Before the pixels and after them: libpng reads both places.
  for (int i = 0; i < count; ++i) AppendChunk(png, "zTXt", ztxt);
  AppendChunk(png, "IDAT", deflate(rows));
  for (int i = 0; i < count; ++i) AppendChunk(png, "zTXt", ztxt);
  AppendChunk(png, "IEND", {});
  return png;
}

// Decodes small files that claim or unpack to far more than they hold, and checks both the outcome
// and the largest single allocation on the way.
TEST(DecodeAllocations, HostileHeadersGetNoLargeBuffers) {
  // 17 bytes: a TGA header less its last byte, claiming 8192 x 8192 in 24 bits.
  const Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x20, 0x00, 0x20, 24};
  // 2 x 20 chunks of 7.5 MB of text each, in 300 KB.
  const Bytes png = PngWithText(20, 7'500'000);
  struct Case {
    const char* what;
    const Bytes* file;
    bool decodes;
    const char* reason;
  };
  const Case cases[] = {
      {"17-byte TGA", &tga, false, "truncated"},
      {"PNG with zTXt chunks", &png, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NullSink sink;
    std::string error;
    bool ok = false;
    const auto counted = AllocationsDuring([&] { ok = DecodeImageRows(*c.file, sink, error); });
    EXPECT_EQ(ok, c.decodes) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // 1 MiB is well below one inflated text of 7.5 MB and the 201,326,592 bytes that 8192 x 8192 x
    // 3 would need, so a buffer for either fails here.
    EXPECT_LT(counted.largest, 1 << 20);
    // The PNG must deliver all 12 rows despite its texts; the cut TGA must fail before any row
    // reaches the sink.
    EXPECT_EQ(sink.rows, c.decodes ? 12 : 0);
  }
}

// ---- the batch's estimate against what each decoder holds ----------------------

// A smooth picture with some detail, as photos have: `channels` samples a
// pixel of 0-255.
std::uint8_t Sample(int x, int y, int k) {
  // Larger k steepens the slope across, so channels differ. At x 70, y 50, k 0 this is (10 + 10) ^
  // (3500 >> 9), or 20 ^ 6 = 18; the cast keeps the low 8 bits.
  return std::uint8_t((x * (k + 1) / 7 + y / 5) ^ (x * y >> 9));
}

// Builds a binary PNM, P6 for colour or P5 for grey, with two bytes a sample once maxval passes
// 255.
Bytes Pnm(int width, int height, bool colour, int maxval) {
  const int channels = colour ? 3 : 1, bytes = maxval > 255 ? 2 : 1;
  const std::string head = std::string(colour ? "P6" : "P5") + "\n" + std::to_string(width) + " " +
                           std::to_string(height) + "\n" + std::to_string(maxval) + "\n";
  Bytes file(head.begin(), head.end());
  file.reserve(file.size() + std::size_t(width) * height * channels * bytes);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < channels; ++k) {
        // Stretches 0-255 to 0-maxval: 128 at maxval 1023 becomes 513, written as the bytes 2 and
        // 1, high byte first as PNM wants.
        const int v = Sample(x, y, k) * maxval / 255;
        if (bytes == 2) file.push_back(std::uint8_t(v >> 8));
        file.push_back(std::uint8_t(v));
      }
  return file;
}

Bytes InterlacedPng(int width, int height) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  Bytes bytes;
  test_support::WritePngTo(png, bytes);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The whole frame is kept because png_write_image makes the seven Adam7 passes itself and goes
  // back over the rows for each.
  Bytes frame(std::size_t(3) * width * height);
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y) {
    rows[y] = frame.data() + std::size_t(3) * width * y;
    // x counts samples, not pixels: sample 7 is channel 1 of pixel 2.
    for (int x = 0; x < 3 * width; ++x) rows[y][x] = Sample(x / 3, y, x % 3);
  }
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

Bytes Webp(int width, int height) {
  Bytes rgb(std::size_t(3) * width * height);
  // i / 3 is the pixel's number in the frame: at width 1500, byte 4501 belongs to pixel 1500, so x
  // 0, y 1, channel 1.
  for (std::size_t i = 0; i < rgb.size(); ++i)
    rgb[i] = Sample(int(i / 3 % width), int(i / 3 / width), int(i % 3));
  std::uint8_t* out = nullptr;
  const std::size_t size = WebPEncodeRGB(rgb.data(), width, height, 3 * width, 60, &out);
  Bytes file(out, out + size);
  // The encoder allocated `out`, so it goes back through libwebp's own free, after the copy.
  WebPFree(out);
  return file;
}

// YCbCr planes of `chroma` at `depth` bits, coded by libheif's HEVC or AV1
// encoder at its fastest.
Bytes Heif(int width, int height, heif_compression_format format, heif_chroma chroma, int depth) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  EXPECT_EQ(heif_context_get_encoder_for_format(context, format, &encoder).code, heif_error_Ok);
  heif_encoder_set_lossy_quality(encoder, 50);
  if (format == heif_compression_AV1) heif_encoder_set_parameter_integer(encoder, "speed", 9);
  if (format == heif_compression_HEVC)
    heif_encoder_set_parameter_string(encoder, "preset", "ultrafast");
  // The coded chroma is an encoder setting apart from the image's own, so both are set from the
  // same argument.
  heif_encoder_set_parameter_string(encoder, "chroma", chroma == heif_chroma_444 ? "444" : "420");
  heif_image* image = nullptr;
  heif_image_create(width, height, heif_colorspace_YCbCr, chroma, &image);
  const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
  for (int c = 0; c < 3; ++c) {
    // 4:2:0 halves both chroma sides, rounding up: 1600 gives 800 and 1601 would give 801.
    const int w = c && chroma == heif_chroma_420 ? (width + 1) / 2 : width;
    const int h = c && chroma == heif_chroma_420 ? (height + 1) / 2 : height;
    heif_image_add_plane(image, channels[c], w, h, depth);
    int stride = 0;
    // Rows are `stride` bytes apart, which can be more than the samples fill, so positions are
    // worked out from it and not from w.
    std::uint8_t* plane = heif_image_get_plane(image, channels[c], &stride);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Chroma is drawn in to a quarter of its swing around the neutral 128, so it runs from 96
        // to 159.
        const int v = c ? 128 + (Sample(x, y, c) - 128) / 4 : Sample(x, y, 0);
        if (depth > 8) {
          // Shifted up to fill the deeper range: 200 becomes 800 at 10 bits. Each sample then
          // takes two bytes, hence the 2 * x.
          const auto wide = std::uint16_t(v << (depth - 8));
          std::memcpy(plane + std::size_t(stride) * y + 2 * x, &wide, 2);
        } else {
          plane[std::size_t(stride) * y + x] = std::uint8_t(v);
        }
      }
  }
  EXPECT_EQ(heif_context_encode_image(context, image, encoder, nullptr, nullptr).code,
            heif_error_Ok);
  // The bytes are taken out while the context still exists; the releases follow.
  const Bytes bytes = test_support::HeifFileBytes(context);
  heif_image_release(image);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return bytes;
}

// Reads a test file whole. A file that cannot be opened fails the expectation but does not stop
// the test, which goes on with no bytes.
Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(QUORVANE_IMPORT_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// For each format, compares the cost worked out from the file's head with the growth in live bytes
// while the whole file is decoded into a CellResampler.
TEST(DecodeAllocations, TheBatchEstimateCoversWhatEachDecoderHolds) {
  test_support::JpegSettings progressive;
  progressive.progressive = true;
  const auto jpeg = [](const test_support::JpegSettings& settings) {
    return test_support::EncodeJpegRows(2000, 1500, settings, [](int y, std::uint8_t* row) {
      for (int i = 0; i < 3 * 2000; ++i) row[i] = Sample(i / 3, y, i % 3);
    });
  };
  struct Case {
    const char* what;
    Bytes file;
  };
  // All files are encoded before the loop starts, so the encoders' own peaks fall outside the
  // measurements.
  const Case cases[] = {
      {"P6 of maxval 65535", Pnm(3000, 2000, true, 65535)},
      {"P5 of maxval 1023", Pnm(3000, 2000, false, 1023)},
      {"P6 of maxval 255", Pnm(3000, 2000, true, 255)},
      {"progressive JPEG", jpeg(progressive)},
      {"baseline JPEG", jpeg({})},
      {"interlaced PNG", InterlacedPng(1500, 1000)},
      {"WebP", Webp(1500, 1000)},
      {"HEIC, 8-bit 4:2:0", Heif(1600, 1200, heif_compression_HEVC, heif_chroma_420, 8)},
      {"HEIC, 8-bit 4:4:4", Heif(1600, 1200, heif_compression_HEVC, heif_chroma_444, 8)},
      {"HEIC, 10-bit 4:2:0", Heif(1600, 1200, heif_compression_HEVC, heif_chroma_420, 10)},
      {"AVIF, 8-bit 4:2:0", Heif(1600, 1200, heif_compression_AV1, heif_chroma_420, 8)},
      {"AVIF, 8-bit 4:4:4", Heif(1600, 1200, heif_compression_AV1, heif_chroma_444, 8)},
      {"HEIC grid", Fixture("grid-2x2.heic")},
      {"AVIF grid", Fixture("grid-2x2.avif")},
      // One 64 x 64 tile whose grid states 32 x 16 in its ispe but gives
      // 8192 x 4096 in its own data, the size libheif composes it at.
      {"HEIC grid larger than stated", Fixture("grid-larger-than-stated.heic")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The estimate sees at most kImageHeadSize bytes; the min keeps the span inside a shorter
    // file.
    const std::span<const std::uint8_t> head(c.file.data(),
                                             std::min(c.file.size(), kImageHeadSize));
    const std::uint64_t estimate = DecodeCost(PeekImageHeader(head));
    // Made before the baseline, so anything its constructor allocates is left out, while what it
    // takes during decoding counts.
    CellResampler cells(Fit::Fit, std::nullopt);
    std::string error;
    const long before = alloc_test::LiveBytes();
    // Puts the peak at the current level; without it the peak of an earlier case or of the
    // encoding would be measured instead.
    alloc_test::ResetPeak();
    EXPECT_TRUE(DecodeImageRows(c.file, cells, error)) << error;
    const long held = alloc_test::PeakLiveBytes() - before;
    // The estimate has to be an upper bound, so holding less passes and a single byte more fails.
    EXPECT_LE(std::uint64_t(held), estimate) << (held >> 10) << " KiB held";
    // Printed for passing cases too, which shows how much room each estimate leaves.
    std::fprintf(stderr, "%-22s held %7ld KiB, estimate %7llu KiB\n", c.what, held >> 10,
                 static_cast<unsigned long long>(estimate >> 10));
  }
}

// A zero length word makes a block of just its own two bytes, so the 16 MiB hold 8,388,608 of
// them. Even one byte noted per block would come to 8 MiB, against the 64 KiB allowed.
TEST(TapeAllocations, APictureIsFoundWithoutAnIndexOfEveryBlock) {
  // 16 MiB of zeros: 8 Mi empty blocks, and no picture among them.
  const Bytes zeros(std::size_t(16) << 20, 0);
  std::string error;
  const long before = alloc_test::LiveBytes();
  alloc_test::ResetPeak();
  EXPECT_TRUE(FindTapePicture(zeros, error).empty());
  // The peak is read after the call, so memory already given back by then still counts.
  EXPECT_LT(alloc_test::PeakLiveBytes() - before, 64l << 10);
  EXPECT_EQ(error, "no 768-byte block loading at 22528 nor 6912-byte block at 16384 on the tape");
}

}  // namespace
}  // namespace quorvane
