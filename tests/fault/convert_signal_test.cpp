// The real converter under a file size limit and stopped mid-batch: it stays
// alive to report a write the limit refuses, and a signal that ends it leaves
// no hidden temporary behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using test_support::NamesIn;
using test_support::TempDir;

constexpr uid_t kUser = 65534;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `count` 53c pictures in `folder`, each different.
std::vector<std::string> Pictures(const std::string& folder, int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    std::string cells(768, '\0');
    for (std::size_t n = 0; n < cells.size(); ++n)
      cells[n] = char((n * 7 + std::size_t(i)) % 72);  // palette rows
    paths.push_back(folder + "/p" + std::to_string(i) + ".53c");
    WriteText(paths.back(), cells);
  }
  return paths;
}

std::set<std::string> HiddenNamesIn(const std::string& folder) {
  std::set<std::string> hidden;
  for (const std::string& name : NamesIn(folder))
    if (name.front() == '.') hidden.insert(name);
  return hidden;
}

struct RunOptions {
  bool unprivileged = false;  // as root, run as uid/gid 65534
  rlim_t file_size_limit = RLIM_INFINITY;
  std::string program = QUORVANE_CONVERT;
};

// Starts the converter with stderr into `log`; its pid, or -1.
pid_t Start(const std::vector<std::string>& args, const std::string& log, RunOptions options) {
  std::vector<char*> argv = {options.program.data()};
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(120);
  const rlimit limit{options.file_size_limit, options.file_size_limit};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(121);
  if (options.unprivileged && ::geteuid() == 0 && (::setgid(kUser) != 0 || ::setuid(kUser) != 0))
    ::_exit(122);
  ::execv(argv[0], argv.data());
  ::_exit(123);
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Every output refused by the limit is reported, the batch goes on to the
// next, the old file stays and no temporary is left: before, SIGXFSZ ended
// the batch at its first file with a half-written temporary.
TEST(ConverterUnderLimits, AFileSizeLimitFailsEachOutputAndTheBatchGoesOn) {
  TempDir dir;
  const std::string folder = dir / "home";
  fs::create_directory(folder);
  const std::vector<std::string> inputs = Pictures(folder, 3);
  WriteText(folder + "/p0.bmp", "old picture");
  RunOptions options{.unprivileged = true, .file_size_limit = 20000};
  if (::geteuid() == 0) {
    // A copy the user can run wherever the build tree lies.
    options.program = dir / "quorvane-convert";
    fs::copy_file(QUORVANE_CONVERT, options.program);
    for (const auto& entry : fs::directory_iterator(folder))
      ASSERT_EQ(::chown(entry.path().c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(folder.c_str(), kUser, kUser), 0);
  }
  std::vector<std::string> args = {"--to", "bmp"};
  args.insert(args.end(), inputs.begin(), inputs.end());

  const int status = Wait(Start(args, dir / "log", options));

  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = ReadText(dir / "log");
  for (int i = 0; i < 3; ++i)
    EXPECT_NE(log.find("p" + std::to_string(i) + ".bmp"), std::string::npos) << log;
  EXPECT_EQ(ReadText(folder + "/p0.bmp"), "old picture");
  EXPECT_EQ(HiddenNamesIn(folder), std::set<std::string>{});
  EXPECT_FALSE(fs::exists(folder + "/p1.bmp"));
}

// Stopped while many outputs are being written, the batch ends and leaves
// every output whole or absent, none hidden. At -j 1024 the signal comes
// once more temporaries are under way than a fixed table of 256 could list.
TEST(ConverterUnderLimits, ASignalMidBatchLeavesNoHiddenTemporary) {
  struct Case {
    int signal_number;
    const char* jobs;  // nullptr: the default
    int pictures;
    std::size_t temporaries;  // under way when signalled, where the batch gets there
  };
  for (const Case& c : {Case{SIGINT, nullptr, 300, 1}, Case{SIGTERM, nullptr, 300, 1},
                        Case{SIGINT, "1024", 1100, 257}, Case{SIGTERM, "1024", 1100, 257}}) {
    SCOPED_TRACE(std::string(strsignal(c.signal_number)) + " -j " + (c.jobs ? c.jobs : "default"));
    TempDir dir;
    const std::string out = dir / "out";
    fs::create_directory(out);
    std::vector<std::string> args = {"--to", "bmp", "--out-dir", out};
    if (c.jobs) args.insert(args.end(), {"-j", c.jobs});
    for (const std::string& input : Pictures(dir.path(), c.pictures)) args.push_back(input);

    const pid_t pid = Start(args, dir / "log", {});
    ASSERT_GT(pid, 0);
    // Signalled while it has temporaries, as Ctrl+C would catch it: as many
    // as asked for where the batch gets there, else once their number falls
    // to half its peak (a slow build), or two seconds after the first.
    std::size_t seen = 0;
    timespec first{};
    for (int i = 0; i < 200000; ++i) {
      const std::size_t now = HiddenNamesIn(out).size();
      timespec clock{};
      ::clock_gettime(CLOCK_MONOTONIC, &clock);
      if (now > 0 && seen == 0) first = clock;
      const bool past_peak = now > 0 && now * 2 < seen;
      seen = std::max(seen, now);
      if (seen >= c.temporaries || past_peak || (seen > 0 && clock.tv_sec - first.tv_sec >= 2))
        break;
      const timespec pause{0, 100000};
      ::nanosleep(&pause, nullptr);
    }
    ::kill(pid, c.signal_number);
    const int status = Wait(pid);
    ASSERT_GT(seen, 0u) << "the batch wrote no temporary that could be seen";
    if (seen < c.temporaries) std::printf("signalled with only %zu temporaries seen\n", seen);

    // Ended by the signal, or at least not reporting success.
    EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == c.signal_number) ||
                (WIFEXITED(status) && WEXITSTATUS(status) != 0))
        << "wait status " << status;
    EXPECT_EQ(HiddenNamesIn(out).size(), 0u);
    for (const std::string& name : NamesIn(out))
      EXPECT_EQ(fs::file_size(out + "/" + name), 589878u) << name;  // each BMP whole
  }
}

}  // namespace
}  // namespace quorvane
