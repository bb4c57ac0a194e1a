#pragma once

#include <string>

namespace quorvane::fault {

// close() and fsync() of this executable are wrapped: while armed, the call
// still does its real work and then reports EIO for regular files inside
// `folder`. Other descriptors, directories included, pass through untouched.
enum class FailingCall { Fsync, Close };

void ArmIoFault(FailingCall call, const std::string& folder);
void DisarmIoFault();
// Calls failed since the last ArmIoFault.
int IoFaultsInjected();

// Disarms when it goes out of scope, also when an assertion returns early.
class IoFault {
 public:
  IoFault(FailingCall call, const std::string& folder) { ArmIoFault(call, folder); }
  ~IoFault() { DisarmIoFault(); }
  IoFault(const IoFault&) = delete;
  IoFault& operator=(const IoFault&) = delete;
};

// While one is alive, every real ftruncate() of `file` is followed by writes
// to `filler` until the disk is full: another writer taking whatever space
// the cut freed.
class TruncateFill {
 public:
  TruncateFill(const std::string& file, const std::string& filler);
  ~TruncateFill();
  TruncateFill(const TruncateFill&) = delete;
  TruncateFill& operator=(const TruncateFill&) = delete;
};

}  // namespace quorvane::fault
