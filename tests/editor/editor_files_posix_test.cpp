// Open and Save against permission bits as POSIX has them, in a child
// process they apply to; tests/win32 covers Windows.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "../support/browser_skip.hpp"
#include "file_commands.hpp"

namespace quorvane::file_commands {
namespace {

// Runs `body` in a child process that file permissions apply to (root drops
// to nobody there) and returns its exit code: 0 when `body` returned true.
template <class Body>
int InUnprivilegedChild(Body body) {
  // The child inherits a copy of any unflushed stdio output, which could then appear twice if
  // something there flushed it.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The user ID goes last: once it is dropped, the process may no longer change its groups. Exit
    // code 2 keeps a failed drop apart from a false `body`, which gives 1.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  // A failed fork or wait, or a child ended by a signal, gives -1, so it can't pass for success.
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Prints the mismatch itself because only the exit code gets back from the child; a gtest failure
// recorded there would be lost to the parent.
bool ReportMessages(const FakeShell& shell, const std::vector<Message>& expected) {
  if (shell.messages == expected) return true;
  std::fprintf(stderr, "messages: %s\n", testing::PrintToString(shell.messages).c_str());
  return false;
}

TEST_F(FileCommands, OpenReportsAFileThatCannotBeRead) {
  SKIP_IN_BROWSER_BUILD("child processes");
  const std::string path = Path("locked.53c");
  WriteBytes(path, Bytes(768, 1));
  fs::permissions(path, fs::perms::none);
  // Compared inside the child, since Open changes only the child's copy of the editor and shell.
  const Document before = DocumentOf(editor.GetPicture());
  EXPECT_EQ(InUnprivilegedChild([&] {
              Open(path, 0);
              return ReportMessages(shell, {{"File open", "cannot read:\r\n" + path}}) &&
                     shell.canvas_count == 0 && DocumentOf(editor.GetPicture()) == before;
            }),
            0);
}

TEST_F(FileCommands, FailedSaveLeavesTheFileThereAsItWas) {
  SKIP_IN_BROWSER_BUILD("child processes");
  std::set<std::string> names;
  for (const char* extension : kExtensions) {
    names.insert(std::string("pic.") + extension);
    WriteBytes(Path("pic.") + extension, Bytes(100, 0xEE));
  }
  // Bars creating, renaming or removing entries; the files keep their own modes.
  fs::permissions(dir.path(), fs::perms(0555));
  EXPECT_EQ(InUnprivilegedChild([&] {
              std::vector<Message> expected;
              for (int pattern = 0; pattern < 6; ++pattern) {
                Save(Path("pic"), pattern);
                expected.push_back(
                    {"File error", "cannot write\r\n" + Path("pic.") + kExtensions[pattern]});
              }
              return ReportMessages(shell, expected);
            }),
            0);
  fs::permissions(dir.path(), fs::perms(0755));
  // Comparing the whole set of names also catches a leftover temporary file.
  EXPECT_EQ(dir.Names(), names);
  for (const std::string& name : names) EXPECT_EQ(ReadBytes(Path(name)), Bytes(100, 0xEE)) << name;
}

}  // namespace
}  // namespace quorvane::file_commands
