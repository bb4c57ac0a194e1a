#include "files/wav.hpp"

#include <bit>
#include <limits>

#include "files/tap_blocks.hpp"

namespace quorvane {

namespace {

constexpr std::uint64_t kCpuHz = 3'500'000;
constexpr std::uint64_t kSampleHz = 44'100;

// The ROM's save routine, in T-states.
constexpr std::uint64_t kPilotPulse = 2168;
constexpr std::uint64_t kHeaderPilotPulses = 8063;
constexpr std::uint64_t kDataPilotPulses = 3223;
constexpr std::uint64_t kSync1 = 667;
constexpr std::uint64_t kSync2 = 735;
constexpr std::uint64_t kZeroPulse = 855;
constexpr std::uint64_t kOnePulse = 1710;
constexpr std::uint64_t kPause = kCpuHz;  // 1 s

constexpr std::size_t kWavHeaderSize = 44;
constexpr std::uint8_t kHigh = 0xFF;
constexpr std::uint8_t kLow = 0x00;

// Flags below 128 mark headers, which get the long pilot.
std::uint64_t PilotPulses(std::span<const std::uint8_t> block) {
  return !block.empty() && block[0] < 128 ? kHeaderPilotPulses : kDataPilotPulses;
}

std::uint64_t BlockTStates(std::span<const std::uint8_t> block) {
  std::uint64_t t = PilotPulses(block) * kPilotPulse + kSync1 + kSync2 + kPause;
  for (const std::uint8_t byte : block) {
    const std::uint64_t ones = std::popcount(byte);
    t += 2 * (ones * kOnePulse + (8 - ones) * kZeroPulse);
  }
  return t;
}

// The sample an edge at T-state t falls on, rounded to the nearest.
std::uint64_t SampleAt(std::uint64_t t) { return (t * kSampleHz + kCpuHz / 2) / kCpuHz; }

class PulseWriter {
 public:
  explicit PulseWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  // One level held for `length` T-states after the running time, then flipped.
  void Pulse(std::uint64_t length) {
    t_ += length;
    out_.resize(kWavHeaderSize + SampleAt(t_), level_);
    level_ = level_ == kHigh ? kLow : kHigh;
  }

  void Block(std::span<const std::uint8_t> block) {
    for (std::uint64_t n = PilotPulses(block); n > 0; --n) Pulse(kPilotPulse);
    Pulse(kSync1);
    Pulse(kSync2);
    for (const std::uint8_t byte : block) {
      for (int bit = 7; bit >= 0; --bit) {
        const std::uint64_t length = (byte >> bit) & 1 ? kOnePulse : kZeroPulse;
        Pulse(length);
        Pulse(length);
      }
    }
    // The pulses so far are odd in number, so the pause holds the level
    // opposite the first pilot pulse (low) and every block starts high.
    Pulse(kPause);
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t t_ = 0;
  std::uint8_t level_ = kHigh;
};

void PutLe(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutTag(std::vector<std::uint8_t>& out, std::size_t at, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(tag[i]);
}

}  // namespace

std::vector<std::uint8_t> EncodeWav(std::span<const std::uint8_t> tap) {
  const auto blocks = TapBlocks(tap);
  constexpr std::uint64_t kMaxSamples =
      std::numeric_limits<std::uint32_t>::max() - kWavHeaderSize - 1;
  std::uint64_t t = 0;
  for (const auto block : blocks) {
    t += BlockTStates(block);
    if (SampleAt(t) > kMaxSamples) return {};
  }
  const auto samples = static_cast<std::uint32_t>(SampleAt(t));
  // RIFF chunks start on even offsets: an odd data chunk is followed by a pad
  // byte that the RIFF size counts and the data size does not.
  const std::uint32_t pad = samples & 1;

  std::vector<std::uint8_t> out(kWavHeaderSize);
  out.reserve(kWavHeaderSize + samples + pad);
  PutTag(out, 0, "RIFF");
  PutLe(out, 4, 36 + samples + pad, 4);
  PutTag(out, 8, "WAVE");
  PutTag(out, 12, "fmt ");
  PutLe(out, 16, 16, 4);  // format chunk size
  PutLe(out, 20, 1, 2);   // PCM
  PutLe(out, 22, 1, 2);   // mono
  PutLe(out, 24, kSampleHz, 4);
  PutLe(out, 28, kSampleHz, 4);  // bytes per second
  PutLe(out, 32, 1, 2);          // bytes per sample frame
  PutLe(out, 34, 8, 2);          // bits per sample
  PutTag(out, 36, "data");
  PutLe(out, 40, samples, 4);

  PulseWriter writer(out);
  for (const auto block : blocks) writer.Block(block);
  // Zero, the silence level, for a reader that takes the pad for a sample.
  if (pad) out.push_back(kLow);
  return out;
}

}  // namespace quorvane
