// Stub: the Windows file layer is not written yet; every call fails.
#include <cerrno>

#include "files/disk.hpp"

namespace quorvane {

ReadStatus ReadPictureFile(const std::string&, PictureBytes&) { return ReadStatus::CannotRead; }

int ReadWholeFile(const std::string&, std::size_t, std::vector<std::uint8_t>&) { return ENOSYS; }

bool WriteFileReplacing(const std::string&, std::span<const std::uint8_t>) { return false; }

}  // namespace quorvane
