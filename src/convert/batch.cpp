#include "convert/batch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "convert/console.hpp"
#include "convert/process.hpp"
#include "convert/same_file.hpp"
#include "files/identity.hpp"

namespace quorvane::convert {

namespace {

// Progress "n/N" on a terminal only, on one line that messages clear first.
class Progress {
 public:
  Progress(std::size_t total, bool shown) : total_(total), shown_(shown) {}
  void Message(std::FILE* stream, const std::string& text) {
    Clear();
    WriteText(stream, text);
    std::fflush(stream);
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

// Calls `refuse` for every job whose output is an input of the batch, its
// own or another's: whichever job ran first would write over a file that the
// user keeps or that another job has yet to read.
template <typename Refuse>
void RefuseOutputsOverInputs(const std::vector<Job>& jobs, Refuse refuse) {
  std::vector<OutputKey> input_keys;
  std::vector<std::optional<FileIdentity>> input_ids;
  std::set<OutputKey> all_keys;
  std::set<FileIdentity> all_ids;
  for (const Job& job : jobs) {
    all_keys.insert(input_keys.emplace_back(KeyOfOutput(job.input)));
    if (input_ids.emplace_back(IdentityOf(job.input))) all_ids.insert(*input_ids.back());
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const OutputKey key = KeyOfOutput(jobs[i].output);
    const std::optional<FileIdentity> id = IdentityOf(jobs[i].output);
    if (key == input_keys[i] || (id && id == input_ids[i]))
      refuse(i, "the output is the input itself; nothing written");
    else if (all_keys.contains(key) || (id && all_ids.contains(*id)))
      refuse(i,
             "output " + ShownName(jobs[i].output) + " is an input of the batch; nothing written");
  }
}

}  // namespace

bool RunJobs(const std::vector<Job>& jobs, const Settings& settings, unsigned threads,
             bool show_progress, std::uint64_t memory_budget) {
  struct Result {
    bool done = false, ok = false;
    std::string messages;
  };
  std::vector<Result> results(jobs.size());
  RefuseOutputsOverInputs(jobs, [&](std::size_t i, const std::string& reason) {
    results[i].done = true;
    results[i].messages = MessageLine(jobs[i].input, reason);
  });
  // Two inputs that would write one output: the later ones fail up front.
  std::map<OutputKey, std::size_t> first_with_output;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (results[i].done) continue;  // writes nothing, so takes no output from another
    const auto [it, inserted] = first_with_output.emplace(KeyOfOutput(jobs[i].output), i);
    if (inserted) continue;
    results[i].done = true;
    results[i].messages =
        MessageLine(jobs[i].input, "output " + ShownName(jobs[i].output) + " is also that of " +
                                       ShownName(jobs[it->second].input));
  }

  MemoryBudget budget(memory_budget);
  ReturnLargeBuffersWhenFreed();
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
  // Joined as they go, as std::jthread would be (the web build's library has none).
  struct Workers : std::vector<std::thread> {
    ~Workers() {
      for (std::thread& worker : *this) worker.join();
    }
  } workers;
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
    if (!result.messages.empty()) progress.Message(stderr, result.messages);
    if (result.ok && jobs[i].tell_output) progress.Message(stdout, WrittenLine(jobs[i]));
    progress.Show(i + 1);
  }
  progress.Clear();
  return all_ok;
}

}  // namespace quorvane::convert
