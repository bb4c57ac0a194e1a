#include "convert/console.hpp"

namespace quorvane::convert {

// A terminal outlives the program: nothing to hold.
void HoldOwnConsole() {}

}  // namespace quorvane::convert
