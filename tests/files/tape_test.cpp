#include "files/tape.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "test_support.hpp"

namespace quorvane {
namespace {

// The 172 fixed bytes of every tape, as a hex listing by file offset.
constexpr const char* kFixedTapeListing[] = {
    "13 00 00 00 63 68 75 6E 6B 79 20 20 20 20 7E 00",  //   0
    "0A 00 7E 00 08 80 00 FF 00 00 1C 00 EA 21 00 40",  //  16
    "11 01 40 36 55 01 00 01 ED B0 36 AA 0D ED B0 21",  //  32
    "00 40 06 16 ED B0 C9 0D 00 0A 10 00 EF 22 22 AF",  //  48
    "32 32 35 32 38 0E 00 00 00 58 00 0D 00 14 39 00",  //  64
    "E7 30 0E 00 00 00 00 00 3A F9 C0 28 BE 32 33 36",  //  80
    "33 35 0E 00 00 53 5C 00 2B 32 35 36 0E 00 00 00",  //  96
    "01 00 2A BE 32 33 36 33 36 0E 00 00 54 5C 00 2B",  // 112
    "35 0E 00 00 05 00 00 29 0D 00 1E 09 00 F2 30 0E",  // 128
    "00 00 00 00 00 0D 1F 13 00 00 03 73 63 72 65 65",  // 144
    "6E 20 20 20 20 00 03 00 58 00 80 D4",              // 160
};

std::vector<std::uint8_t> FixedTapeBytes() {
  std::vector<std::uint8_t> bytes;
  for (const char* line : kFixedTapeListing) {
    std::istringstream in(line);
    unsigned value;
    while (in >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  }
  return bytes;
}

Picture PaintedPicture() {
  Picture picture;
  for (int n = 0; n < kCellCount; ++n) {
    picture.SetCurrentColour((11 * n) % kPaletteSize);
    picture.SetCell(n % kColumns, n / kColumns);
  }
  return picture;
}

TEST(Tape, StartsWithTheFixedLoaderWhateverThePicture) {
  const std::vector<std::uint8_t> expected = FixedTapeBytes();
  ASSERT_EQ(expected.size(), 172u);
  std::vector<std::uint8_t> tables(TapeLoader.begin(), TapeLoader.end());
  tables.insert(tables.end(), TapeCodeHeader.begin(), TapeCodeHeader.end());
  EXPECT_EQ(tables, expected);

  for (const Picture& picture : {Picture(), PaintedPicture()}) {
    const auto tape = EncodeTape(picture);
    ASSERT_EQ(tape.size(), 944u);
    EXPECT_EQ(std::vector<std::uint8_t>(tape.begin(), tape.begin() + 172), expected);
  }
}

// Walks the blocks by their length fields; each one's last byte is the XOR of
// the flag and the payload.
TEST(Tape, EveryBlockChecksUnderTheXorRule) {
  const auto tape = EncodeTape(PaintedPicture());
  struct Block {
    std::size_t length;
    std::uint8_t flag;
  };
  const Block blocks[] = {{19, 0x00}, {128, 0xFF}, {19, 0x00}, {770, 0xFF}};
  std::vector<std::uint8_t> checksums;
  std::size_t at = 0;
  for (const Block& block : blocks) {
    ASSERT_LE(at + 2, tape.size());
    const std::size_t length = tape[at] | (tape[at + 1] << 8);
    ASSERT_EQ(length, block.length) << "block at " << at;
    ASSERT_LE(at + 2 + length, tape.size());
    EXPECT_EQ(tape[at + 2], block.flag) << "block at " << at;
    std::uint8_t x = 0;
    for (std::size_t i = at + 2; i < at + 1 + length; ++i) x ^= tape[i];
    EXPECT_EQ(x, tape[at + 1 + length]) << "block at " << at;
    checksums.push_back(tape[at + 1 + length]);
    at += 2 + length;
  }
  EXPECT_EQ(at, tape.size());
  EXPECT_EQ(checksums[0], 0x08);
  EXPECT_EQ(checksums[1], 0x1F);
  EXPECT_EQ(checksums[2], 0xD4);
}

TEST(Tape, DataBlockHoldsTheAttributesAndTheirChecksum) {
  Picture cleared;
  cleared.SetCurrentColour(20);
  cleared.NewPicture();  // 768 x 0x56: an even count of equal bytes cancels out

  Picture one_seven;
  one_seven.SetCurrentColour(2);  // attribute 7
  one_seven.SetCell(5, 3);

  const auto cleared_tape = EncodeTape(cleared);
  const auto seven_tape = EncodeTape(one_seven);

  EXPECT_EQ(std::vector<std::uint8_t>(cleared_tape.begin() + 172, cleared_tape.begin() + 175),
            (std::vector<std::uint8_t>{0x02, 0x03, 0xFF}));
  EXPECT_EQ(cleared_tape[175], 0x56);
  EXPECT_EQ(cleared_tape[942], 0x56);
  EXPECT_EQ(cleared_tape[943], 0xFF);

  for (std::size_t i = 175; i < 943; ++i) {
    EXPECT_EQ(seven_tape[i], i == 175 + 32 * 3 + 5 ? 7 : 0) << "offset " << i;
  }
  EXPECT_EQ(seven_tape[943], 0xF8);
}

TEST(Tape, TzxlistReadsTheLoaderAndTheScreenBytes) {
  const std::string tzxlist = QUORVANE_TZXLIST;
  if (tzxlist.empty()) GTEST_SKIP() << "tzxlist (fuse-emulator-utils) not found at configure time";
  testing::TempDir dir;
  const std::string path = dir / "picture.tap";
  const auto tape = EncodeTape(PaintedPicture());
  testing::WriteAll(path, tape);

  const testing::CommandResult listed = testing::Run("'" + tzxlist + "' '" + path + "'");
  ASSERT_EQ(listed.status, 0) << listed.output;

  const std::vector<std::string> lines = testing::TrimmedLines(listed.output);
  auto count = [&](std::string_view starts, std::string_view ends = "") {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.size() >= starts.size() + ends.size() && l.starts_with(starts) && l.ends_with(ends);
    });
  };
  EXPECT_EQ(count(R"(Program: "chunky    " LINE 10)"), 1) << listed.output;
  EXPECT_EQ(count(R"(Bytes: "screen    " CODE )", " 22528, 768"), 1) << listed.output;
  EXPECT_EQ(count("Block type 0x10 (Standard Speed Data)"), 4) << listed.output;
  EXPECT_EQ(count("Checksum: 0x", " (PASS)"), 4) << listed.output;
  EXPECT_EQ(listed.output.find("FAIL"), std::string::npos) << listed.output;
}

}  // namespace
}  // namespace quorvane
