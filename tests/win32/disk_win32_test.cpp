// The Windows file layer, under Wine or on Windows. The files are made and
// checked through the wide calls and std::filesystem, not the code under test.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "files/disk.hpp"
#include "files/identity.hpp"
#include "files/win32_text.hpp"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test_support::TempDir;

std::wstring Wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring wide(std::size_t(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
  return wide;
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(fs::path(Wide(path)), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(fs::path(Wide(path)), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Every byte a text-mode stream would change or stop at: LF, CR, ^Z, NUL.
Bytes Awkward(std::size_t size) {
  static const std::uint8_t kAwkward[] = {0x0A, 0x0D, 0x1A, 0x00, 0x0D, 0x0A, 0xFF, 0x1A};
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = kAwkward[i % sizeof kAwkward];
  return bytes;
}

// A picture's bytes: 768 of them, with the awkward ones among them.
PictureBytes AwkwardPicture() {
  const Bytes bytes = Awkward(kPictureFileSize);
  PictureBytes picture;
  std::copy(bytes.begin(), bytes.end(), picture.begin());
  return picture;
}

// The one conversion every Windows edge goes through: text leniently, a
// path strictly.
TEST(Win32Text, Utf8AndUtf16RoundTripAndOnlyAPathRefusesWhatIsNotUtf8) {
  const std::string name = "C:/Bilder\\Sch\xC3\xB6n \xE2\x9C\x93 \xF0\x9F\x8E\xA8.53c";  // ö ✓ 🎨
  const std::wstring wide = Utf16(name);
  EXPECT_EQ(wide, L"C:/Bilder\\Sch\u00F6n \u2713 \U0001F3A8.53c");
  EXPECT_EQ(Utf8(wide), name);
  EXPECT_EQ(Utf16(""), L"");
  EXPECT_EQ(Utf8(L""), "");
  // A stray byte is no reason to lose the rest of a message.
  EXPECT_EQ(Utf16("a\xFF"
                  "b"),
            L"a\uFFFDb");
  std::wstring path;
  ASSERT_TRUE(WidePath(name, path));
  EXPECT_EQ(path, L"C:\\Bilder\\Sch\u00F6n \u2713 \U0001F3A8.53c");
  EXPECT_FALSE(
      WidePath("a\xFF"
               "b.53c",
               path));
  EXPECT_FALSE(WidePath(std::string("a\0b.53c", 7), path));
}

TEST(Win32Files, BytesGoThroughUntranslatedBothWays) {
  TempDir dir;
  for (std::size_t size : {std::size_t(5), kPictureFileSize, std::size_t(100000)}) {
    const std::string path = dir / ("raw" + std::to_string(size));
    const Bytes bytes = Awkward(size);
    ASSERT_TRUE(WriteFileReplacing(path, bytes)) << size;
    EXPECT_EQ(ReadBytes(path), bytes) << size;
    Bytes read;
    ASSERT_EQ(ReadWholeFile(path, 1 << 20, read), 0) << size;
    EXPECT_EQ(read, bytes) << size;
  }
  PictureBytes picture{};
  ASSERT_EQ(ReadPictureFile(dir / "raw768", picture), ReadStatus::Ok);
  EXPECT_EQ(picture, AwkwardPicture());
}

TEST(Win32Files, Utf8NamesReachTheFilesTheirUtf16FormsName) {
  TempDir dir;
  // Latin, Greek, CJK and a character outside the BMP (a surrogate pair).
  const std::string names[] = {"K\xC3\xBCste.53c",
                               "\xCE\xB8\xCE\xAC\xCE\xBB\xCE\xB1\xCF\x83\xCF\x83\xCE\xB1.atr",
                               "\xE7\x94\xBB.scr", "\xF0\x9F\x8E\xA8 art.53c"};
  const std::wstring wide[] = {L"K\u00FCste.53c", L"\u03B8\u03AC\u03BB\u03B1\u03C3\u03C3\u03B1.atr",
                               L"\u753B.scr", L"\U0001F3A8 art.53c"};
  for (int i = 0; i < 4; ++i) {
    const Bytes bytes = Awkward(kPictureFileSize);
    ASSERT_TRUE(WriteFileReplacing(dir / names[i], bytes)) << names[i];
    const fs::path on_disk = fs::path(Wide(dir.path())) / wide[i];
    EXPECT_TRUE(fs::is_regular_file(on_disk)) << names[i];
    PictureBytes picture{};
    EXPECT_EQ(ReadPictureFile(dir / names[i], picture), ReadStatus::Ok) << names[i];
    Bytes read;
    EXPECT_EQ(ReadWholeFile(dir / names[i], 1 << 20, read), 0) << names[i];
    EXPECT_EQ(read, bytes) << names[i];
  }
  // Bytes that are not UTF-8 name no file.
  EXPECT_FALSE(WriteFileReplacing(dir / "bad\xFF.53c", Awkward(768)));
  const auto entries = fs::directory_iterator(fs::path(Wide(dir.path())));
  EXPECT_EQ(std::distance(fs::begin(entries), fs::end(entries)), 4);
}

TEST(Win32Files, ReadPictureFileTakesOnlyA768ByteDiskFile) {
  TempDir dir;
  for (std::size_t size : {0, 767, 769, 768}) WriteBytes(dir / std::to_string(size), Awkward(size));
  const std::pair<std::string, ReadStatus> cases[] = {
      {dir / "0", ReadStatus::WrongSize},       {dir / "767", ReadStatus::WrongSize},
      {dir / "769", ReadStatus::WrongSize},     {dir / "768", ReadStatus::Ok},
      {dir / "missing", ReadStatus::WrongSize}, {dir.path(), ReadStatus::WrongSize},
      {"NUL", ReadStatus::WrongSize},
  };
  for (const auto& [path, status] : cases) {
    PictureBytes picture;
    picture.fill(0xEE);
    EXPECT_EQ(ReadPictureFile(path, picture), status) << path;
    PictureBytes untouched;
    untouched.fill(0xEE);
    if (status != ReadStatus::Ok) {
      EXPECT_EQ(picture, untouched) << path;
    }
  }
}

TEST(Win32Files, ReadWholeFileNamesWhatIsWrong) {
  TempDir dir;
  WriteBytes(dir / "big", Awkward(1001));
  struct Case {
    std::string path;
    int error;
  };
  const Case cases[] = {
      {dir / "missing", ENOENT}, {dir / "no/such/folder", ENOENT},
      {dir.path(), EISDIR},      {dir / "big", EFBIG},
      {"NUL", EINVAL},
  };
  for (const Case& c : cases) {
    Bytes read;
    EXPECT_EQ(ReadWholeFile(c.path, 1000, read), c.error) << c.path;
  }
  Bytes read;
  EXPECT_EQ(ReadWholeFile(dir / "big", 1001, read), 0);
  EXPECT_EQ(read.size(), 1001u);
}

// A server end, so that the name opens as a pipe, not a disk file.
HANDLE MakePipe(const std::wstring& name) {
  return ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 4, 4096, 4096, 0,
                            nullptr);
}

// Opening a device can do things (a serial port resets the board on it); a
// pipe's server sees whether its client end was ever opened.
TEST(Win32Files, ReadingRefusesADeviceWithoutOpeningIt) {
  const std::wstring name =
      L"\\\\.\\pipe\\quorvane-read-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const std::string pipe(name.begin(), name.end());
  Bytes read;
  EXPECT_EQ(ReadWholeFile(pipe, 1000, read), EINVAL);
  EXPECT_EQ(ReadFileHead(pipe, 1000, read), 0u);
  PictureBytes picture;
  EXPECT_EQ(ReadPictureFile(pipe, picture), ReadStatus::WrongSize);
  // Still waiting for its first client.
  EXPECT_FALSE(::ConnectNamedPipe(server, nullptr));
  EXPECT_EQ(::GetLastError(), DWORD(ERROR_PIPE_LISTENING));
  ::CloseHandle(server);
  for (const char* device : {"NUL", "COM1", "nul.png"})
    EXPECT_EQ(ReadWholeFile(device, 1000, read), EINVAL) << device;
}

TEST(Win32Files, SaveRefusesWhatItMayNotReplaceAndLeavesNothing) {
  TempDir dir;
  const Bytes old_bytes(100, 0xEE);
  WriteBytes(dir / "readonly.53c", old_bytes);
  ASSERT_TRUE(::SetFileAttributesW(Wide(dir / "readonly.53c").c_str(), FILE_ATTRIBUTE_READONLY));
  WriteBytes(dir / "locked.53c", old_bytes);
  // Open elsewhere with no sharing: it may not be written or renamed.
  HANDLE locked = ::CreateFileW(Wide(dir / "locked.53c").c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  // Open elsewhere for writing but not for deleting: the save may write the
  // temporary but not put it in place, so the temporary must go again.
  WriteBytes(dir / "shared.53c", old_bytes);
  HANDLE shared =
      ::CreateFileW(Wide(dir / "shared.53c").c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  ::CreateDirectoryW(Wide(dir / "folder.53c").c_str(), nullptr);
  const std::wstring pipe_name =
      L"\\\\.\\pipe\\quorvane-test-" + std::to_wstring(::GetCurrentProcessId());
  HANDLE pipe = MakePipe(pipe_name);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const auto names = dir.Names();

  const std::string pipe_path(pipe_name.begin(), pipe_name.end());
  const std::pair<std::string, int> refused[] = {
      {dir / "readonly.53c", EACCES},
      {dir / "locked.53c", EACCES},
      {dir / "shared.53c", EACCES},
      {dir / "folder.53c", EISDIR},
      {dir / "missing/pic.53c", ENOENT},
      {std::string("NUL"), EINVAL},
      {pipe_path, EINVAL},
  };
  for (const auto& [path, error] : refused)
    EXPECT_EQ(WriteFileReplacing(path, Awkward(768)).error, error) << path;

  ::CloseHandle(locked);
  ::CloseHandle(shared);
  ::CloseHandle(pipe);
  EXPECT_EQ(dir.Names(), names);
  for (const char* name : {"readonly.53c", "locked.53c", "shared.53c"})
    EXPECT_EQ(ReadBytes(dir / name), old_bytes) << name;
  EXPECT_TRUE(fs::is_empty(Wide(dir / "folder.53c")));
  ::SetFileAttributesW(Wide(dir / "readonly.53c").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(Win32Files, SaveReplacesWhollyAndAHardLinkKeepsTheOldFile) {
  TempDir dir;
  const Bytes old_bytes(5000, 0xEE);
  WriteBytes(dir / "pic.53c", old_bytes);
  ASSERT_TRUE(
      ::CreateHardLinkW(Wide(dir / "link.53c").c_str(), Wide(dir / "pic.53c").c_str(), nullptr));
  const Bytes bytes = Awkward(768);
  ASSERT_TRUE(WriteFileReplacing(dir / "pic.53c", bytes));
  EXPECT_EQ(ReadBytes(dir / "pic.53c"), bytes);
  EXPECT_EQ(ReadBytes(dir / "link.53c"), old_bytes);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"link.53c", "pic.53c"}));
  // Forward slashes and a name with no folder are Windows paths too.
  const fs::path original = fs::current_path();
  fs::current_path(Wide(dir.path()));
  EXPECT_TRUE(WriteFileReplacing("here.atr", bytes));
  fs::current_path(original);
  std::string forward = dir / "fwd.scr";
  std::replace(forward.begin(), forward.end(), '\\', '/');
  EXPECT_TRUE(WriteFileReplacing(forward, bytes));
  EXPECT_EQ(ReadBytes(dir / "here.atr"), bytes);
  EXPECT_EQ(ReadBytes(dir / "fwd.scr"), bytes);
  EXPECT_EQ(dir.Names().size(), 4u);
}

TEST(Win32Files, IdentityTellsOneFileUnderEveryNameFromAnother) {
  TempDir dir;
  WriteBytes(dir / "pic.53c", Bytes(768, 1));
  WriteBytes(dir / "other.53c", Bytes(768, 1));
  ASSERT_TRUE(
      ::CreateHardLinkW(Wide(dir / "link.53c").c_str(), Wide(dir / "pic.53c").c_str(), nullptr));
  std::string forward = dir / "PIC.53C";
  std::replace(forward.begin(), forward.end(), '\\', '/');
  const std::optional<FileIdentity> pic = IdentityOf(dir / "pic.53c");
  ASSERT_TRUE(pic);
  for (const std::string& same : {forward, dir / "link.53c", dir / "sub/../pic.53c"})
    EXPECT_EQ(IdentityOf(same), pic) << same;
  EXPECT_NE(IdentityOf(dir / "other.53c"), pic);
  EXPECT_FALSE(IdentityOf(dir / "missing.53c"));
  // A folder has one too, unlike any file in it.
  const std::optional<FileIdentity> folder = IdentityOf(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_NE(folder, pic);
}

TEST(Win32Files, FileNameKeysMatchAsWindowsMatchesNames) {
  const std::pair<std::string, std::string> same[] = {{"pic.53c", "PIC.53C"},
                                                      {"K\xC3\xBCste.png", "K\xC3\x9CSTE.PNG"},
                                                      {"\xCE\xB8.atr", "\xCE\x98.ATR"}};
  for (const auto& [a, b] : same) EXPECT_EQ(FileNameKey(a), FileNameKey(b)) << a << " " << b;
  EXPECT_NE(FileNameKey("a.53c"), FileNameKey("b.53c"));
  // And the file system agrees: the second spelling reaches the first file.
  TempDir dir;
  for (const auto& [a, b] : same) {
    WriteBytes(dir / a, Bytes(3, 1));
    EXPECT_EQ(IdentityOf(dir / b), IdentityOf(dir / a)) << b;
  }
}

// Last in the file: it stops every save in this process (ctest runs each test
// in a process of its own).
TEST(Win32Files, NoSaveAfterTheTemporariesAreRemoved) {
  TempDir dir;
  WriteBytes(dir / "old.53c", Bytes(768, 0xEE));
  RemoveSaveTemporaries();
  for (const char* name : {"old.53c", "new.53c"})
    EXPECT_EQ(WriteFileReplacing(dir / name, Awkward(768)).error, ECANCELED) << name;
  EXPECT_EQ(dir.Names(), std::set<std::string>{"old.53c"});
  EXPECT_EQ(ReadBytes(dir / "old.53c"), Bytes(768, 0xEE));
}

}  // namespace
}  // namespace quorvane
