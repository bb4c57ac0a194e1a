// Writes a tape of a fixed test picture and, beside it, what each cell must
// show once a Spectrum has loaded it: "column row ink paper bright" per line.
#include <fstream>
#include <iostream>

#include "files/tape.hpp"
#include "model/attribute.hpp"
#include "model/cell.hpp"
#include "model/palette.hpp"
#include "model/picture.hpp"

int main(int argc, char** argv) {
  using namespace quorvane;
  if (argc != 3) {
    std::cerr << "usage: make_test_tape OUT.tap OUT.expected\n";
    return 2;
  }

  // Steps of 7 rows along a line (coprime with 72) and a quadratic start per
  // line: every palette row is used, no two neighbours or lines are alike, so
  // a shifted, transposed or truncated attribute block cannot pass.
  Picture picture;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      picture.SetCurrentColour((7 * column + 6 * row * row + row) % kPaletteSize);
      picture.SetCell(column, row);
    }
  }

  const auto tape = EncodeTape(picture);
  std::ofstream tap(argv[1], std::ios::binary);
  tap.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
  if (!tap.flush()) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }

  std::ofstream expected(argv[2]);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Attribute a = picture.AttributeAt(CellNumber({column, row}));
      expected << column << ' ' << row << ' ' << InkOf(a) << ' ' << PaperOf(a) << ' '
               << (BrightOf(a) ? 1 : 0) << '\n';
    }
  }
  if (!expected.flush()) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
