// Saving over an existing file, as an ordinary user: the file's protection,
// mode and links are kept as a plain create would keep them, and nothing but
// the saved file is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "files/formats.hpp"
#include "io_interpose.hpp"
#include "save_support.hpp"

namespace quorvane::fault {
namespace {

constexpr uid_t kUser = 65534;  // whom the saves run as, when the tests run as root

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

ino_t InodeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string LinkText(const std::string& path) {
  char buffer[4096];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
  return n < 0 ? std::string() : std::string(buffer, std::size_t(n));
}

mode_t Umask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

class ProtectionTest : public SaveTest {
 protected:
  // What the file and folder makers below create belongs to the user the
  // child saves as, as in a home folder.
  static void GiveToUser(const std::string& path) {
    if (::geteuid() == 0) {
      ASSERT_EQ(::lchown(path.c_str(), kUser, kUser), 0) << path;
    }
  }
  std::string Folder(const std::string& name) {
    const std::string path = dir / name;
    EXPECT_EQ(::mkdir(path.c_str(), 0755), 0) << path;
    GiveToUser(path);
    return path;
  }
  static void OldFile(const std::string& path, mode_t mode) {
    WriteBytes(path, kOldContent);
    GiveToUser(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static void Link(const std::string& at, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    GiveToUser(at);
  }

  Messages SaveAsUser(const std::string& typed, int pattern = 0) {
    return SaveInChild(typed, pattern, {.unprivileged = true}, [] { return true; });
  }

  // The 53c save of the editor's picture.
  Bytes Saved53c() {
    const PictureBytes bytes = Encode53c(editor.GetPicture());
    return Bytes(bytes.begin(), bytes.end());
  }

  static void ExpectFile(const std::string& path, const Bytes& bytes, mode_t mode) {
    EXPECT_EQ(ReadBytes(path), bytes) << path;
    EXPECT_EQ(ModeOf(path), mode) << path << std::oct << " mode " << ModeOf(path);
  }

  static Messages CannotWrite(const std::string& name) {
    return {{"File error", "cannot write\r\n" + name}};
  }
};

class ReadOnlyFile : public ProtectionTest, public testing::WithParamInterface<int> {};

TEST_P(ReadOnlyFile, IsRefusedAndKeptByteForByte) {
  const std::string folder = Folder("home");
  const std::string name = folder + "/prot." + kExtensions[GetParam()];
  OldFile(name, 0444);

  EXPECT_EQ(SaveAsUser(folder + "/prot", GetParam()), CannotWrite(name));
  ExpectFile(name, kOldContent, 0444);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"prot." + std::string(kExtensions[GetParam()])});
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ReadOnlyFile, testing::Range(0, 6),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(kExtensions[info.param]);
                         });

TEST_F(ProtectionTest, APrivateFileStaysPrivate) {
  const std::string folder = Folder("home");
  OldFile(folder + "/pic.53c", 0600);

  EXPECT_EQ(SaveAsUser(folder + "/pic.53c"), Messages{});
  ExpectFile(folder + "/pic.53c", Saved53c(), 0600);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

// The picture goes to the file at the end of the links, which stay links.
TEST_F(ProtectionTest, ALinkWritesTheFileItPointsTo) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> links;  // in "a", name and text
    std::set<std::string> names_in_a;
  };
  const std::string b = dir / "b";
  const Case cases[] = {
      {"relative, into another folder", {{"pic.53c", "../b/real.53c"}}, {"pic.53c"}},
      {"a chain of two",
       {{"pic.53c", "mid.53c"}, {"mid.53c", b + "/real.53c"}},
       {"pic.53c", "mid.53c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string a = Folder("a");
    Folder("b");
    OldFile(b + "/real.53c", 0640);
    for (const auto& [name, text] : c.links) Link(a + "/" + name, text);

    EXPECT_EQ(SaveAsUser(a + "/pic.53c"), Messages{});
    ExpectFile(b + "/real.53c", Saved53c(), 0640);
    for (const auto& [name, text] : c.links) EXPECT_EQ(LinkText(a + "/" + name), text) << name;
    EXPECT_EQ(NamesIn(a), c.names_in_a);
    EXPECT_EQ(NamesIn(b), std::set<std::string>{"real.53c"});
    fs::remove_all(a);
    fs::remove_all(b);
    shell.Reset();
  }
}

TEST_F(ProtectionTest, ADanglingLinkCreatesItsTarget) {
  const std::string a = Folder("a");
  const std::string b = Folder("b");
  Link(a + "/pic.53c", "../b/new.53c");

  EXPECT_EQ(SaveAsUser(a + "/pic.53c"), Messages{});
  ExpectFile(b + "/new.53c", Saved53c(), 0666 & ~Umask());
  EXPECT_EQ(LinkText(a + "/pic.53c"), "../b/new.53c");
  EXPECT_EQ(NamesIn(a), std::set<std::string>{"pic.53c"});
  EXPECT_EQ(NamesIn(b), std::set<std::string>{"new.53c"});
}

TEST_F(ProtectionTest, ANewFileGetsTheModeOfAPlainCreate) {
  const std::string folder = Folder("home");

  EXPECT_EQ(SaveAsUser(folder + "/pic"), Messages{});
  ExpectFile(folder + "/pic.53c", Saved53c(), 0666 & ~Umask());
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

// No temporary can be made in a read-only folder; the file itself is
// writable, so it is rewritten where it is.
TEST_F(ProtectionTest, AWritableFileInAReadOnlyFolderIsWrittenInPlace) {
  const std::string folder = Folder("home");
  const std::string name = folder + "/pic.53c";
  OldFile(name, 0664);
  const ino_t inode = InodeOf(name);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  EXPECT_EQ(SaveAsUser(name), Messages{});
  ExpectFile(name, Saved53c(), 0664);
  EXPECT_EQ(InodeOf(name), inode);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

// In place there is no old copy to fall back on: a failure is still
// reported, and no part of a picture stays in the file.
TEST_F(ProtectionTest, AFailureInPlaceIsReportedAndLeavesNoPartOfAPicture) {
  for (FailingCall call : {FailingCall::Fsync, FailingCall::Close}) {
    SCOPED_TRACE(call == FailingCall::Fsync ? "fsync" : "close");
    const std::string folder = Folder("home");
    const std::string name = folder + "/pic.53c";
    OldFile(name, 0644);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

    Messages messages;
    {
      const IoFault io(call, folder);  // armed here, inherited by the child
      messages = SaveAsUser(name);
    }
    EXPECT_EQ(messages, CannotWrite(name));
    ExpectFile(name, Bytes{}, 0644);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    fs::remove_all(folder);
    shell.Reset();
  }
}

// A file size limit or a full disk shows before the old file is touched, so
// in place too they leave it as it was. The BMP is the format that needs more
// room than the old file has.
TEST_F(ProtectionTest, InPlaceASizeLimitOrAFullDiskKeepsTheOldFile) {
  {
    SCOPED_TRACE("file size limit");
    const std::string folder = Folder("home");
    const std::string name = folder + "/pic.bmp";
    OldFile(name, 0644);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    const Messages messages = SaveInChild(folder + "/pic", 3, {.unprivileged = true}, [] {
      const rlimit limit{20000, 20000};
      return ::signal(SIGXFSZ, SIG_IGN) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
    EXPECT_EQ(messages, CannotWrite(name));
    ExpectFile(name, kOldContent, 0644);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.bmp"});
  }
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  SCOPED_TRACE("full disk");
  const std::string folder = dir / "full";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  if (const auto error = FullTmpfs::MountError(folder))
    GTEST_SKIP() << "cannot mount a tmpfs here: " << *error;
  const FullTmpfs tmpfs(folder);
  const std::string name = folder + "/pic.bmp";
  OldFile(name, 0644);
  ASSERT_TRUE(FullTmpfs::FillUp(folder + "/filler"));
  GiveToUser(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  EXPECT_EQ(SaveAsUser(folder + "/pic", 3), CannotWrite(name));
  ExpectFile(name, kOldContent, 0644);
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"filler", "pic.bmp"}));
}

// The group a user may set is kept; one the user may not is given up
// without failing the save. As root the owner is kept too.
TEST_F(ProtectionTest, OwnerAndGroupAreKeptWhereAllowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user and a foreign group";
  const std::string folder = Folder("home");
  const std::string name = folder + "/pic.53c";
  OldFile(name, 0664);

  ASSERT_EQ(::chown(name.c_str(), kUser, 0), 0);  // a group the user is not in
  EXPECT_EQ(SaveAsUser(name), Messages{});
  ExpectFile(name, Saved53c(), 0664);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUser);

  shell.Reset();
  EXPECT_EQ(Save(name, 0), Messages{});  // root saving the user's file
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  EXPECT_EQ(st.st_gid, kUser);
  EXPECT_EQ(st.st_mode & 07777, 0664u);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

// In a sticky folder (/tmp) only a file's owner may replace it, though others
// may write it: then it is written in place.
TEST_F(ProtectionTest, AnotherUsersWritableFileInAStickyFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  const std::string folder = dir / "shared";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
  const std::string name = folder + "/pic.53c";
  WriteBytes(name, kOldContent);
  ASSERT_EQ(::chmod(name.c_str(), 0666), 0);

  EXPECT_EQ(SaveAsUser(name), Messages{});
  ExpectFile(name, Saved53c(), 0666);
  struct stat st;
  ASSERT_EQ(::stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

}  // namespace
}  // namespace quorvane::fault
