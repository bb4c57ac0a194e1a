#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace quorvane {

// The sound of a .tap image as a Spectrum's ROM loader expects it through the
// EAR socket: 44,100 Hz mono 8-bit unsigned PCM, square pulses at full scale
// (0x00 and 0xFF) with the ROM's standard timings at 3.5 MHz, and 1 s of
// silence after each block. Pulse edges fall on the sample nearest their
// exact time, so long pilots do not drift.
//
// Silence is the level that ends a block's last pulse, held: every reader
// sees that last edge, which a mid-scale "zero" could hide from some.
//
// As with EncodeTzx, a truncated block and anything after it are left out.
// An empty result means the sound would not fit a WAV file (4 GiB).
std::vector<std::uint8_t> EncodeWav(std::span<const std::uint8_t> tap);

}  // namespace quorvane
