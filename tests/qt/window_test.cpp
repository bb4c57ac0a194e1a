// The window as start-up leaves it: menus, marks, shortcuts, tool strip,
// swatches, status bar and layout.
#include <gtest/gtest.h>

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "qt_support.hpp"

namespace quorvane {
namespace {

using qt_test::ShowAndActivate;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ShowAndActivate(window_); }

  QMenu* Menu(int position) { return window_.menuBar()->actions().at(position)->menu(); }

  // The Draw and View menu item with this command.
  QAction* Item(int command) {
    for (QAction* menu : window_.menuBar()->actions())
      for (QAction* item : menu->menu()->actions())
        if (!item->isSeparator() && item->data().toInt() == command) return item;
    return nullptr;
  }

  struct Marks {
    int tool;
    bool zx;
    bool grid;
  };
  void ExpectMarks(const Marks& m, const std::string& context) {
    SCOPED_TRACE(context);
    for (int command : {kCommandPen, kCommandPickColor, kCommandLine, kCommandFill, kCommandCircle})
      EXPECT_EQ(Item(command)->isChecked(), command == m.tool) << "tool item " << command;
    EXPECT_EQ(Item(kCommandZx)->isChecked(), m.zx);
    EXPECT_EQ(Item(kCommand53c)->isChecked(), !m.zx);
    EXPECT_EQ(Item(kCommandGrid)->isChecked(), m.grid);
    EXPECT_EQ(window_.GetEditor().CurrentTool(), m.tool);
    EXPECT_EQ(window_.GetEditor().ViewMode(), m.zx ? View::Zx : View::Flat53c);
    EXPECT_EQ(window_.GetEditor().GridShown(), m.grid);
  }

  QToolBar* Strip() { return window_.findChild<QToolBar*>("toolStrip"); }

  MainWindow window_;
};

TEST_F(WindowTest, MenusListTheirItemsInOrderWithSeparatorsAndCommands) {
  struct Entry {
    const char* text;  // nullptr: separator
    int command;
    bool checkable;
  };
  const std::vector<std::pair<QString, std::vector<Entry>>> expected = {
      {"&File",
       {{"&New\tCtrl+N", 0, false},
        {"&Open\tCtrl+O", 1, false},
        {"&Save\tCtrl+S", 2, false},
        {nullptr, 0, false},
        {"&Quit\tCtrl+Q", 3, false}}},
      {"&View", {{"&ZX", 4, true}, {"&53c", 5, true}, {nullptr, 0, false}, {"&Grid", 6, true}}},
      {"&Draw",
       {{"&Pen", 8, true},
        {"P&ick Color", 9, true},
        {"&Line", 10, true},
        {"&Fill", 11, true},
        {"&Circle", 12, true}}},
  };
  const QList<QAction*> menus = window_.menuBar()->actions();
  ASSERT_EQ(menus.size(), 3);
  for (int m = 0; m < 3; ++m) {
    EXPECT_EQ(menus[m]->text(), expected[m].first);
    const QList<QAction*> items = menus[m]->menu()->actions();
    ASSERT_EQ(items.size(), static_cast<qsizetype>(expected[m].second.size())) << m;
    for (std::size_t i = 0; i < expected[m].second.size(); ++i) {
      const Entry& e = expected[m].second[i];
      SCOPED_TRACE(expected[m].first.toStdString() + " item " + std::to_string(i));
      if (e.text == nullptr) {
        EXPECT_TRUE(items[i]->isSeparator());
        continue;
      }
      EXPECT_EQ(items[i]->text(), QString::fromLatin1(e.text));
      EXPECT_EQ(items[i]->data().toInt(), e.command);
      EXPECT_EQ(items[i]->isCheckable(), e.checkable);
      // The key names are only text: the keys live on the window.
      EXPECT_TRUE(items[i]->shortcut().isEmpty());
    }
  }
}

TEST_F(WindowTest, OnlyTheViewItemsFormARadioGroup) {
  QActionGroup* group = Item(kCommandZx)->actionGroup();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group, Item(kCommand53c)->actionGroup());
  EXPECT_EQ(group->exclusionPolicy(), QActionGroup::ExclusionPolicy::Exclusive);
  EXPECT_EQ(group->actions().size(), 2);
  for (int command :
       {kCommandGrid, kCommandPen, kCommandPickColor, kCommandLine, kCommandFill, kCommandCircle})
    EXPECT_EQ(Item(command)->actionGroup(), nullptr) << command;
}

TEST_F(WindowTest, MarksFollowEveryCommandAlsoWhenACheckedItemIsChosenAgain) {
  ExpectMarks({kCommandPen, false, false}, "after start-up");
  struct Step {
    int command;
    Marks marks;
  };
  const Step steps[] = {
      {kCommandGrid, {kCommandPen, false, true}},
      {kCommandGrid, {kCommandPen, false, false}},
      {kCommandZx, {kCommandPen, true, false}},
      {kCommandZx, {kCommandPen, true, false}},
      {kCommandGrid, {kCommandPen, true, true}},
      {kCommand53c, {kCommandPen, false, true}},
      {kCommandPen, {kCommandPen, false, true}},
      {kCommandLine, {kCommandLine, false, true}},
      {kCommandLine, {kCommandLine, false, true}},
      {kCommandCircle, {kCommandCircle, false, true}},
      {kCommandPickColor, {kCommandPickColor, false, true}},
      {kCommandFill, {kCommandFill, false, true}},
      {kCommandNew, {kCommandFill, false, true}},
  };
  for (const Step& step : steps) {
    Item(step.command)->trigger();  // as a menu click: Qt toggles first
    ExpectMarks(step.marks, "after command " + std::to_string(step.command));
  }
}

TEST_F(WindowTest, ShortcutsLiveOnTheWindowInRegistrationOrder) {
  QList<QPair<QKeySequence, int>> found;
  for (QAction* action : window_.actions())
    if (!action->shortcut().isEmpty()) {
      EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
      found.append({action->shortcut(), action->data().toInt()});
    }
  const QList<QPair<QKeySequence, int>> expected = {
      {QKeySequence(Qt::CTRL | Qt::Key_O), kCommandOpen},
      {QKeySequence(Qt::CTRL | Qt::Key_S), kCommandSave},
      {QKeySequence(Qt::CTRL | Qt::Key_N), kCommandNew},
      {QKeySequence(Qt::CTRL | Qt::Key_Q), kCommandQuit},
  };
  EXPECT_EQ(found, expected);
}

TEST_F(WindowTest, CtrlNRepaintsThePictureLikeTheMenuItem) {
  window_.GetEditor().HandleSwatchEvent(4);
  QTest::keyClick(&window_, Qt::Key_N, Qt::ControlModifier);
  const Picture& picture = window_.GetEditor().GetPicture();
  for (int cell : {0, 400, kCellCount - 1}) EXPECT_EQ(picture.IndexAt(cell), 3) << cell;
}

TEST_F(WindowTest, WindowIsAFixedTitledClientAreaWithoutMaximiseButton) {
  EXPECT_EQ(window_.windowTitle(), "Quorvane");
  for (int size : {16, 32, 48}) {
    const QImage drawn = QImage(QStringLiteral(QUORVANE_ICON_DIR "/app/quorvane-%1.png").arg(size))
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(drawn.isNull()) << size;
    EXPECT_EQ(window_.windowIcon()
                  .pixmap(size, size)
                  .toImage()
                  .convertToFormat(QImage::Format_ARGB32_Premultiplied),
              drawn)
        << size;
  }
  EXPECT_EQ(window_.size(), QSize(640, 480));
  EXPECT_EQ(window_.minimumSize(), QSize(640, 480));
  EXPECT_EQ(window_.maximumSize(), QSize(640, 480));
  const Qt::WindowFlags flags = window_.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);

  // Menu bar, central area and status bar share the 480 rows; the swatch
  // rows end at y = 418 of the central area and must stay clear of the bar.
  const QWidget* central = window_.centralWidget();
  EXPECT_EQ(central->geometry().top(), window_.menuBar()->geometry().bottom() + 1);
  EXPECT_EQ(central->width(), 640);
  EXPECT_GE(central->height(), 419);
  EXPECT_GE(window_.statusBar()->geometry().top(), central->geometry().top() + 419);
  EXPECT_EQ(window_.statusBar()->geometry().bottom(), 479);
}

TEST_F(WindowTest, PointerMovesAreNeverMergedOnceTheWindowIsUp) {
  // Qt merges moves unless told not to, and the application itself does not
  // ask here: the window does.
  EXPECT_FALSE(QCoreApplication::testAttribute(Qt::AA_CompressHighFrequencyEvents));
}

TEST_F(WindowTest, WindowIsCentredOnTheScreen) {
  const QRect screen = window_.screen()->geometry();
  const QRect frame = window_.frameGeometry();
  EXPECT_EQ(frame.left() - screen.left(),
            (screen.width() - std::min(screen.width(), frame.width())) / 2);
  EXPECT_EQ(frame.top() - screen.top(),
            (screen.height() - std::min(screen.height(), frame.height())) / 2);
}

TEST_F(WindowTest, CanvasSitsRightOfTheToolStrip) {
  const QWidget* canvas = window_.findChild<QWidget*>("canvas");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->parentWidget(), window_.centralWidget());
  EXPECT_EQ(canvas->geometry(), QRect(30, 0, 512, 384));
}

TEST_F(WindowTest, ToolStripIsOneColumnOfFivePlainIconButtons) {
  QToolBar* strip = Strip();
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->parentWidget(), window_.centralWidget());
  EXPECT_EQ(strip->pos(), QPoint(0, 0));
  EXPECT_EQ(strip->width(), 30);
  EXPECT_EQ(strip->orientation(), Qt::Vertical);

  const int expected_commands[] = {kCommandLine, kCommandCircle, kCommandPickColor, kCommandPen,
                                   kCommandFill};
  const char* const kIconNames[] = {"line", "circle", "pick", "pen", "fill"};
  const QList<QAction*> actions = strip->actions();
  ASSERT_EQ(actions.size(), 5);
  int last_top = -1;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE("button " + std::to_string(i + 1));
    auto* button = qobject_cast<QToolButton*>(strip->widgetForAction(actions[i]));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_FALSE(button->isCheckable());
    EXPECT_EQ(button->icon().actualSize(QSize(16, 16)), QSize(16, 16));
    // The pixels prepared at build time are the drawn PNG's, as Qt decodes it.
    const QImage drawn =
        QImage(QStringLiteral(QUORVANE_ICON_DIR "/tools/%1.png").arg(kIconNames[i]))
            .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(button->icon().pixmap(16, 16).toImage().convertToFormat(
                  QImage::Format_ARGB32_Premultiplied),
              drawn);
    const QRect in_central(button->mapTo(window_.centralWidget(), QPoint(0, 0)), button->size());
    EXPECT_LT(in_central.right(), 30);
    EXPECT_GT(in_central.top(), last_top);  // strictly top to bottom, one column
    last_top = in_central.top();

    // A click selects the tool exactly as the menu item does, and stays up.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(window_.GetEditor().CurrentTool(), expected_commands[i]);
    EXPECT_TRUE(Item(expected_commands[i])->isChecked());
    EXPECT_FALSE(button->isDown());
  }
}

TEST_F(WindowTest, SwatchesShowTheirPaletteRowsInTwoRowsOf36) {
  const struct {
    int swatch;
    QPoint pos;
  } placed[] = {{1, {0, 385}}, {2, {17, 385}}, {36, {595, 385}}, {37, {0, 402}}, {72, {595, 402}}};
  for (const auto& p : placed) {
    const auto* swatch = window_.findChild<QWidget*>(QStringLiteral("swatch%1").arg(p.swatch));
    ASSERT_NE(swatch, nullptr) << p.swatch;
    EXPECT_EQ(swatch->geometry(), QRect(p.pos, QSize(16, 16))) << p.swatch;
  }
  for (int s = 1; s <= kPaletteSize; ++s) {
    auto* swatch = window_.findChild<QWidget*>(QStringLiteral("swatch%1").arg(s));
    ASSERT_NE(swatch, nullptr) << s;
    const int i = s - 1;
    EXPECT_EQ(swatch->pos(), QPoint((i % 36) * 17, (i / 36) * 17 + 385)) << s;
    const QImage image = swatch->grab().toImage();
    const std::uint32_t c = Palette[i].colour;
    for (QPoint corner : {QPoint(0, 0), QPoint(15, 15)})
      EXPECT_EQ(image.pixelColor(corner), QColor(RedOf(c), GreenOf(c), BlueOf(c))) << s;
  }
}

TEST_F(WindowTest, StatusBarHasARaisedColourFieldAndACellField) {
  auto* colour = window_.findChild<QLabel*>("colourField");
  auto* cell = window_.findChild<QLabel*>("cellField");
  ASSERT_NE(colour, nullptr);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(colour->parentWidget(), window_.statusBar());
  EXPECT_EQ(cell->parentWidget(), window_.statusBar());
  EXPECT_EQ(colour->width(), 16);
  EXPECT_EQ(cell->width(), 170);
  EXPECT_LT(colour->geometry().right(), cell->geometry().left());
  EXPECT_LT(colour->x(), 8);
  EXPECT_EQ(colour->frameShape(), QFrame::Panel);
  EXPECT_EQ(colour->frameShadow(), QFrame::Raised);
  EXPECT_EQ(colour->alignment(), Qt::AlignRight | Qt::AlignVCenter);
  EXPECT_TRUE(cell->text().isEmpty());
  // Colour 0 after start-up: a black 16 x 16 image.
  const QImage shown = colour->pixmap().toImage();
  EXPECT_EQ(shown.size(), QSize(16, 16));
  EXPECT_EQ(shown.pixelColor(8, 8), QColor(0, 0, 0));
}

}  // namespace
}  // namespace quorvane
