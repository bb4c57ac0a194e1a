#include <signal.h>

#include <QApplication>

#include "ui/qt/main_window.hpp"

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
  // A file size limit then fails a save with EFBIG, reported, instead of
  // killing the program with the picture unsaved.
  ::signal(SIGXFSZ, SIG_IGN);
#endif
  // The program takes no arguments: only the program name goes on to Qt, so
  // nothing typed after it changes what happens. QT_* variables still apply.
  static char fallback_name[] = "quorvane";
  char* qt_argv[] = {argc > 0 ? argv[0] : fallback_name, nullptr};
  int qt_argc = 1;
  QApplication app(qt_argc, qt_argv);

  quorvane::MainWindow window;
  window.show();
  window.activateWindow();
  app.exec();
  return 0;
}
