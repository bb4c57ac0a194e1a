#pragma once

// The in-place rewrite both file layers share, over their own calls on the
// open file. Each call gives 0 or the errno that explains its failure:
//   ReadAt(offset, data, size)   the bytes there, all of them
//   WriteAt(offset, data, size)  all of them, the file growing as needed
//   Resize(size)                 cut or extend to `size` bytes
//   Sync()                       everything written so far on the disk
//   Finish()                     what closing would report (a network share's
//                                delayed write error); the file stays open

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <span>
#include <vector>

namespace quorvane::disk_detail {

// The largest old file rewritten in place: it is held in memory meanwhile.
inline constexpr std::uint64_t kMaxRewrittenInPlace = std::uint64_t(64) << 20;

// Rewrites a file of `old_size` bytes to hold `bytes`, so that on any failure
// it keeps its old bytes exactly. The new bytes past the old end go first and
// are synced, so a full disk (also one without preallocation) or a quota
// shows before any old byte is touched; then the new bytes go over the old
// and the old tail is cut off, so the file is never empty meanwhile. A failure
// from then on puts the old bytes back, which needs no new room. 0 or the errno.
template <typename File>
int RewriteInPlace(File& file, std::uint64_t old_size, std::span<const std::uint8_t> bytes) {
  if (old_size > kMaxRewrittenInPlace) return EFBIG;
  std::vector<std::uint8_t> old;
  try {
    old.resize(static_cast<std::size_t>(old_size));
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (const int error = file.ReadAt(0, old.data(), old.size())) return error;

  const std::size_t size = bytes.size();
  if (size > old.size()) {
    int error = file.WriteAt(old.size(), bytes.data() + old.size(), size - old.size());
    if (error == 0) error = file.Sync();
    if (error != 0) {
      file.Resize(old.size());  // only bytes past the old end were written
      return error;
    }
  }
  const auto restore = [&](int error) {
    // Every block the old bytes need is still allocated to the file, unless
    // the tail was cut and taken meanwhile.
    if (file.WriteAt(0, old.data(), old.size()) == 0) file.Resize(old.size());
    file.Sync();
    return error;
  };
  if (const int error = file.WriteAt(0, bytes.data(), std::min(size, old.size())))
    return restore(error);
  if (size < old.size()) {
    if (const int error = file.Resize(size)) return restore(error);
  }
  if (const int error = file.Sync()) return restore(error);
  if (const int error = file.Finish()) return restore(error);
  return 0;
}

}  // namespace quorvane::disk_detail
