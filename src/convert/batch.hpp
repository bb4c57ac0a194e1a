#pragma once

#include <vector>

#include "convert/convert.hpp"

namespace quorvane::convert {

// Converts every job on `threads` threads and writes each job's messages to
// stderr in input order, as soon as it and all before it are done; with
// `show_progress`, also "n/N" on one line that messages clear first. Two jobs
// with one output: the later ones fail without running. True when all converted.
bool RunJobs(const std::vector<Job>& jobs, const Settings& settings, unsigned threads,
             bool show_progress);

}  // namespace quorvane::convert
