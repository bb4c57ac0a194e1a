#include "files/disk.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "../support/browser_skip.hpp"
#include "test_support.hpp"

namespace quorvane {
namespace {

using testing::ReadAll;
using testing::TempDir;
using testing::WriteAll;

PictureBytes Sentinel() {
  PictureBytes bytes;
  bytes.fill(0xEE);
  return bytes;
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

// Runs `body` in a forked child and returns its exit code; -1 when the child
// was killed, e.g. by the alarm that stops a read that blocks.
int InChild(const std::function<int()>& body, unsigned timeout_seconds = 10) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::alarm(timeout_seconds);
    ::_exit(body());
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ReadPictureFile, OnlyAFileOfExactly768BytesIsRead) {
  struct Case {
    std::size_t size;
    ReadStatus status;
  };
  const Case cases[] = {
      {0, ReadStatus::WrongSize},    {767, ReadStatus::WrongSize}, {769, ReadStatus::WrongSize},
      {6912, ReadStatus::WrongSize}, {768, ReadStatus::Ok},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir / ("file" + std::to_string(c.size));
    const std::vector<std::uint8_t> content = Pattern(c.size);
    WriteAll(path, content);
    PictureBytes bytes = Sentinel();
    EXPECT_EQ(ReadPictureFile(path, bytes), c.status) << c.size << " bytes";
    if (c.status == ReadStatus::Ok) {
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin()));
    } else {
      EXPECT_EQ(bytes, Sentinel()) << "a refused file of " << c.size << " bytes was stored";
    }
  }
}

TEST(ReadPictureFile, WhatIsNotARegularFileHasTheWrongSize) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  const std::string paths[] = {dir / "missing.53c", dir / "folder", "/dev/null", dir / "missing/x"};
  for (const std::string& path : paths) {
    PictureBytes bytes = Sentinel();
    EXPECT_EQ(ReadPictureFile(path, bytes), ReadStatus::WrongSize) << path;
    EXPECT_EQ(bytes, Sentinel()) << path;
  }
}

// Nobody writes into the FIFO, so a blocking open or read would hang.
TEST(ReadPictureFile, AFifoIsRefusedWithoutBlocking) {
  SKIP_IN_BROWSER_BUILD("FIFOs");
  TempDir dir;
  const std::string fifo = dir / "pipe.53c";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const int code = InChild(
      [&] {
        PictureBytes bytes;
        return static_cast<int>(ReadPictureFile(fifo, bytes));
      },
      5);
  ASSERT_NE(code, -1) << "reading the FIFO blocked";
  EXPECT_EQ(code, static_cast<int>(ReadStatus::WrongSize));
}

// Permissions do not stop root, so as root the read happens in a child that
// has given up its privileges.
TEST(ReadPictureFile, AFileThatCannotBeOpenedCannotBeRead) {
  SKIP_IN_BROWSER_BUILD("child processes");
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the child must reach the file
  const std::string path = dir / "locked.53c";
  WriteAll(path, Pattern(768));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);

  constexpr int kCannotDrop = 100;
  constexpr int kStillReadable = 101;
  const int code = InChild([&] {
    if (::geteuid() == 0) {
      const uid_t nobody = 65534;
      if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) {
        return kCannotDrop;
      }
    }
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd >= 0) {
      ::close(fd);
      return kStillReadable;
    }
    PictureBytes bytes = Sentinel();
    const ReadStatus status = ReadPictureFile(path, bytes);
    return bytes == Sentinel() ? static_cast<int>(status) : 102;
  });
  if (code == kCannotDrop) GTEST_SKIP() << "running as root and cannot switch to uid 65534";
  if (code == kStillReadable) GTEST_SKIP() << "permission 000 does not stop reads here";
  EXPECT_EQ(code, static_cast<int>(ReadStatus::CannotRead));
}

TEST(WriteFileReplacing, ReplacesALongerFileWholly) {
  TempDir dir;
  const std::string path = dir / "sky.53c";
  WriteAll(path, std::vector<std::uint8_t>(6912, 0xEE));
  const std::vector<std::uint8_t> bytes = Pattern(768);

  ASSERT_TRUE(WriteFileReplacing(path, bytes));

  EXPECT_EQ(ReadAll(path), bytes);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"sky.53c"});
}

// A name near PATH_MAX: the temporary's usual name would be too long, so a
// shorter one in the same folder serves, for a new file and a replacement.
TEST(WriteFileReplacing, ANameNearPathMaxIsSavedAndLeavesNothingElse) {
  TempDir dir;
  std::string folder = dir.path();
  while (folder.size() + 201 < 4080) {
    folder += "/" + std::string(200, 'f');
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << std::strerror(errno);
  }
  const std::string base = std::string(4090 - folder.size() - 5, 'p') + ".53c";
  const std::string path = folder + "/" + base;
  ASSERT_EQ(path.size(), 4090u);
  for (const std::uint8_t fill : {0x11, 0x22}) {
    const std::vector<std::uint8_t> bytes(768, fill);
    const WriteResult written = WriteFileReplacing(path, bytes);
    ASSERT_TRUE(written) << std::strerror(written.error);
    EXPECT_EQ(ReadAll(path), bytes);
    EXPECT_EQ(test_support::NamesIn(folder), std::set<std::string>{base});
  }
}

// mkstemp creates 0600; a saved file must get what an ordinary create gives.
TEST(WriteFileReplacing, NewFileGetsOrdinaryPermissions) {
  SKIP_IN_BROWSER_BUILD("umask");
  TempDir dir;
  const std::vector<std::uint8_t> bytes = Pattern(589878);
  for (mode_t mask : {mode_t{022}, mode_t{027}, mode_t{002}}) {
    const std::string path = dir / ("image" + std::to_string(mask) + ".bmp");
    const mode_t old_mask = ::umask(mask);
    const bool ok = static_cast<bool>(WriteFileReplacing(path, bytes));
    ::umask(old_mask);
    ASSERT_TRUE(ok) << path;
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
    EXPECT_EQ(ReadAll(path), bytes);
  }
}

// A name without a folder goes to the current directory, temporary included.
TEST(WriteFileReplacing, ANameWithoutAFolderIsInTheCurrentDirectory) {
  TempDir dir;
  const std::filesystem::path old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const bool ok = static_cast<bool>(WriteFileReplacing("sky.atr", Pattern(768)));
  std::filesystem::current_path(old_cwd);
  ASSERT_TRUE(ok);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"sky.atr"});
  EXPECT_EQ(ReadAll(dir / "sky.atr"), Pattern(768));
}

TEST(WriteFileReplacing, FailsInAMissingFolder) {
  TempDir dir;
  EXPECT_EQ(WriteFileReplacing(dir / "missing/sky.53c", Pattern(768)).error, ENOENT);
  EXPECT_TRUE(dir.Names().empty());
}

TEST(WriteFileReplacing, FailsOnADirectoryAndLeavesNothingBehind) {
  TempDir dir;
  const std::string target = dir / "sky.53c";
  ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
  WriteAll(target + "/inside", Pattern(10));

  EXPECT_EQ(WriteFileReplacing(target, Pattern(768)).error, EISDIR);

  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"sky.53c"});
  EXPECT_EQ(ReadAll(target + "/inside"), Pattern(10));
}

// Links are followed to a file; a loop of them leads to none and is refused.
TEST(WriteFileReplacing, FailsOnALoopOfLinksAndMakesNothing) {
  TempDir dir;
  ASSERT_EQ(::symlink("b.53c", (dir / "a.53c").c_str()), 0);
  ASSERT_EQ(::symlink("a.53c", (dir / "b.53c").c_str()), 0);

  EXPECT_EQ(WriteFileReplacing(dir / "a.53c", Pattern(768)).error, ELOOP);

  EXPECT_EQ(dir.Names(), (std::set<std::string>{"a.53c", "b.53c"}));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.53c"));
}

// Whatever is at the name and is not a regular file is refused untouched;
// opening a FIFO without a reader would block or fail anyway.
TEST(WriteFileReplacing, RefusesAFifoWithItsReasonAndLeavesIt) {
  SKIP_IN_BROWSER_BUILD("FIFOs");
  TempDir dir;
  const std::string fifo = dir / "sky.53c";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

  EXPECT_EQ(WriteFileReplacing(fifo, Pattern(768)).error, EINVAL);

  struct stat st;
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(dir.Names(), std::set<std::string>{"sky.53c"});
}

// After the signal handler's sweep a save neither makes a temporary nor falls
// back to writing in place: the process is ending.
TEST(WriteFileReplacing, AfterTheTemporariesAreRemovedASaveTouchesNothing) {
  SKIP_IN_BROWSER_BUILD("child processes");
  TempDir dir;
  const std::string path = dir / "sky.53c";
  const std::vector<std::uint8_t> old_bytes(2000, 0xEE);
  WriteAll(path, old_bytes);

  const int code = InChild([&] {
    RemoveSaveTemporaries();
    return WriteFileReplacing(path, Pattern(768)).error == ECANCELED ? 0 : 1;
  });

  EXPECT_EQ(code, 0) << "1: not ECANCELED, -1: child died";
  EXPECT_EQ(ReadAll(path), old_bytes);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"sky.53c"});
}

// A file size limit makes the write stop part-way: first a short write, then EFBIG.
TEST(WriteFileReplacing, AWriteThatFailsPartWayKeepsTheOldFile) {
  SKIP_IN_BROWSER_BUILD("child processes");
  TempDir dir;
  const std::string path = dir / "sky.scr";
  const std::vector<std::uint8_t> old_bytes(2000, 0xEE);
  WriteAll(path, old_bytes);

  const int code = InChild([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
    return WriteFileReplacing(path, Pattern(6912)).error == EFBIG ? 0 : 1;
  });

  EXPECT_EQ(code, 0) << "1: not EFBIG, 2: setrlimit failed, -1: child died";
  EXPECT_EQ(ReadAll(path), old_bytes);
  EXPECT_EQ(dir.Names(), std::set<std::string>{"sky.scr"});
}

}  // namespace
}  // namespace quorvane
