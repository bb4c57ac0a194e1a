// Open with names that are not plain picture files: huge sparse files, FIFOs
// and devices. Each open runs in a child with a watchdog, so a hang or a
// crash fails the case instead of the test run. Short, long, empty, missing,
// unreadable and folder names, and bytes outside the palette, are covered
// with the editor's file tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "fault_support.hpp"

namespace quorvane::fault {
namespace {

struct OpenCase {
  const char* name;
  int pattern;  // 0 .53c, 1 .atr
  // Makes the thing to open and returns its path; descriptors to close
  // after the test go into `keep_open`.
  std::function<std::string(const TempDir&, std::vector<int>& keep_open)> make;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

std::string SparseFile(const TempDir& dir, const std::string& name, off_t size) {
  const std::string path = dir / name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0) << path;
  // The last 768 bytes are real, so a 32-bit size or a read of "the first
  // 768 bytes" would take the file.
  std::vector<std::uint8_t> tail(768, 1);
  EXPECT_EQ(::pwrite(fd, tail.data(), tail.size(), size - 768), 768);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

const OpenCase kCases[] = {
    {"Sparse4GiBPlus768", 0,
     [](const TempDir& dir, std::vector<int>&) {
       return SparseFile(dir, "huge.53c", (off_t{1} << 32) + 768);
     }},
    {"Sparse4GiB", 1,
     [](const TempDir& dir, std::vector<int>&) {
       return SparseFile(dir, "huge.atr", off_t{1} << 32);
     }},
    // Opening a FIFO nobody writes to blocks, unless refused or non-blocking.
    {"FifoWithoutWriter", 0,
     [](const TempDir& dir, std::vector<int>&) {
       const std::string path = dir / "pipe.53c";
       EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
       return path;
     }},
    // With a writer that stays silent the open succeeds and the read blocks.
    {"FifoWithSilentWriter", 1,
     [](const TempDir& dir, std::vector<int>& keep_open) {
       const std::string path = dir / "pipe.atr";
       EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
       keep_open.push_back(::open(path.c_str(), O_RDWR | O_NONBLOCK));
       EXPECT_GE(keep_open.back(), 0);
       return path;
     }},
    // Endless zeros: a reader that trusts the first 768 bytes takes them.
    {"DevZero", 0, [](const TempDir&, std::vector<int>&) { return std::string("/dev/zero"); }},
    {"DevNull", 1, [](const TempDir&, std::vector<int>&) { return std::string("/dev/null"); }},
};

class OpenBadInput : public EditorTest, public testing::WithParamInterface<OpenCase> {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    for (int n = 0; n < kCellCount; ++n)
      Paint((n * 11) % kPaletteSize, {{n % kColumns, n / kColumns}});
    // A Line preview leaves the picture as it is now in the snapshot.
    editor.Dispatch(kCommandLine);
    Click({0, 0});
    Move({0, 0});
    editor.Dispatch(kCommandPen);
    Paint(40, {{3, 3}});  // the snapshot differs from the picture
    shell.Reset();
  }
  void TearDown() override {
    for (int fd : keep_open) ::close(fd);
  }

  TempDir dir;
  std::vector<int> keep_open;
};

TEST_P(OpenBadInput, RefusedWithoutHangOrCrashPictureUntouched) {
  const OpenCase& c = GetParam();
  const std::string path = c.make(dir, keep_open);
  const Picture before = editor.GetPicture();

  const ChildOutcome outcome = InChild(
      [&] {
        shell.answers.push_back({path, c.pattern});
        editor.Dispatch(kCommandOpen);
        const Picture& p = editor.GetPicture();
        std::string report;
        PutMessages(report, shell.messages);
        Put(report, std::string_view(reinterpret_cast<const char*>(p.ScreenImage.data()),
                                     p.ScreenImage.size()));
        Put(report, std::string_view(reinterpret_cast<const char*>(p.IndexGrid.data()),
                                     p.IndexGrid.size()));
        Put(report, std::to_string(shell.canvas_count));
        return report;
      },
      {.timeout_seconds = 5});
  ASSERT_TRUE(outcome.finished) << path << ": " << outcome.Describe();

  Fields fields(outcome.report);
  Messages messages;
  std::string screen, indices, canvas_count;
  ASSERT_TRUE(NextMessages(fields, messages) && fields.Next(screen) && fields.Next(indices) &&
              fields.Next(canvas_count));
  Picture after;
  ASSERT_EQ(screen.size(), after.ScreenImage.size());
  ASSERT_EQ(indices.size(), after.IndexGrid.size());
  std::copy(screen.begin(), screen.end(), after.ScreenImage.begin());
  std::copy(indices.begin(), indices.end(), after.IndexGrid.begin());

  EXPECT_EQ(messages, (Messages{{"File size", "Wrong size!"}})) << path;
  EXPECT_TRUE(SamePicture(after, before)) << path;
  EXPECT_EQ(FirstIndexOffPalette(after), -1);
  EXPECT_EQ(canvas_count, "0");
}

INSTANTIATE_TEST_SUITE_P(NotAPictureFile, OpenBadInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvane::fault
