#include "convert/batch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

namespace quorvane::convert {

namespace {

// Progress "n/N" on a terminal only, on one line that messages clear first.
class Progress {
 public:
  Progress(std::size_t total, bool shown) : total_(total), shown_(shown) {}
  void Message(const std::string& text) {
    Clear();
    std::fputs(text.c_str(), stderr);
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

}  // namespace

bool RunJobs(const std::vector<Job>& jobs, const Settings& settings, unsigned threads,
             bool show_progress) {
  struct Result {
    bool done = false, ok = false;
    std::string messages;
  };
  std::vector<Result> results(jobs.size());
  // Two inputs that would write one output: the later ones fail up front.
  std::map<std::string, std::size_t> first_with_output;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const auto [it, inserted] = first_with_output.emplace(jobs[i].output, i);
    if (inserted) continue;
    results[i].done = true;
    results[i].messages = std::string(kProgram) + ": " + jobs[i].input + ": output " +
                          jobs[i].output + " is also that of " + jobs[it->second].input + "\n";
  }

  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    Converter converter(settings);
    for (std::size_t i; (i = next++) < jobs.size();) {
      if (results[i].done) continue;  // refused up front; written only before the threads start
      std::string messages;
      const bool ok = converter.Run(jobs[i], messages);
      std::lock_guard lock(mutex);
      results[i].ok = ok;
      results[i].messages = std::move(messages);
      results[i].done = true;
      finished.notify_one();
    }
  };
  std::vector<std::jthread> workers;
  for (std::size_t t = 0; t < std::min<std::size_t>(std::max(threads, 1u), jobs.size()); ++t)
    workers.emplace_back(work);

  Progress progress(jobs.size(), show_progress);
  bool all_ok = true;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return results[i].done; });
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
