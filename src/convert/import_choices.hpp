#pragma once

#include <string>
#include <string_view>

#include "files/save.hpp"
#include "import/import.hpp"
#include "render/render.hpp"

namespace quorvane::convert {

// What --match auto means for an output: the "ZX" view's colours where the
// picture ends up on a Spectrum (or is drawn as one), the flat ones otherwise.
Match MatchForOutput(Match requested, SaveFormat format, View view);

// --rows: "neutral" (the grey rows), "normal" (no BRIGHT rows), or a comma
// list of rows and ranges such as "0-35,40,52". False with a reason when an
// item is not a row or range of the palette.
bool ParseRows(std::string_view text, RowSet& rows, std::string& error);

}  // namespace quorvane::convert
