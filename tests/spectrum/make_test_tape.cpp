// Writes what each cell of a fixed test picture must show once a Spectrum has
// loaded it ("column row ink paper bright" per line), then the picture as
// each tape named, in the format its extension names: .tap, .tzx or .wav.
#include <fstream>
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "files/tape.hpp"
#include "files/tzx.hpp"
#include "files/wav.hpp"
#include "model/attribute.hpp"
#include "model/cell.hpp"
#include "model/palette.hpp"
#include "model/picture.hpp"

namespace {

bool Write(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (out.flush()) return true;
  std::cerr << "cannot write " << path << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvane;
  if (argc < 3) {
    std::cerr << "usage: make_test_tape OUT.expected TAPE.tap|TAPE.tzx|TAPE.wav...\n";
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

  std::ofstream expected(argv[1]);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const Attribute a = picture.AttributeAt(CellNumber({column, row}));
      expected << column << ' ' << row << ' ' << InkOf(a) << ' ' << PaperOf(a) << ' '
               << (BrightOf(a) ? 1 : 0) << '\n';
    }
  }
  if (!expected.flush()) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }

  const auto tap = EncodeTape(picture);
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    std::vector<std::uint8_t> bytes;
    if (extension == ".tap") {
      bytes.assign(tap.begin(), tap.end());
    } else if (extension == ".tzx") {
      bytes = EncodeTzx(tap);
    } else if (extension == ".wav") {
      bytes = EncodeWav(tap);
    } else {
      std::cerr << "make_test_tape: " << path << ": not .tap, .tzx or .wav\n";
      return 2;
    }
    if (!Write(path, bytes)) return 1;
  }
  return 0;
}
