#pragma once

// The editor set up for saving: every palette row painted, a preview pending,
// saves answered through the fake shell, in this process or in a child.
#include <fcntl.h>
#include <sys/mount.h>

#include <array>
#include <optional>
#include <string>
#include <utility>

#include "fault_support.hpp"

namespace quorvane::fault {

// By position in the save dialog's pattern list.
inline constexpr std::array<const char*, 6> kExtensions = {"53c", "atr", "scr",
                                                           "bmp", "png", "tap"};

// Bigger than any format but the BMP, so a save that truncated it or wrote
// into it shows.
inline const Bytes kOldContent = [] {
  Bytes bytes(10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(i * 13 + 5);
  return bytes;
}();

// A tmpfs of its own, full to the last page. Unmounted on destruction.
class FullTmpfs {
 public:
  // Empty when mounting is not permitted here.
  static std::optional<std::string> MountError(const std::string& at) {
    if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
      return std::string(std::strerror(errno));
    return std::nullopt;
  }
  explicit FullTmpfs(std::string at) : at_(std::move(at)) {}
  ~FullTmpfs() { ::umount2(at_.c_str(), MNT_DETACH); }
  FullTmpfs(const FullTmpfs&) = delete;
  FullTmpfs& operator=(const FullTmpfs&) = delete;

  // Writes one file until the file system refuses another byte.
  static bool FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::array<char, 512> chunk{};
    bool full = false;
    for (int i = 0; i < 1000 && !full; ++i) full = ::write(fd, chunk.data(), chunk.size()) < 0;
    // A single byte must not fit either.
    full = full && ::write(fd, chunk.data(), 1) < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
  }

 private:
  std::string at_;
};

// A 2 MB ext2 file system of 1 KiB blocks, loop-mounted: ext2 has no
// preallocation (fallocate fails with EOPNOTSUPP), so only a write finds the
// disk full. Unmounted on destruction.
class LoopExt2 {
 public:
  // Makes `image` and mounts it at `at`; empty, or why it cannot be done here.
  static std::optional<std::string> Mount(const std::string& image, const std::string& at) {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ::ftruncate(fd, 2 << 20) != 0 || ::close(fd) != 0)
      return std::string("cannot make the image: ") + std::strerror(errno);
    std::string output;
    if (!Run("mkfs.ext2 -q -F -b 1024 -m 0 '" + image + "'", output))
      return "mkfs.ext2 (e2fsprogs) failed: " + output;
    if (!Run("mount -t ext2 -o loop '" + image + "' '" + at + "'", output))
      return "no loop mount here: " + output;
    return std::nullopt;
  }
  explicit LoopExt2(std::string at) : at_(std::move(at)) {}
  ~LoopExt2() { ::umount2(at_.c_str(), MNT_DETACH); }  // the loop device goes with it
  LoopExt2(const LoopExt2&) = delete;
  LoopExt2& operator=(const LoopExt2&) = delete;

  // Writes `path` until not one more byte fits.
  static bool FillUp(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    static const std::array<char, 65536> chunk{};
    for (std::size_t size : {chunk.size(), std::size_t(1)})
      while (::write(fd, chunk.data(), size) > 0) {
      }
    const bool full = errno == ENOSPC;
    return ::close(fd) == 0 && full;
  }
  // Makes empty files in `folder` until no inode is left.
  static bool UseUpInodes(const std::string& folder) {
    for (int i = 0; i < 100000; ++i) {
      const int fd = ::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd < 0) return errno == ENOSPC;
      ::close(fd);
    }
    return false;
  }

 private:
  static bool Run(const std::string& command, std::string& output) {
    output.clear();
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char chunk[512];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
      output.append(chunk, n);
    const int status = ::pclose(pipe);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  std::string at_;
};

class SaveTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Every palette row somewhere, in the "ZX" view with a preview pending,
    // so that every format has real content to write.
    for (int n = 0; n < kCellCount; ++n)
      Paint((n * 5) % kPaletteSize, {{n % kColumns, n / kColumns}});
    editor.Dispatch(kCommandZx);
    editor.Dispatch(kCommandLine);
    Click({1, 1});
    Move({30, 20});
    shell.Reset();
  }

  // Saves through the dialog and reports what the shell was told.
  Messages Save(const std::string& typed, int pattern) {
    shell.answers.push_back({typed, pattern});
    editor.Dispatch(kCommandSave);
    return shell.messages;
  }

  // The same, in a forked child: `prepare` runs there first.
  template <class Prepare>
  Messages SaveInChild(const std::string& typed, int pattern, ChildOptions options,
                       Prepare prepare) {
    const ChildOutcome outcome = InChild(
        [&] {
          std::string report;
          if (!prepare()) return report;  // an empty report: the set-up failed
          PutMessages(report, Save(typed, pattern));
          return report;
        },
        options);
    Messages messages;
    Fields fields(outcome.report);
    EXPECT_TRUE(outcome.finished) << outcome.Describe();
    EXPECT_TRUE(NextMessages(fields, messages)) << "the child could not set up the fault";
    return messages;
  }

  TempDir dir;
};

}  // namespace quorvane::fault
