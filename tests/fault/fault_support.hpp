#pragma once

#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../support/temp_dir.hpp"
#include "fake_shell.hpp"

namespace quorvane::fault {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Message = FakeShell::Message;
using Messages = std::vector<Message>;

using test_support::TempDir;

using test_support::NamesIn;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Length-prefixed fields, for what a child reports through its pipe.
inline void Put(std::string& out, std::string_view field) {
  const std::uint64_t size = field.size();
  out.append(reinterpret_cast<const char*>(&size), sizeof size);
  out.append(field);
}

class Fields {
 public:
  explicit Fields(std::string_view data) : data_(data) {}
  // False once the data runs out or is cut short.
  bool Next(std::string& field) {
    std::uint64_t size = 0;
    if (data_.size() < sizeof size) return false;
    std::memcpy(&size, data_.data(), sizeof size);
    data_.remove_prefix(sizeof size);
    if (data_.size() < size) return false;
    field.assign(data_.substr(0, size));
    data_.remove_prefix(size);
    return true;
  }

 private:
  std::string_view data_;
};

inline void PutMessages(std::string& out, const Messages& messages) {
  Put(out, std::to_string(messages.size()));
  for (const Message& m : messages) {
    Put(out, m.title);
    Put(out, m.text);
  }
}

inline bool NextMessages(Fields& in, Messages& messages) {
  std::string count;
  if (!in.Next(count)) return false;
  messages.resize(std::stoul(count));
  for (Message& m : messages)
    if (!in.Next(m.title) || !in.Next(m.text)) return false;
  return true;
}

struct ChildOutcome {
  bool finished = false;  // the body ran to its end
  int status = 0;         // raw wait status, for the failure text
  std::string report;     // what the body returned

  std::string Describe() const {
    if (finished) return "finished";
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      return sig == SIGALRM ? "hung (watchdog fired)" : std::string("killed by ") + strsignal(sig);
    }
    if (WIFEXITED(status)) {
      switch (WEXITSTATUS(status)) {
        case kCannotDrop:
          return "could not switch to uid/gid 65534";
        default:
          return "exited with code " + std::to_string(WEXITSTATUS(status));
      }
    }
    return "did not end normally";
  }

  static constexpr int kCannotDrop = 3;
};

struct ChildOptions {
  bool unprivileged = false;  // as root, switch to uid/gid 65534 so permissions apply
  unsigned timeout_seconds = 20;
};

// Runs `body` (returning the report as a string) in a forked child that a
// watchdog alarm kills if it hangs. A crash or a hang shows in the outcome
// instead of taking the test run down.
template <class Body>
ChildOutcome InChild(Body body, ChildOptions options = {}) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe(fds) != 0) return outcome;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(options.timeout_seconds);
    if (options.unprivileged && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(ChildOutcome::kCannotDrop);
    const std::string report = body();
    std::size_t done = 0;
    while (done < report.size()) {
      const ssize_t n = ::write(fds[1], report.data() + done, report.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) ::_exit(4);
      done += std::size_t(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return outcome;
  }
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    outcome.report.append(chunk, std::size_t(n));
  }
  ::close(fds[0]);
  while (::waitpid(pid, &outcome.status, 0) < 0 && errno == EINTR) {
  }
  outcome.finished = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0;
  return outcome;
}

// The whole document, snapshot areas included.
inline bool SamePicture(const Picture& a, const Picture& b) {
  return a.ScreenImage == b.ScreenImage && a.IndexGrid == b.IndexGrid;
}

// The first cell whose index names no palette row, or -1.
inline int FirstIndexOffPalette(const Picture& p) {
  for (int n = 0; n < kCellCount; ++n)
    if (p.IndexAt(n) >= kPaletteSize) return n;
  return -1;
}

}  // namespace quorvane::fault
