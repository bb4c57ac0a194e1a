#include "ui/win32/main_window.hpp"

// The program takes no arguments and always ends with 0, also when its
// window cannot be made.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  {
    quorvane::MainWindow window(instance);
    if (window.Create()) window.Run();
  }
  return 0;
}
