#include "files/tzx.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "files/tape.hpp"
#include "test_support.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

const Bytes kTzxHeader = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x14};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(Tzx, EachTapBlockBecomesAStandardSpeedBlockWithAOneSecondPause) {
  // A 2-byte header-flagged block, then a 3-byte data block.
  const Bytes tap = {0x02, 0x00, 0x00, 0x7F, 0x03, 0x00, 0xFF, 0x01, 0xFE};
  const Bytes expected = Concat({
      kTzxHeader,
      {0x10, 0xE8, 0x03, 0x02, 0x00, 0x00, 0x7F},        // ID, pause 1000, length 2
      {0x10, 0xE8, 0x03, 0x03, 0x00, 0xFF, 0x01, 0xFE},  // ID, pause 1000, length 3
  });
  EXPECT_EQ(EncodeTzx(tap), expected);
}

TEST(Tzx, KeepsOnlyTheWholeBlocksOfADamagedTap) {
  const Bytes block = {0x10, 0xE8, 0x03, 0x01, 0x00, 0x42};
  const Bytes empty_block = {0x10, 0xE8, 0x03, 0x00, 0x00};
  const struct {
    const char* what;
    Bytes tap;
    Bytes blocks;
  } cases[] = {
      {"empty tap", {}, {}},
      {"one byte of a length", {0x05}, {}},
      {"length without its bytes", {0x05, 0x00}, {}},
      {"block then a cut one", {0x01, 0x00, 0x42, 0x03, 0x00, 0xFF, 0x01}, block},
      {"block then a lone byte", {0x01, 0x00, 0x42, 0x07}, block},
      {"empty block kept", {0x00, 0x00, 0x01, 0x00, 0x42}, Concat({empty_block, block})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeTzx(c.tap), Concat({kTzxHeader, c.blocks})) << c.what;
  }
}

// tzxlist reads a .tap as standard speed blocks with 1000 ms pauses, so the
// listing of the TZX must match the tap's line for line.
TEST(Tzx, TzxlistListsItExactlyAsTheTap) {
  const std::string tzxlist = QUORVANE_TZXLIST;
  if (tzxlist.empty()) GTEST_SKIP() << "tzxlist (fuse-emulator-utils) not found at configure time";
  Picture picture;
  for (int n = 0; n < kCellCount; ++n) {
    picture.SetCurrentColour((13 * n + 5) % kPaletteSize);
    picture.SetCell(n % kColumns, n / kColumns);
  }
  const auto tap = EncodeTape(picture);
  testing::TempDir dir;
  testing::WriteAll(dir / "picture.tap", tap);
  testing::WriteAll(dir / "picture.tzx", EncodeTzx(tap));

  auto listing = [&](const std::string& name) {
    const testing::CommandResult listed = testing::Run("'" + tzxlist + "' '" + (dir / name) + "'");
    EXPECT_EQ(listed.status, 0) << listed.output;
    std::vector<std::string> lines = testing::TrimmedLines(listed.output);
    std::erase_if(lines, [](const std::string& l) { return l.starts_with("Listing of"); });
    return lines;
  };
  const std::vector<std::string> from_tzx = listing("picture.tzx");
  EXPECT_EQ(from_tzx, listing("picture.tap"));
  EXPECT_EQ(std::count(from_tzx.begin(), from_tzx.end(), "Block type 0x10 (Standard Speed Data)"),
            4);
  EXPECT_EQ(std::count(from_tzx.begin(), from_tzx.end(), "Pause length: 1000 ms"), 4);
  EXPECT_EQ(std::count(from_tzx.begin(), from_tzx.end(), R"(Bytes: "screen    " CODE  22528, 768)"),
            1);
}

}  // namespace
}  // namespace quorvane
