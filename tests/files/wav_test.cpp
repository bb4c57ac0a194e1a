#include "files/wav.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "files/tape.hpp"

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Le(const Bytes& b, std::size_t at, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

std::string Tag(const Bytes& b, std::size_t at) {
  return std::string(b.begin() + at, b.begin() + at + 4);
}

// What a tape reader makes of the samples: edges are changes of level, pulses
// the runs between them, classified by length and timed against the ROM's
// T-state figures.
struct DecodedBlock {
  int pilot_pulses = 0;
  Bytes bytes;
  std::size_t pause_samples = 0;
};

struct DecodedTape {
  std::vector<DecodedBlock> blocks;
  std::string error;            // empty when every pulse made sense
  double worst_edge_error = 0;  // samples between an edge and its exact time
  bool two_levels = true;       // only 0x00 and 0xFF occur
};

DecodedTape Decode(const Bytes& samples) {
  DecodedTape tape;
  std::vector<std::size_t> runs;
  for (std::size_t i = 0; i < samples.size();) {
    std::size_t j = i;
    while (j < samples.size() && samples[j] == samples[i]) ++j;
    tape.two_levels &= samples[i] == 0x00 || samples[i] == 0xFF;
    runs.push_back(j - i);
    i = j;
  }

  double t = 0;  // exact T-states of the pulses read so far
  std::size_t at = 0;
  std::size_t position = 0;  // in samples
  auto take = [&](double t_states) {
    t += t_states;
    position += runs[at++];
    const double exact = t * 44100.0 / 3500000.0;
    tape.worst_edge_error = std::max(tape.worst_edge_error, std::abs(position - exact));
  };
  auto near = [](std::size_t run, double t_states) {
    return std::abs(run - t_states * 44100.0 / 3500000.0) < 1.0;
  };

  while (at < runs.size()) {
    DecodedBlock block;
    while (at < runs.size() && near(runs[at], 2168)) {
      take(2168);
      ++block.pilot_pulses;
    }
    if (at + 2 > runs.size() || !near(runs[at], 667) || !near(runs[at + 1], 735)) {
      tape.error = "no sync pulses after pilot " + std::to_string(tape.blocks.size());
      return tape;
    }
    take(667);
    take(735);
    int bits = 0;
    unsigned byte = 0;
    while (at < runs.size() && runs[at] < 1000) {
      if (at + 1 >= runs.size() || runs[at + 1] >= 1000) {
        tape.error = "lone data pulse in block " + std::to_string(tape.blocks.size());
        return tape;
      }
      const bool one = near(runs[at], 1710) && near(runs[at + 1], 1710);
      if (!one && !(near(runs[at], 855) && near(runs[at + 1], 855))) {
        tape.error = "unequal or odd pulse pair in block " + std::to_string(tape.blocks.size());
        return tape;
      }
      take(one ? 1710 : 855);
      take(one ? 1710 : 855);
      byte = byte << 1 | (one ? 1 : 0);
      if (++bits == 8) {
        block.bytes.push_back(static_cast<std::uint8_t>(byte));
        bits = byte = 0;
      }
    }
    if (bits != 0) {
      tape.error = "block " + std::to_string(tape.blocks.size()) + " ends inside a byte";
      return tape;
    }
    if (at < runs.size()) {
      block.pause_samples = runs[at];
      take(3500000);
    }
    tape.blocks.push_back(std::move(block));
  }
  return tape;
}

// The data chunk's samples, as its size gives them (a pad byte may follow).
Bytes SamplesOf(const Bytes& wav) {
  if (wav.size() < 44) return {};
  const std::size_t size = std::min<std::size_t>(Le(wav, 40, 4), wav.size() - 44);
  return Bytes(wav.begin() + 44, wav.begin() + 44 + static_cast<std::ptrdiff_t>(size));
}

// RIFF's layout: chunks start on even offsets, so an odd data chunk ends in a
// zero pad byte that the RIFF size counts and the data size does not.
void ExpectRiffLayout(const Bytes& wav, const std::string& what) {
  ASSERT_GE(wav.size(), 44u) << what;
  const std::size_t data = Le(wav, 40, 4);
  EXPECT_EQ(Le(wav, 4, 4), wav.size() - 8) << what;
  EXPECT_EQ(wav.size() % 2, 0u) << what;
  EXPECT_EQ(wav.size(), 44 + data + data % 2) << what;
  if (data % 2 == 1 && wav.size() == 44 + data + 1) {
    EXPECT_EQ(wav.back(), 0) << what;
  }
}

TEST(Wav, HeaderDescribesEightBitMonoPcmAt44100Hz) {
  const Bytes tap = {0x02, 0x00, 0x00, 0x7F};
  const Bytes wav = EncodeWav(tap);
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(Tag(wav, 0), "RIFF");
  ExpectRiffLayout(wav, "one block");
  EXPECT_EQ(Tag(wav, 8), "WAVE");
  EXPECT_EQ(Tag(wav, 12), "fmt ");
  EXPECT_EQ(Le(wav, 16, 4), 16u);     // chunk size
  EXPECT_EQ(Le(wav, 20, 2), 1u);      // PCM
  EXPECT_EQ(Le(wav, 22, 2), 1u);      // channels
  EXPECT_EQ(Le(wav, 24, 4), 44100u);  // sample rate
  EXPECT_EQ(Le(wav, 28, 4), 44100u);  // bytes per second
  EXPECT_EQ(Le(wav, 32, 2), 1u);      // block align
  EXPECT_EQ(Le(wav, 34, 2), 8u);      // bits per sample
  EXPECT_EQ(Tag(wav, 36), "data");
}

// Odd sample counts are as common as even ones: the pad byte must follow them.
TEST(Wav, OddAndEvenDataChunksKeepTheRiffLayout) {
  bool seen[2] = {false, false};
  for (std::uint8_t flag = 0; flag < 8; ++flag) {
    for (std::uint8_t byte : {0x00, 0x01, 0x03, 0xFF}) {
      const Bytes wav = EncodeWav(Bytes{0x02, 0x00, flag, byte});
      const std::string what = "flag " + std::to_string(flag) + " byte " + std::to_string(byte);
      ExpectRiffLayout(wav, what);
      if (wav.size() >= 44) seen[Le(wav, 40, 4) % 2] = true;
      const DecodedTape decoded = Decode(SamplesOf(wav));
      EXPECT_EQ(decoded.error, "") << what;
      ASSERT_EQ(decoded.blocks.size(), 1u) << what;
      EXPECT_EQ(decoded.blocks[0].bytes, (Bytes{flag, byte})) << what;
    }
  }
  EXPECT_TRUE(seen[0] && seen[1]) << "the cases should give both parities";
}

TEST(Wav, PulsesOfASavedPictureReadBackAsItsTapBlocks) {
  Picture picture;
  for (int n = 0; n < kCellCount; ++n) {
    picture.SetCurrentColour((29 * n + 3) % kPaletteSize);
    picture.SetCell(n % kColumns, n / kColumns);
  }
  const auto tap = EncodeTape(picture);
  const DecodedTape decoded = Decode(SamplesOf(EncodeWav(tap)));
  ASSERT_EQ(decoded.error, "");
  EXPECT_TRUE(decoded.two_levels);
  // Edges on the nearest sample to their exact time: half a sample at most,
  // however long the tape. Rounding each pulse would drift by thousands.
  EXPECT_LE(decoded.worst_edge_error, 0.5);

  const int pilots[] = {8063, 3223, 8063, 3223};
  ASSERT_EQ(decoded.blocks.size(), 4u);
  std::size_t at = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t length = tap[at] | tap[at + 1] << 8;
    const Bytes block(tap.begin() + at + 2, tap.begin() + at + 2 + length);
    at += 2 + length;
    EXPECT_EQ(decoded.blocks[i].pilot_pulses, pilots[i]) << "block " << i;
    EXPECT_EQ(decoded.blocks[i].bytes, block) << "block " << i;
    EXPECT_EQ(decoded.blocks[i].pause_samples, 44100u) << "block " << i;
  }
}

TEST(Wav, FlagsBelow128GetTheHeaderPilot) {
  const Bytes tap = {0x01, 0x00, 0x7F, 0x01, 0x00, 0x80, 0x01, 0x00, 0x00, 0x01, 0x00, 0xFF};
  const DecodedTape decoded = Decode(SamplesOf(EncodeWav(tap)));
  ASSERT_EQ(decoded.error, "");
  ASSERT_EQ(decoded.blocks.size(), 4u);
  const struct {
    std::uint8_t flag;
    int pilot;
  } expected[] = {{0x7F, 8063}, {0x80, 3223}, {0x00, 8063}, {0xFF, 3223}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(decoded.blocks[i].bytes, Bytes{expected[i].flag}) << "block " << i;
    EXPECT_EQ(decoded.blocks[i].pilot_pulses, expected[i].pilot) << "block " << i;
  }
}

TEST(Wav, KeepsOnlyTheWholeBlocksOfADamagedTap) {
  const struct {
    const char* what;
    Bytes tap;
    std::vector<Bytes> blocks;
  } cases[] = {
      {"empty tap", {}, {}},
      {"length without its bytes", {0x05, 0x00}, {}},
      {"block then a cut one", {0x02, 0x00, 0xFF, 0x42, 0x03, 0x00, 0xFF, 0x01}, {{0xFF, 0x42}}},
      {"block then a lone byte", {0x02, 0x00, 0x00, 0x42, 0x07}, {{0x00, 0x42}}},
  };
  for (const auto& c : cases) {
    const Bytes wav = EncodeWav(c.tap);
    ExpectRiffLayout(wav, c.what);
    const DecodedTape decoded = Decode(SamplesOf(wav));
    EXPECT_EQ(decoded.error, "") << c.what;
    std::vector<Bytes> blocks;
    for (const DecodedBlock& block : decoded.blocks) blocks.push_back(block.bytes);
    EXPECT_EQ(blocks, c.blocks) << c.what;
  }
}

// About 345 samples per 0xFF byte: 12.5 million of them pass the 4 GiB that a
// WAV's 32-bit sizes can hold.
TEST(Wav, TooLongForAWavFileGivesNothing) {
  Bytes tap;
  for (int block = 0; block < 192; ++block) {
    tap.push_back(0xFF);
    tap.push_back(0xFF);
    tap.insert(tap.end(), 0xFFFF, 0xFF);
  }
  EXPECT_TRUE(EncodeWav(tap).empty());
  tap.resize(2 + 0xFFFF);  // one block: about 22.6 MB of sound
  EXPECT_FALSE(EncodeWav(tap).empty());
}

}  // namespace
}  // namespace quorvane
