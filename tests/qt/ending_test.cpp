// How the program ends: Quit, Ctrl+Q, the close box and Escape end the event
// loop with code 0 at once; Escape inside a modal box only closes the box.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QToolBar>
#include <functional>

#include "qt_support.hpp"

namespace quorvane {
namespace {

class EndingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the window may end the loop, not Qt closing its last window.
    qApp->setQuitOnLastWindowClosed(false);
    qt_test::ShowAndActivate(window_);
  }

  // Runs the event loop with `action` as its first event; the loop's code.
  int RunWith(std::function<void()> action) {
    QObject context;
    QTimer::singleShot(0, &context, std::move(action));
    qt_test::StartWatchdog(&context);
    return QApplication::exec();
  }

  QAction* FileItem(const QString& text) {
    for (QAction* item : window_.menuBar()->actions().at(0)->menu()->actions())
      if (item->text() == text) return item;
    return nullptr;
  }

  MainWindow window_;
};

TEST_F(EndingTest, QuitShortcutAndCloseBoxEndTheLoopWithCodeZero) {
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"Quit menu item", [&] { FileItem("&Quit\tCtrl+Q")->trigger(); }},
      {"Ctrl+Q", [&] { QTest::keyClick(&window_, Qt::Key_Q, Qt::ControlModifier); }},
      {"close box", [&] { window_.close(); }},
  };
  for (const auto& [name, way] : ways) EXPECT_EQ(RunWith(way), 0) << name;
}

TEST_F(EndingTest, EscapeEndsTheLoopWhicheverWidgetHasTheFocus) {
  QWidget* strip_button =
      window_.findChild<QToolBar*>("toolStrip")
          ->widgetForAction(window_.findChild<QToolBar*>("toolStrip")->actions().at(2));
  QWidget* targets[] = {&window_, window_.findChild<QWidget*>("canvas"),
                        window_.findChild<QWidget*>("swatch40"), strip_button, window_.menuBar()};
  for (QWidget* target : targets) {
    EXPECT_EQ(RunWith([target] {
                target->setFocus();
                QTest::keyClick(target, Qt::Key_Escape);
              }),
              0)
        << target->metaObject()->className();
  }
}

TEST_F(EndingTest, EscapeInsideAModalBoxOnlyClosesTheBox) {
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"message box", [&] { window_.ShowMessage("File open", "cannot read:\r\n/tmp/x.53c"); }},
      {"file dialog",
       [&] {
         const FileChoice choice = window_.ChooseFile(
             FileDialogKind::Open, kOpenTitle, kOpenPatterns, QDir::tempPath().toStdString());
         EXPECT_TRUE(choice.path.empty());
       }},
  };
  constexpr int kStillRunning = 42;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool box_seen = false;
    bool box_closed = false;
    const int code = RunWith([&] {
      qt_test::WhenModal(&window_, [&](QWidget* modal) {
        box_seen = true;
        QTest::keyClick(modal->focusWidget() ? modal->focusWidget() : modal, Qt::Key_Escape);
      });
      c.open();
      box_closed = true;
      // Deferred: had Escape quit, the loop ends before this timer runs.
      QTimer::singleShot(0, &window_, [] { QCoreApplication::exit(kStillRunning); });
    });
    EXPECT_TRUE(box_seen);
    EXPECT_TRUE(box_closed);
    EXPECT_EQ(code, kStillRunning);
  }
}

TEST_F(EndingTest, EscapeInAnOpenMenuOnlyClosesTheMenu) {
  constexpr int kStillRunning = 43;
  QMenu* view = window_.menuBar()->actions().at(1)->menu();
  const int code = RunWith([&] {
    view->popup(window_.mapToGlobal(QPoint(40, 20)));
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->isVisible());
    QTimer::singleShot(0, &window_, [] { QCoreApplication::exit(kStillRunning); });
  });
  EXPECT_EQ(code, kStillRunning);
}

// Alt+F opens File through its access key; the Escape that closes it, and
// the one that then leaves the lit menu bar, leave the program running. The
// third Escape is the editor's again.
TEST_F(EndingTest, AltFThenEscapeClosesTheMenuAndKeepsTheProgram) {
  constexpr int kStillRunning = 44;
  QMenu* file = window_.menuBar()->actions().at(0)->menu();
  bool opened = false;
  bool closed = false;
  bool bar_left = false;
  const int code = RunWith([&] {
    QTest::keyClick(&window_, Qt::Key_F, Qt::AltModifier);
    opened = QTest::qWaitFor([&] { return file->isVisible(); }, 2000);
    QTest::keyClick(file, Qt::Key_Escape);
    closed = QTest::qWaitFor([&] { return !file->isVisible(); }, 2000);
    QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : &window_;
    QTest::keyClick(focus, Qt::Key_Escape);
    bar_left = window_.menuBar()->activeAction() == nullptr;
    QTimer::singleShot(0, &window_, [] { QCoreApplication::exit(kStillRunning); });
  });
  EXPECT_TRUE(opened);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(bar_left);
  EXPECT_EQ(code, kStillRunning);
  EXPECT_EQ(RunWith([&] { QTest::keyClick(&window_, Qt::Key_Escape); }), 0);
}

// Each title's key opens its menu, and an item's key in it runs the command.
TEST_F(EndingTest, AccessKeysOpenTheMenusAndRunTheirItems) {
  struct Case {
    Qt::Key title;
    int menu;
    Qt::Key item;
    std::function<bool()> done;
  };
  Editor& editor = window_.GetEditor();
  editor.HandleSwatchEvent(4);  // New paints palette row 3
  const Case cases[] = {
      {Qt::Key_D, 2, Qt::Key_L, [&] { return editor.CurrentTool() == kCommandLine; }},
      {Qt::Key_D, 2, Qt::Key_I, [&] { return editor.CurrentTool() == kCommandPickColor; }},
      {Qt::Key_V, 1, Qt::Key_G, [&] { return editor.GridShown(); }},
      {Qt::Key_V, 1, Qt::Key_Z, [&] { return editor.ViewMode() == View::Zx; }},
      {Qt::Key_F, 0, Qt::Key_N, [&] { return editor.GetPicture().IndexAt(100) == 3; }},
  };
  constexpr int kStillRunning = 45;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    // The offscreen platform leaves the closed menu the active window, where
    // a desktop gives the focus back to the main window.
    QApplication::setActiveWindow(&window_);
    QMenu* menu = window_.menuBar()->actions().at(c.menu)->menu();
    bool opened = false;
    bool ran = false;
    const int code = RunWith([&] {
      QTest::keyClick(&window_, c.title, Qt::AltModifier);
      opened = QTest::qWaitFor([&] { return menu->isVisible(); }, 2000);
      if (opened) QTest::keyClick(menu, c.item);
      ran = QTest::qWaitFor([&] { return c.done() && !menu->isVisible(); }, 2000);
      QTimer::singleShot(0, &window_, [] { QCoreApplication::exit(kStillRunning); });
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ran);
    EXPECT_EQ(code, kStillRunning);
  }
}

}  // namespace
}  // namespace quorvane
