#include <signal.h>

#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/qt/main_window.hpp"

#ifdef QUORVANE_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace {

constexpr char kDesktopEntryId[] = QUORVANE_APP_ID;

#ifdef QUORVANE_HAVE_XCB
// On X11, Qt 6.4 gives the window only WM_CLASS. Docks and task bars match a
// window to its launcher by these properties (GNOME Shell and KDE Plasma),
// which later Qt versions set from the desktop file name themselves. Set
// before the window is mapped, when the window manager reads them.
void NameDesktopEntryOnX11(QWidget& window) {
  // The offscreen platform answers this interface too, with no connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  auto atom = [connection](const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
  };
  const xcb_atom_t utf8 = atom("UTF8_STRING");
  const auto id = static_cast<xcb_window_t>(window.winId());
  for (const char* property : {"_GTK_APPLICATION_ID", "_KDE_NET_WM_DESKTOP_FILE"}) {
    const xcb_atom_t name = atom(property);
    if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, name, utf8, 8,
                        sizeof kDesktopEntryId - 1, kDesktopEntryId);
  }
  xcb_flush(connection);
}
#endif

}  // namespace

int main(int argc, char* argv[]) {
#ifdef SIGXFSZ
  // A file size limit then fails a save with EFBIG, reported, instead of
  // killing the program with the picture unsaved.
  ::signal(SIGXFSZ, SIG_IGN);
#endif
  // One optional argument, a picture to open; the rest are ignored. Only the
  // program name goes on to Qt, so nothing typed after it changes how Qt
  // starts. QT_* variables still apply.
  static char fallback_name[] = "quorvane";
  char* qt_argv[] = {argc > 0 ? argv[0] : fallback_name, nullptr};
  int qt_argc = 1;
  QApplication app(qt_argc, qt_argv);
  // Ties the window to its desktop entry, so docks show it under the
  // launcher's name and icon (on Wayland it becomes the window's app id).
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopEntryId));

  quorvane::MainWindow window;
#ifdef QUORVANE_HAVE_XCB
  NameDesktopEntryOnX11(window);
#endif
  window.show();
  window.activateWindow();
  // Before the first paint: the window opens showing the picture. A refusal's
  // message box runs the event loop, which shows the window behind it.
  if (argc > 1) window.GetEditor().OpenFile(argv[1]);
  app.exec();
  return 0;
}
