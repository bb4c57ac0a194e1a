// The decoder of builds without libheif: HEIF and AVIF files are still
// recognised, by their ftyp box's brand, and refused for what they are.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "import/decode_internal.hpp"

namespace quorvane::decode {
namespace {

std::vector<std::uint8_t> Box(const std::string& head) {
  return std::vector<std::uint8_t>(head.begin(), head.end());
}

TEST(HeifNone, TellsHeifAndAvifBrandsFromOtherFiles) {
  const struct {
    std::string bytes;
    bool heif;
  } cases[] = {
      {std::string("\0\0\0\x18", 4) + "ftypheic\0\0\0\0mif1heic", true},
      {std::string("\0\0\0\x1c", 4) + "ftypavif\0\0\0\0avifmif1miaf", true},
      {std::string("\0\0\0\x18", 4) + "ftypmif1\0\0\0\0mif1heic", true},
      {std::string("\0\0\0\x18", 4) + "ftypavis\0\0\0\0avismsf1", true},
      {std::string("\0\0\0\x18", 4) + "ftypisom\0\0\0\0isomiso2", false},  // an MP4 video
      {std::string("\0\0\0\x18", 4) + "ftypHEIC\0\0\0\0", false},          // brands are exact
      {std::string("\0\0\0\x18", 4) + "ftyphei", false},                   // ends in the brand
      {std::string("\0\0\0\x18", 4) + "moovheic\0\0\0\0", false},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHeif(Box(c.bytes)), c.heif) << c.bytes.substr(4);
}

TEST(HeifNone, RefusesToDecodeAndSaysSo) {
  EXPECT_FALSE(ReadsHeif());
  struct Sink : RowSink {
    bool Start(int, int, Orientation, int, std::string&) override { return started = true; }
    void Row(int, const std::uint8_t*) override {}
    bool started = false;
  } sink;
  std::string error;
  EXPECT_FALSE(DecodeHeifRows(Box(std::string("\0\0\0\x18", 4) + "ftypheic\0\0\0\0"), sink, error));
  EXPECT_EQ(error, "HEIF images are not read in the browser");
  EXPECT_FALSE(sink.started);
}

}  // namespace
}  // namespace quorvane::decode
