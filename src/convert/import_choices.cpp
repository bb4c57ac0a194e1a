#include "convert/import_choices.hpp"

#include <charconv>

namespace quorvane::convert {

Match MatchForOutput(Match requested, SaveFormat format, View view) {
  if (requested != Match::Auto) return requested;
  switch (format) {
    case SaveFormat::Scr:
    case SaveFormat::Tap:
    case SaveFormat::Tzx:
    case SaveFormat::Wav:
      return Match::Zx;
    case SaveFormat::Bmp:
    case SaveFormat::Png:
      return view == View::Zx ? Match::Zx : Match::Flat;
    case SaveFormat::K53c:
    case SaveFormat::Atr:
      break;
  }
  return Match::Flat;
}

const MatchChoice* FindMatchChoice(std::string_view name) {
  for (const MatchChoice& choice : kMatchChoices)
    if (name == choice.name) return &choice;
  return nullptr;
}

bool ParseLevels(std::string_view text, Levels& levels, std::string& error) {
  if (text == "auto") {
    levels = Levels{};
    return true;
  }
  const std::size_t comma = text.find(',');
  int values[2] = {0, 0};
  const std::string_view parts[2] = {text.substr(0, comma), comma == std::string_view::npos
                                                                ? std::string_view()
                                                                : text.substr(comma + 1)};
  for (int i = 0; i < 2; ++i) {
    const auto [end, ec] =
        std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), values[i]);
    if (parts[i].empty() || ec != std::errc() || end != parts[i].data() + parts[i].size() ||
        values[i] < 0 || values[i] > 255) {
      error = "auto, or black and white grey levels 0-255 such as 16,235";
      return false;
    }
  }
  if (values[0] >= values[1]) {
    error = "the black level must be below the white level";
    return false;
  }
  levels = Levels{false, double(values[0]), double(values[1])};
  return true;
}

bool ParseRows(std::string_view text, RowSet& rows, std::string& error) {
  rows.reset();
  if (text == "neutral" || text == "normal") {
    for (int i = 0; i < kPaletteSize; ++i) {
      const std::uint32_t c = Palette[i].colour;
      rows[i] = text == "neutral" ? RedOf(c) == GreenOf(c) && GreenOf(c) == BlueOf(c)
                                  : !BrightOf(static_cast<Attribute>(Palette[i].attribute));
    }
    return true;
  }
  auto number = [&](std::string_view digits, int& value) {
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return ec == std::errc() && end == digits.data() + digits.size() && value >= 0 &&
           value < kPaletteSize;
  };
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    const std::size_t dash = item.find('-');
    int first = 0, last = 0;
    const bool ok = dash == std::string_view::npos
                        ? number(item, first) && number(item, last)
                        : number(item.substr(0, dash), first) &&
                              number(item.substr(dash + 1), last) && first <= last;
    if (!ok) {
      error = "each item is a row 0-71 or a range of rows such as 0-35";
      return false;
    }
    for (int i = first; i <= last; ++i) rows[i] = true;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace quorvane::convert
