// Save under faults: every format, every way a save can fail. Each case must
// give one "cannot write" message naming the file, leave nothing behind and
// keep an old file of that name exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "io_interpose.hpp"
#include "save_support.hpp"

namespace quorvane::fault {
namespace {

enum class Fault {
  MissingFolder,
  FolderNotWritable,
  TargetIsADirectory,
  FileSizeLimit,  // the write stops part-way: a short write, then EFBIG
  FullTmpfs,      // ENOSPC on a real, full file system
  FailingFsync,
  FailingClose,
};

const char* FaultName(Fault f) {
  switch (f) {
    case Fault::MissingFolder:
      return "MissingFolder";
    case Fault::FolderNotWritable:
      return "FolderNotWritable";
    case Fault::TargetIsADirectory:
      return "TargetIsADirectory";
    case Fault::FileSizeLimit:
      return "FileSizeLimit";
    case Fault::FullTmpfs:
      return "FullTmpfs";
    case Fault::FailingFsync:
      return "FailingFsync";
    case Fault::FailingClose:
      return "FailingClose";
  }
  return "?";
}

void PrintTo(Fault f, std::ostream* os) { *os << FaultName(f); }

class SaveFaults : public SaveTest, public testing::WithParamInterface<std::tuple<Fault, int>> {};

TEST_P(SaveFaults, OneMessageNoLeftoversOldFileIntact) {
  const auto [fault, pattern] = GetParam();
  const std::string extension = kExtensions[pattern];
  std::string folder = dir.path();
  std::optional<FullTmpfs> tmpfs;
  if (fault == Fault::MissingFolder) folder = dir / "missing";
  if (fault == Fault::FullTmpfs) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    folder = dir / "full";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    if (const auto error = FullTmpfs::MountError(folder))
      GTEST_SKIP() << "cannot mount a tmpfs here: " << *error;
    tmpfs.emplace(folder);
  }
  // The typed name lacks the extension: the message must name the file as saved.
  const std::string typed = folder + "/pic";
  const std::string name = typed + "." + extension;

  std::set<std::string> expected_names = {"pic." + extension};
  bool old_file = true;
  switch (fault) {
    case Fault::MissingFolder:
      expected_names.clear();
      old_file = false;
      break;
    case Fault::TargetIsADirectory:
      ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
      WriteBytes(name + "/inside", kOldContent);
      old_file = false;
      break;
    case Fault::FullTmpfs:
      WriteBytes(name, kOldContent);
      ASSERT_TRUE(FullTmpfs::FillUp(folder + "/filler"));
      expected_names.insert("filler");
      break;
    default:
      WriteBytes(name, kOldContent);
      break;
  }
  const Picture before = editor.GetPicture();

  Messages messages;
  switch (fault) {
    case Fault::FolderNotWritable:
      // Closed to the user as root's file is to uid 65534 also when the tests
      // run unprivileged: a file the user may write is written in place.
      ASSERT_EQ(::chmod(name.c_str(), 0444), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
      messages = SaveInChild(typed, pattern, {.unprivileged = true}, [] { return true; });
      ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
      break;
    case Fault::FileSizeLimit:
      messages = SaveInChild(typed, pattern, {}, [] {
        const rlimit limit{100, 100};
        return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
      });
      break;
    case Fault::FailingFsync:
    case Fault::FailingClose: {
      const IoFault io(fault == Fault::FailingFsync ? FailingCall::Fsync : FailingCall::Close,
                       folder);
      messages = Save(typed, pattern);
      EXPECT_GE(IoFaultsInjected(), 1) << "the file's " << FaultName(fault) << " was not reached";
      break;
    }
    default:
      messages = Save(typed, pattern);
      break;
  }

  EXPECT_EQ(messages, (Messages{{"File error", "cannot write\r\n" + name}}));
  EXPECT_EQ(NamesIn(folder), expected_names);
  if (fault == Fault::MissingFolder) {
    EXPECT_EQ(NamesIn(dir.path()), std::set<std::string>{});
  }
  if (old_file) {
    EXPECT_EQ(ReadBytes(name), kOldContent);
  }
  if (fault == Fault::TargetIsADirectory) {
    EXPECT_TRUE(fs::is_directory(name));
    EXPECT_EQ(ReadBytes(name + "/inside"), kOldContent);
  }
  // A failed save changes nothing in the editor either.
  EXPECT_TRUE(SamePicture(editor.GetPicture(), before));
  EXPECT_EQ(editor.AnchorCell(), (Cell{1, 1}));
  EXPECT_EQ(shell.canvas_count, 0);
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, SaveFaults,
    testing::Combine(testing::Values(Fault::MissingFolder, Fault::FolderNotWritable,
                                     Fault::TargetIsADirectory, Fault::FileSizeLimit,
                                     Fault::FullTmpfs, Fault::FailingFsync, Fault::FailingClose),
                     testing::Range(0, 6)),
    [](const testing::TestParamInfo<SaveFaults::ParamType>& info) {
      return std::string(FaultName(std::get<0>(info.param))) + "_" +
             kExtensions[std::get<1>(info.param)];
    });

// The faults above must be faults of the save alone: with none armed, the
// same folders take every format.
TEST_F(SaveTest, TheSameFolderTakesEveryFormatWithoutAFault) {
  for (int pattern = 0; pattern < 6; ++pattern) {
    const std::string name = dir / "pic." + kExtensions[pattern];
    WriteBytes(name, kOldContent);
    {
      const IoFault io(FailingCall::Close, dir / "elsewhere");
      EXPECT_EQ(Save(dir / "pic", pattern), Messages{}) << name;
    }
    EXPECT_NE(ReadBytes(name), kOldContent) << name;
    shell.Reset();
  }
  std::set<std::string> all;
  for (const char* extension : kExtensions) all.insert(std::string("pic.") + extension);
  EXPECT_EQ(NamesIn(dir.path()), all);
}

}  // namespace
}  // namespace quorvane::fault
