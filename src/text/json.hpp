#pragma once

// JSON for the web pages, written by hand: there is little of it.

#include <string>
#include <string_view>

namespace quorvane {

// `text` as a JSON string: quoted, with quotes, backslashes and control
// characters escaped. UTF-8 passes through as it is.
std::string JsonString(std::string_view text);

}  // namespace quorvane
