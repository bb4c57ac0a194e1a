#pragma once

#include <cstdint>

namespace quorvane {

// An icon prepared at build time: premultiplied ARGB32 pixels, rows top first,
// ready to wrap in a QImage without decoding.
struct EmbeddedIcon {
  const char* name;  // "app" or a tool: "line", "circle", "pick", "pen", "fill"
  int width;
  int height;
  const std::uint32_t* pixels;
};

extern const EmbeddedIcon kEmbeddedIcons[];
extern const int kEmbeddedIconCount;

}  // namespace quorvane
