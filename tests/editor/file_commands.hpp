#pragma once

// The editor's Open and Save through the fake shell, in a folder of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "fake_shell.hpp"
#include "ui/editor.hpp"

namespace quorvane::file_commands {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using Bytes = std::vector<std::uint8_t>;
using Message = FakeShell::Message;

inline constexpr int kRed = 12;

using test_support::TempDir;

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FileCommands : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    // Every palette row somewhere, 2 and 3 (the same grey) side by side.
    for (int n = 0; n < kCellCount; ++n) Paint(n % kPaletteSize, {{n % kColumns, n / kColumns}});
    shell.Reset();
  }
  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
  void Open(const std::string& path, int pattern) {
    shell.answers.push_back({path, pattern});
    editor.Dispatch(kCommandOpen);
  }
  void Save(const std::string& path, int pattern) {
    shell.answers.push_back({path, pattern});
    editor.Dispatch(kCommandSave);
  }

  TempDir dir;
};

// By position in the save dialog's pattern list.
inline const char* const kExtensions[] = {"53c", "atr", "scr", "bmp", "png", "tap"};

}  // namespace quorvane::file_commands
