// Saving over an existing file, as an ordinary user: the file's protection,
// mode and links are kept as a plain create would keep them, and nothing but
// the saved file is left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "files/formats.hpp"
#include "files/image_export.hpp"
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

// Every extended attribute of a file, ACLs among them, by name.
std::map<std::string, std::string> AttributesOf(const std::string& path) {
  std::map<std::string, std::string> attributes;
  char names[4096];
  const ssize_t size = ::llistxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size; at += ssize_t(std::strlen(names + at)) + 1) {
    char value[4096];
    const ssize_t n = ::lgetxattr(path.c_str(), names + at, value, sizeof value);
    attributes[names + at] = n < 0 ? "(unreadable)" : std::string(value, std::size_t(n));
  }
  return attributes;
}

// A POSIX ACL as the kernel keeps it in system.posix_acl_access and
// system.posix_acl_default: version 2, then (tag, permissions, id) entries,
// little-endian, in the order of tag and id.
enum AclTag : std::uint16_t {
  kUserObj = 1,
  kNamedUser = 2,
  kGroupObj = 4,
  kMask = 0x10,
  kOther = 0x20
};
std::string Acl(std::initializer_list<std::tuple<AclTag, std::uint16_t, std::uint32_t>> entries) {
  std::string acl;
  auto put = [&acl](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) acl.push_back(char((value >> (8 * i)) & 0xFF));
  };
  put(2, 4);
  for (const auto& [tag, permissions, id] : entries) {
    put(tag, 2);
    put(permissions, 2);
    put(tag == kNamedUser ? id : 0xFFFFFFFFu, 4);
  }
  return acl;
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

  // Saves `folder`/pic as a BMP, as the user, under a file size limit below
  // its size, with SIGXFSZ handled by `on_limit`.
  Messages SaveBmpUnderSizeLimit(const std::string& folder, sighandler_t on_limit) {
    return SaveInChild(folder + "/pic", 3, {.unprivileged = true}, [on_limit] {
      const rlimit limit{20000, 20000};
      return ::signal(SIGXFSZ, on_limit) != SIG_ERR && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    });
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

// In place a failure is still reported, and the old bytes are put back.
TEST_F(ProtectionTest, AFailureInPlaceIsReportedAndKeepsTheOldFile) {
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
    ExpectFile(name, kOldContent, 0644);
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
    EXPECT_EQ(SaveBmpUnderSizeLimit(folder, SIG_IGN), CannotWrite(name));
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

// On a file system without preallocation (ext2, many FUSE and network
// mounts) a full disk shows only when a write fails: in place too, the old
// file stays as it was, whichever reason sent the save there. Once there is
// room the same save goes through, in place.
TEST_F(ProtectionTest, InPlaceAFullDiskWithoutPreallocationKeepsTheOldFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting an ext2 image needs root";
  enum class Why { SharedFolder, ReadOnlyFolder, NoFreeInode };
  for (const Why why : {Why::SharedFolder, Why::ReadOnlyFolder, Why::NoFreeInode}) {
    SCOPED_TRACE(why == Why::SharedFolder     ? "a group-writable file in a shared folder"
                 : why == Why::ReadOnlyFolder ? "a read-only folder"
                                              : "no free inode");
    const std::string disk = dir / ("ext2-" + std::to_string(int(why)));
    ASSERT_EQ(::mkdir(disk.c_str(), 0755), 0);
    if (const auto error = LoopExt2::Mount(disk + ".img", disk))
      GTEST_SKIP() << "cannot mount an ext2 image here: " << *error;
    const LoopExt2 ext2(disk);
    const std::string folder = disk + "/pictures";
    const std::string name = folder + "/pic.bmp";
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    WriteBytes(name, kOldContent);
    if (why == Why::SharedFolder) {
      // Another user's file that the user's group may write: a new file
      // could not be given its owner.
      ASSERT_EQ(::chown(folder.c_str(), 0, kUser), 0);
      ASSERT_EQ(::chmod(folder.c_str(), 02775), 0);
      ASSERT_EQ(::chown(name.c_str(), 0, kUser), 0);
      ASSERT_EQ(::chmod(name.c_str(), 0664), 0);
    } else {
      GiveToUser(folder);
      GiveToUser(name);
    }
    WriteBytes(disk + "/filler", {});  // before the inodes run out
    if (why == Why::NoFreeInode) {
      ASSERT_EQ(::mkdir((disk + "/inodes").c_str(), 0755), 0);
      ASSERT_TRUE(LoopExt2::UseUpInodes(disk + "/inodes"));
    }
    ASSERT_TRUE(LoopExt2::FillUp(disk + "/filler"));
    if (why == Why::ReadOnlyFolder) {
      ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    }
    const ino_t inode = InodeOf(name);

    EXPECT_EQ(SaveAsUser(folder + "/pic", 3), CannotWrite(name));
    EXPECT_EQ(ReadBytes(name), kOldContent);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.bmp"});

    ASSERT_EQ(::truncate((disk + "/filler").c_str(), 0), 0);  // blocks free, no inode
    shell.Reset();
    EXPECT_EQ(SaveAsUser(folder + "/pic", 3), Messages{});
    EXPECT_EQ(ReadBytes(name), EncodeBmp(editor.RenderImage()));
    EXPECT_EQ(InodeOf(name), inode);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.bmp"});
    shell.Reset();
  }
}

// The owner and group stay, and with them who may read the file: where the
// user may not give a new file the old group (one the user is not in, as
// "users" or root's), the file is rewritten in place rather than handed to
// the user's own group with the same rights. As root the owner is kept too.
TEST_F(ProtectionTest, OwnerAndGroupAreKept) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user and a foreign group";
  for (const gid_t group : {gid_t{0}, gid_t{100}}) {
    SCOPED_TRACE("group " + std::to_string(group));
    const std::string folder = Folder("home");
    const std::string name = folder + "/pic.53c";
    OldFile(name, 0640);
    ASSERT_EQ(::chown(name.c_str(), kUser, group), 0);

    EXPECT_EQ(SaveAsUser(name), Messages{});
    ExpectFile(name, Saved53c(), 0640);
    struct stat st;
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, group);

    shell.Reset();
    EXPECT_EQ(Save(name, 0), Messages{});  // root saving the user's file
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser);
    EXPECT_EQ(st.st_gid, group);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
    fs::remove_all(folder);
    shell.Reset();
  }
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

// Another user's link in a sticky world-writable folder (/tmp) is followed
// only where the kernel's protected_symlinks rule would follow it, whether or
// not that rule is on here: the link's owner is the user or the folder's.
TEST_F(ProtectionTest, ALinkInAStickyFolderIsFollowedOnlyWhereTheKernelWouldFollowIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  constexpr uid_t kOther = 12345;
  struct Case {
    const char* what;
    std::string link, text;  // in the sticky folder
    uid_t owner;
    std::string save;  // in the sticky folder
    bool followed;
  };
  const std::string home = dir / "home";
  const Case cases[] = {
      {"another user's link", "pic.53c", home + "/real.53c", kOther, "pic.53c", false},
      {"another user's dangling link", "pic.53c", home + "/new.53c", kOther, "pic.53c", false},
      {"another user's link to a folder", "in", home, kOther, "in/real.53c", false},
      {"the user's own link", "pic.53c", home + "/real.53c", kUser, "pic.53c", true},
      {"the folder owner's link", "pic.53c", home + "/real.53c", 0, "pic.53c", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Folder("home");
    OldFile(home + "/real.53c", 0600);
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::symlink(c.text.c_str(), (shared + "/" + c.link).c_str()), 0);
    ASSERT_EQ(::lchown((shared + "/" + c.link).c_str(), c.owner, c.owner), 0);

    const std::string name = shared + "/" + c.save;
    EXPECT_EQ(SaveAsUser(name), c.followed ? Messages{} : CannotWrite(name));
    ExpectFile(home + "/real.53c", c.followed ? Saved53c() : kOldContent, 0600);
    EXPECT_EQ(NamesIn(home), std::set<std::string>{"real.53c"});
    EXPECT_EQ(NamesIn(shared), std::set<std::string>{c.link});
    EXPECT_EQ(LinkText(shared + "/" + c.link), c.text);
    fs::remove_all(home);
    fs::remove_all(shared);
    shell.Reset();
  }
}

// A FIFO, a device or a socket, there or at the end of a link, is neither
// replaced by a picture nor opened.
TEST_F(ProtectionTest, AFileThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    mode_t type;
    bool through_link;
  };
  const Case cases[] = {
      {"a FIFO", S_IFIFO, false},    {"a link to a FIFO", S_IFIFO, true},
      {"a device", S_IFCHR, false},  {"a link to a device", S_IFCHR, true},
      {"a socket", S_IFSOCK, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.type == S_IFCHR && ::geteuid() != 0) continue;  // mknod of a device needs root
    const std::string folder = Folder("home");
    const std::string special = folder + "/special.53c";
    if (c.type == S_IFSOCK) {
      const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::snprintf(address.sun_path, sizeof address.sun_path, "%s", special.c_str());
      ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(sock);
    } else {
      // A copy of the null device: what a write to it does would not show.
      ASSERT_EQ(::mknod(special.c_str(), c.type | 0666, c.type == S_IFCHR ? makedev(1, 3) : 0), 0);
    }
    ::chmod(special.c_str(), 0666);
    std::set<std::string> names = {"special.53c"};
    std::string name = special;
    if (c.through_link) {
      name = folder + "/pic.53c";
      Link(name, "special.53c");
      names.insert("pic.53c");
    }
    struct stat before;
    ASSERT_EQ(::lstat(special.c_str(), &before), 0);

    EXPECT_EQ(SaveAsUser(name), CannotWrite(name));
    struct stat after;
    ASSERT_EQ(::lstat(special.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, c.type);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(NamesIn(folder), names);
    fs::remove_all(folder);
    shell.Reset();
  }
}

// A file's ACL (a reader named, another denied) and its own attributes stay,
// so no one gains or loses access by a save. With a group the user is in, the
// file can be replaced by one just like it.
TEST_F(ProtectionTest, TheAclAndExtendedAttributesAreKept) {
  const std::string folder = Folder("home");
  const std::string name = folder + "/pic.53c";
  OldFile(name, 0640);
  const std::string acl = Acl({{kUserObj, 6, 0},
                               {kNamedUser, 4, 12345},
                               {kNamedUser, 0, 12346},
                               {kGroupObj, 0, 0},
                               {kMask, 4, 0},
                               {kOther, 0, 0}});
  if (::setxattr(name.c_str(), "user.origin", "scanned", 7, 0) != 0 ||
      ::setxattr(name.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no ACL or attribute: "
                 << std::strerror(errno);
  const auto attributes = AttributesOf(name);
  ASSERT_EQ(attributes.at("system.posix_acl_access"), acl);
  const ino_t inode = InodeOf(name);

  EXPECT_EQ(SaveAsUser(name), Messages{});
  ExpectFile(name, Saved53c(), 0640);
  EXPECT_EQ(AttributesOf(name), attributes);
  EXPECT_NE(InodeOf(name), inode) << "copied to a new file, not rewritten in place";
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

// A new picture in a folder with a default ACL gets what the kernel's create
// gives there, not the umask applied by hand.
TEST_F(ProtectionTest, ANewFileInAFolderWithADefaultAclGetsWhatACreateGives) {
  const std::string folder = Folder("shared");
  const std::string acl = Acl(
      {{kUserObj, 6, 0}, {kNamedUser, 6, 12345}, {kGroupObj, 4, 0}, {kMask, 6, 0}, {kOther, 0, 0}});
  if (::setxattr(folder.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "the test folder's file system takes no default ACL: " << std::strerror(errno);
  const std::string reference = folder + "/reference";
  const Messages messages = SaveInChild(folder + "/pic", 0, {.unprivileged = true}, [&reference] {
    ::umask(022);
    const int fd = ::open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    return fd >= 0 && ::close(fd) == 0;
  });

  EXPECT_EQ(messages, Messages{});
  ExpectFile(folder + "/pic.53c", Saved53c(), ModeOf(reference));
  EXPECT_EQ(ModeOf(reference), 0660u) << "the default ACL, not the umask, gives the mode";
  EXPECT_EQ(AttributesOf(folder + "/pic.53c"), AttributesOf(reference));
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"pic.53c", "reference"}));
}

// A file size limit below the picture fails the save before anything is
// written, even where SIGXFSZ would kill the program: old file, no temporary.
TEST_F(ProtectionTest, ASizeLimitFailsTheSaveAndKeepsTheProgramAlive) {
  const std::string folder = Folder("home");
  const std::string name = folder + "/pic.bmp";
  OldFile(name, 0644);
  EXPECT_EQ(SaveBmpUnderSizeLimit(folder, SIG_DFL), CannotWrite(name));
  ExpectFile(name, kOldContent, 0644);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.bmp"});
}

// A file mounted on its own (a container's bind mount) cannot be renamed
// over; it is written in place, and so reaches the mounted file.
TEST_F(ProtectionTest, ABindMountedFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  const std::string folder = Folder("home");
  const std::string source = dir / "source.53c";
  const std::string name = folder + "/pic.53c";
  OldFile(source, 0644);
  OldFile(name, 0644);
  if (::mount(source.c_str(), name.c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
  const Messages messages = SaveAsUser(name);
  const Bytes seen = ReadBytes(name);
  ASSERT_EQ(::umount2(name.c_str(), MNT_DETACH), 0);

  EXPECT_EQ(messages, Messages{});
  EXPECT_EQ(seen, Saved53c());
  ExpectFile(source, Saved53c(), 0644);
  EXPECT_EQ(NamesIn(folder), std::set<std::string>{"pic.53c"});
}

// In place the new bytes go over the old and the tail is cut after: the file
// is never empty while another writer may take the space its cut frees.
TEST_F(ProtectionTest, InPlaceTheNewBytesGoOverTheOldBeforeTheFileIsCut) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string folder = dir / "full";
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  if (const auto error = FullTmpfs::MountError(folder))
    GTEST_SKIP() << "cannot mount a tmpfs here: " << *error;
  const FullTmpfs tmpfs(folder);
  const std::string name = folder + "/pic.53c";
  const std::string other = folder + "/other";
  OldFile(name, 0644);
  OldFile(other, 0666);
  ASSERT_EQ(::truncate(other.c_str(), 0), 0);
  ASSERT_TRUE(FullTmpfs::FillUp(folder + "/filler"));
  GiveToUser(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);

  Messages messages;
  {
    const TruncateFill fill(name, other);  // inherited by the child
    messages = SaveAsUser(name);
  }
  EXPECT_EQ(messages, Messages{});
  ExpectFile(name, Saved53c(), 0644);
  EXPECT_GT(fs::file_size(other), 0u) << "the other writer took no space";
  EXPECT_EQ(NamesIn(folder), (std::set<std::string>{"filler", "other", "pic.53c"}));
}

}  // namespace
}  // namespace quorvane::fault
