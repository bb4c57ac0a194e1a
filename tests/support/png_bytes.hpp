#pragma once

// Where libpng writes the tests' PNG files: into a vector.

#include <png.h>

#include <cstdint>
#include <vector>

namespace quorvane::test_support {

inline void WritePngTo(png_structp png, std::vector<std::uint8_t>& bytes) {
  png_set_write_fn(
      png, &bytes,
      [](png_structp p, png_bytep data, std::size_t n) {
        auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + n);
      },
      nullptr);
}

}  // namespace quorvane::test_support
