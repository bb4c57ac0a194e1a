#include "test_support.hpp"

namespace quorvane::testing {

// Under Wine the Linux tools used as oracles are out of reach: not run.
CommandResult Run(const std::string&) { return {}; }

}  // namespace quorvane::testing
