#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <system_error>

namespace quorvane::test_support {

// Every name in a folder, hidden ones included: shows a temporary left behind.
// A missing folder has none.
inline std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    names.insert(entry.path().filename().string());
  return names;
}

// A fresh folder per test, removed with everything in it afterwards. It is
// open to all (0755) so that a child dropped to an unprivileged user reaches it.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quorvane-test-XXXXXX").string();
    // A random name, made only if it is new (Windows has no mkdtemp).
    std::random_device random;
    for (int tries = 0;; ++tries) {
      if (tries == 100) std::abort();
      for (std::size_t i = pattern.size() - 6; i < pattern.size(); ++i)
        pattern[i] = "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
      std::error_code error;
      if (std::filesystem::create_directory(pattern, error)) break;
    }
    path_ = std::filesystem::canonical(pattern).string();
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms(0755), ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  std::set<std::string> Names() const { return NamesIn(path_); }

 private:
  std::string path_;
};

}  // namespace quorvane::test_support
