#include "fixtures.hpp"

#include <random>

namespace quorvane::bench {

Picture BusyPicture(unsigned seed) {
  Picture picture;
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> index(0, kPaletteSize - 1);
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      picture.SetCurrentColour(index(random));
      picture.SetCell(column, row);
    }
  }
  picture.SetCurrentColour(0);
  return picture;
}

}  // namespace quorvane::bench
