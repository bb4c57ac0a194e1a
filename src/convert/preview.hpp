#pragma once

#include <string>

#include "convert/convert.hpp"

namespace quorvane::convert {

// --preview: one PNG sheet of the image input scaled down, its picture in the
// "53c" view and in the "ZX" view, side by side. False with a reason.
bool WritePreview(const std::string& input, const Settings& settings, const std::string& output,
                  std::string& error);

}  // namespace quorvane::convert
