#include "convert/batch.hpp"

#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>

#include "convert/console.hpp"
#include "files/identity.hpp"
#include "files/path_name.hpp"

namespace quorvane::convert {

namespace {

// Progress "n/N" on a terminal only, on one line that messages clear first.
class Progress {
 public:
  Progress(std::size_t total, bool shown) : total_(total), shown_(shown) {}
  void Message(const std::string& text) {
    Clear();
    WriteText(stderr, text);
  }
  void Show(std::size_t done) {
    if (!shown_) return;
    width_ = std::fprintf(stderr, "\r%zu/%zu", done, total_) - 1;
    std::fflush(stderr);
  }
  void Clear() {
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    width_ = 0;
  }

 private:
  std::size_t total_;
  bool shown_;
  int width_ = 0;
};

// Where a save writes: the folder's identity and the name in it, after the
// links the save follows. "./a.53c" and "a.53c", or two spellings through a
// linked folder, are one output. A folder that does not exist is known by
// its path (the saves will fail anyway).
using OutputKey = std::tuple<std::uint64_t, std::uint64_t, std::string>;

OutputKey KeyOfOutput(const std::string& output) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path path = fs::weakly_canonical(PathOfUtf8(output), error);
  if (error) path = PathOfUtf8(output).lexically_normal();
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (const std::optional<FileIdentity> id = IdentityOf(Utf8OfPath(folder)))
    return {id->volume, id->file, FileNameKey(Utf8OfPath(path.filename()))};
  return {0, 0, Utf8OfPath(path)};
}

}  // namespace

unsigned DefaultThreads() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return unsigned(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

bool RunJobs(const std::vector<Job>& jobs, const Settings& settings, unsigned threads,
             bool show_progress, std::uint64_t memory_budget) {
  struct Result {
    bool done = false, ok = false;
    std::string messages;
  };
  std::vector<Result> results(jobs.size());
  // Two inputs that would write one output: the later ones fail up front.
  std::map<OutputKey, std::size_t> first_with_output;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto [it, inserted] = first_with_output.emplace(KeyOfOutput(jobs[i].output), i);
    if (inserted) continue;
    results[i].done = true;
    results[i].messages =
        MessageLine(jobs[i].input, "output " + ShownName(jobs[i].output) + " is also that of " +
                                       ShownName(jobs[it->second].input));
  }

  MemoryBudget budget(memory_budget);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  // Claims and converts the next job; false when none is left.
  auto convert_next = [&](std::optional<Converter>& converter) {
    const std::size_t i = next++;
    if (i >= jobs.size()) return false;
    if (results[i].done) return true;  // refused up front; written only before the threads start
    std::string messages;
    bool ok = false;
    try {
      if (!converter) converter.emplace(settings, &budget);
      ok = converter->Run(jobs[i], messages);
    } catch (const std::bad_alloc&) {
      messages = MessageLine(jobs[i].input, "out of memory");
    }
    {
      std::lock_guard lock(mutex);
      results[i].ok = ok;
      results[i].messages = std::move(messages);
      results[i].done = true;
    }
    finished.notify_one();
    return true;
  };

  // This thread converts too, between showing results: `threads` in all.
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), jobs.size());
  std::vector<std::jthread> workers;
  try {
    while (workers.size() + 1 < wanted) {
      workers.emplace_back([&] {
        std::optional<Converter> converter;
        while (convert_next(converter)) {
        }
      });
    }
  } catch (const std::system_error&) {
    // The system will start no more (a process limit): go on with those running.
  } catch (const std::bad_alloc&) {
  }

  Progress progress(jobs.size(), show_progress);
  std::optional<Converter> converter;
  bool all_ok = true;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::unique_lock lock(mutex);
    while (!results[i].done) {
      if (next < jobs.size()) {
        lock.unlock();
        convert_next(converter);
        lock.lock();
      } else {
        finished.wait(lock);
      }
    }
    const Result result = std::move(results[i]);
    lock.unlock();
    all_ok = all_ok && result.ok;
    if (!result.messages.empty()) progress.Message(result.messages);
    progress.Show(i + 1);
  }
  progress.Clear();
  return all_ok;
}

}  // namespace quorvane::convert
