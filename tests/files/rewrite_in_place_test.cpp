// The in-place rewrite both file layers share, over a file in memory that
// fails any one call: whichever it is, the old bytes stay exactly.
#include "files/rewrite_in_place.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace quorvane::disk_detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = std::uint8_t(seed + i * 7);
  return bytes;
}

// Call number `fail_at` fails with EIO (a write after writing half its
// bytes, as a disk filling part-way does); every other call works.
struct MemoryFile {
  Bytes content;
  int fail_at = -1;
  int calls = 0;
  std::vector<std::string> log;  // "write OFFSET SIZE", "sync", ...

  bool Fails() { return calls++ == fail_at; }
  int ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t size) {
    log.push_back("read");
    if (Fails()) return EIO;
    if (offset + size > content.size()) return EAGAIN;
    if (size > 0) std::memcpy(data, content.data() + offset, size);
    return 0;
  }
  int WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    log.push_back("write " + std::to_string(offset) + " " + std::to_string(size));
    const bool fail = Fails();
    const std::size_t n = fail ? size / 2 : size;
    if (content.size() < offset + n) content.resize(offset + n);
    if (n > 0) std::memcpy(content.data() + offset, data, n);
    return fail ? ENOSPC : 0;
  }
  int Resize(std::uint64_t size) {
    log.push_back("resize " + std::to_string(size));
    if (Fails()) return EIO;
    content.resize(size);
    return 0;
  }
  int Sync() {
    log.push_back("sync");
    return Fails() ? EIO : 0;
  }
  int Finish() {
    log.push_back("finish");
    return Fails() ? EIO : 0;
  }
};

TEST(RewriteInPlace, AFailureAtAnyCallKeepsTheOldBytesExactly) {
  const struct {
    std::size_t old_size, new_size;
  } cases[] = {{100, 6912}, {6912, 6912}, {10000, 768}, {0, 768}, {768, 0}};
  for (const auto& c : cases) {
    const Bytes old_bytes = Pattern(c.old_size, 1), new_bytes = Pattern(c.new_size, 100);
    for (int fail_at = 0;; ++fail_at) {
      SCOPED_TRACE(std::to_string(c.old_size) + " -> " + std::to_string(c.new_size) + ", call " +
                   std::to_string(fail_at) + " fails");
      MemoryFile file;
      file.content = old_bytes;
      file.fail_at = fail_at;
      const int error = RewriteInPlace(file, old_bytes.size(), new_bytes);
      if (error == 0) {
        EXPECT_EQ(file.content, new_bytes);
        EXPECT_LT(file.calls, fail_at + 1) << "a failed call went unreported";
        break;
      }
      EXPECT_EQ(file.content, old_bytes);
    }
  }
}

// The room is taken before an old byte is touched: the bytes past the old
// end are written and synced first, and only then does anything go over
// the old bytes.
TEST(RewriteInPlace, TheBytesPastTheOldEndReachTheDiskFirst) {
  MemoryFile file;
  file.content = Pattern(100, 1);
  ASSERT_EQ(RewriteInPlace(file, 100, Pattern(6912, 100)), 0);
  const std::vector<std::string> expected = {"read",        "write 100 6812", "sync",
                                             "write 0 100", "sync",           "finish"};
  EXPECT_EQ(file.log, expected);
}

TEST(RewriteInPlace, AnOldFileItCannotKeepInMemoryIsNotTouched) {
  MemoryFile file;
  EXPECT_EQ(RewriteInPlace(file, kMaxRewrittenInPlace + 1, Pattern(768, 1)), EFBIG);
  EXPECT_TRUE(file.log.empty());
}

}  // namespace
}  // namespace quorvane::disk_detail
