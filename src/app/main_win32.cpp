#include "ui/win32/dialogs.hpp"
#include "ui/win32/main_window.hpp"
// After windows.h, which it needs.
#include <shellapi.h>

// One optional argument, a picture to open (the rest are ignored); the
// program always ends with 0, also when its window cannot be made.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  {
    quorvane::MainWindow window(instance);
    if (window.Create()) {
      int count = 0;
      if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        const std::string file = count > 1 ? quorvane::Utf8(arguments[1]) : std::string();
        LocalFree(arguments);
        if (!file.empty()) window.GetEditor().OpenFile(file);
      }
      window.Run();
    }
  }
  return 0;
}
