#pragma once

// The file a libheif context writes, for the tests that encode HEIF and AVIF.

#include <libheif/heif.h>

#include <cstdint>
#include <vector>

namespace quorvane::test_support {

inline std::vector<std::uint8_t> HeifFileBytes(heif_context* context) {
  std::vector<std::uint8_t> bytes;
  heif_writer writer;
  writer.writer_api_version = 1;
  writer.write = [](heif_context*, const void* data, std::size_t size, void* user) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(user);
    out->insert(out->end(), static_cast<const std::uint8_t*>(data),
                static_cast<const std::uint8_t*>(data) + size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
  };
  heif_context_write(context, &writer, &bytes);
  return bytes;
}

}  // namespace quorvane::test_support
