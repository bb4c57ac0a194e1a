// Hostile image files whose headers ask for memory the decoder must not
// give them: the largest single allocation made while each is decoded.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "allocation_count.hpp"
#include "import/decode.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using alloc_test::AllocationsDuring;

struct NullSink : RowSink {
  int rows = 0;
  bool Start(int, int, Orientation, int, std::string&) override { return true; }
  void Row(int, const std::uint8_t*) override { ++rows; }
};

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
  AppendChunk(png, "IHDR", {0, 0, 0, 16, 0, 0, 0, 12, 8, 0, 0, 0, 0});
  Bytes rows(12 * 17, 0x80);
  for (int y = 0; y < 12; ++y) rows[17 * y] = 0;  // filter byte
  auto deflate = [](const Bytes& in) {
    uLongf size = compressBound(uLong(in.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, in.data(), uLong(in.size()), 9), Z_OK);
    out.resize(size);
    return out;
  };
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
    EXPECT_LT(counted.largest, 1 << 20);
    EXPECT_EQ(sink.rows, c.decodes ? 12 : 0);
  }
}

}  // namespace
}  // namespace quorvane
