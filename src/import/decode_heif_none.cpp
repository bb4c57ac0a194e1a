// For the web build, which has no libheif: HEIF and AVIF files are still
// told apart from other data, so that they are refused for what they are.

#include <array>
#include <cstring>
#include <string_view>

#include "import/decode_internal.hpp"

namespace quorvane::decode {

// The major brands of still HEIF and AVIF images and their sequences.
bool IsHeif(std::span<const std::uint8_t> bytes) {
  static constexpr std::array<std::string_view, 10> kBrands = {
      "heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif", "avis"};
  if (bytes.size() < 12 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
  const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + 8), 4);
  for (const std::string_view known : kBrands)
    if (brand == known) return true;
  return false;
}

void PeekHeif(std::span<const std::uint8_t>, ImageHeader& header) {
  header.format = ImageHeader::Format::Heif;
  header.refused = true;
}

bool DecodeHeifRows(std::span<const std::uint8_t>, RowSink&, std::string& error) {
  error = "HEIF images are not read in the browser";
  return false;
}

}  // namespace quorvane::decode

namespace quorvane {
bool ReadsHeif() { return false; }
}  // namespace quorvane
