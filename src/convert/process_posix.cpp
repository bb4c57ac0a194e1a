#include <signal.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/resource.h>
#ifdef __linux__
#include <sched.h>
#endif

#include <algorithm>
#include <thread>

#include "convert/process.hpp"
#include "files/disk.hpp"

namespace quorvane::convert {

namespace {

// The program ends by the signal as it would have, once the temporaries are gone.
extern "C" void EndRemovingTemporaries(int signal_number) {
  RemoveSaveTemporaries();
  ::raise(signal_number);  // SA_RESETHAND: the default action, once this returns
}

}  // namespace

void RemoveTemporariesWhenEnded() {
  struct sigaction action {};
  action.sa_handler = EndRemovingTemporaries;
  action.sa_flags = SA_RESETHAND;
  sigfillset(&action.sa_mask);
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    // One ignored from the start (nohup, a background job) stays ignored.
    if (::sigaction(signal_number, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
      ::sigaction(signal_number, &action, nullptr);
  }
  // A file size limit fails a write with EFBIG, reported, instead of ending the batch.
  ::signal(SIGXFSZ, SIG_IGN);
}

unsigned DefaultThreads() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return unsigned(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

void ReturnLargeBuffersWhenFreed() {
#ifdef __GLIBC__
  // glibc raises its threshold for mapping a block to the largest one freed,
  // so that frames come from the threads' heaps, which keep them.
  ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

std::optional<std::uint64_t> ProcessMemoryLimit() {
  std::optional<std::uint64_t> least;
  for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
      least = std::min<std::uint64_t>(least.value_or(UINT64_MAX), limit.rlim_cur);
  }
  return least;
}

}  // namespace quorvane::convert
