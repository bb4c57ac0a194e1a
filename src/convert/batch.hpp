#pragma once

#include <vector>

#include "convert/convert.hpp"

namespace quorvane::convert {

// Converts every job on `threads` threads, the calling one among them (fewer
// where the system will not start more), with the images' decodes held to
// `memory_budget` bytes at once. Writes each job's messages to stderr in
// input order, as soon as it and all before it are done, and the written
// line of each that tells its output to stdout; with
// `show_progress`, also "n/N" on one line that messages clear first. Two jobs
// with one output: the later ones fail without running; so does every job
// whose output is an input of the batch. True when all converted.
bool RunJobs(const std::vector<Job>& jobs, const Settings& settings, unsigned threads,
             bool show_progress, std::uint64_t memory_budget = BatchMemoryBudget());

}  // namespace quorvane::convert
