#include "ui/qt/main_window.hpp"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "ui/layout.hpp"
#include "ui/menus.hpp"
#include "ui/qt/canvas_widget.hpp"
#include "ui/qt/dialogs.hpp"
#include "ui/qt/embedded_icons.hpp"
#include "ui/qt/swatch_widget.hpp"

namespace quorvane {

namespace {

// Every size of an icon prepared at build time; the pixels are wrapped, not decoded.
QIcon EmbeddedIconSet(std::string_view name) {
  QIcon icon;
  for (int i = 0; i < kEmbeddedIconCount; ++i) {
    const EmbeddedIcon& e = kEmbeddedIcons[i];
    if (name != e.name) continue;
    const QImage image(reinterpret_cast<const uchar*>(e.pixels), e.width, e.height, e.width * 4,
                       QImage::Format_ARGB32_Premultiplied);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent), editor_(*this) {
  // Every pointer move must reach the tools, none merged with the next. Set
  // here, once the application exists: the xcb platform plugin turns merging
  // on while the application starts, whatever was asked for before.
  QCoreApplication::setAttribute(Qt::AA_CompressHighFrequencyEvents, false);
  setWindowTitle(QStringLiteral("Quorvane"));
  setWindowIcon(EmbeddedIconSet("app"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  CentreOnScreen();

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("central"));
  setCentralWidget(central);

  canvas_ = new CanvasWidget(central);
  canvas_->setObjectName(QStringLiteral("canvas"));
  canvas_->move(kCanvasLeft, 0);
  canvas_->SetHandler([this](const CanvasEvent& event) { editor_.HandleCanvasEvent(event); });

  for (int i = 0; i < kPaletteSize; ++i) {
    const std::uint32_t colour = Palette[i].colour;
    swatch_images_[i] = QPixmap(kSwatchSize, kSwatchSize);
    swatch_images_[i].fill(QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
  }
  for (int i = 0; i < kPaletteSize; ++i) {
    auto* swatch = new SwatchWidget(
        i + 1, swatch_images_[i], [this](int s) { editor_.HandleSwatchEvent(s); }, central);
    swatch->setObjectName(QStringLiteral("swatch%1").arg(i + 1));
    swatch->move((i % kSwatchesPerRow) * kSwatchPitch,
                 (i / kSwatchesPerRow) * kSwatchPitch + kSwatchTop);
  }

  BuildMenus();
  BuildShortcuts();
  BuildToolStrip(central);
  BuildStatusBar();

  editor_.Start();
  qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
  // The canvas widget wraps the editor's buffer, and a QImage must not
  // outlive the pixels it borrows: the children would go only after the
  // editor does.
  delete canvas_;
}

QAction* MainWindow::AddCommand(QWidget* owner, const QString& text, int command, bool checkable) {
  auto* action = new QAction(text, this);
  action->setData(command);
  action->setCheckable(checkable);
  connect(action, &QAction::triggered, this, [this, action] { OnCommand(action); });
  owner->addAction(action);
  return action;
}

void MainWindow::OnCommand(QAction* action) {
  editor_.Dispatch(action->data().toInt());
  // Qt flips a checkable item before it reports the trigger; the marks must
  // follow the editor's state, also when a checked item is chosen again.
  ShowMarks(editor_.Marks());
}

void MainWindow::BuildMenus() {
  QMenuBar* bar = menuBar();
  // A desktop-wide menu bar would take the menus out of the 640 x 480 layout.
  bar->setNativeMenuBar(false);

  for (const Menu& menu : kMenus) {
    QMenu* qmenu =
        bar->addMenu(QString::fromLatin1(menu.title.data(), qsizetype(menu.title.size())));
    QActionGroup* group = nullptr;
    for (const MenuItem& item : menu.items) {
      if (item.text.empty()) {
        qmenu->addSeparator();
        group = nullptr;
        continue;
      }
      QAction* action =
          AddCommand(qmenu, QString::fromLatin1(item.text.data(), qsizetype(item.text.size())),
                     item.command, item.kind != MenuItemKind::Plain);
      menu_actions_[std::size_t(item.command)] = action;
      // Radio items next to each other form one exclusive group.
      if (item.kind != MenuItemKind::Radio) {
        group = nullptr;
        continue;
      }
      if (group == nullptr) {
        group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
      }
      group->addAction(action);
    }
  }
}

void MainWindow::BuildShortcuts() {
  // The menu texts only show the key names; these window actions carry the
  // keys themselves, in this registration order.
  for (const Shortcut& shortcut : kShortcuts) {
    QAction* action = AddCommand(this, QString(), shortcut.command, false);
    // Qt's letter keys are their upper-case ASCII codes.
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(shortcut.key)));
    action->setShortcutContext(Qt::WindowShortcut);
  }
}

void MainWindow::BuildToolStrip(QWidget* central) {
  tool_strip_ = new QToolBar(central);
  tool_strip_->setObjectName(QStringLiteral("toolStrip"));
  tool_strip_->setOrientation(Qt::Vertical);
  tool_strip_->setMovable(false);
  tool_strip_->setFloatable(false);
  tool_strip_->setIconSize(QSize(kSwatchSize, kSwatchSize));
  tool_strip_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const ToolStripButton& button : kToolStrip) {
    QAction* action = AddCommand(tool_strip_, QString(), button.command, false);
    action->setIcon(EmbeddedIconSet(button.icon));
  }
  tool_strip_->setGeometry(0, 0, kToolStripWidth, tool_strip_->sizeHint().height());
}

void MainWindow::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setSizeGripEnabled(false);

  colour_field_ = new QLabel(bar);
  colour_field_->setObjectName(QStringLiteral("colourField"));
  colour_field_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  colour_field_->setLineWidth(1);
  colour_field_->setFixedWidth(kColourFieldWidth);
  colour_field_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar->addWidget(colour_field_);

  cell_field_ = new QLabel(bar);
  cell_field_->setObjectName(QStringLiteral("cellField"));
  // Fixed in both directions, so that a new text, set on most mouse moves,
  // repaints the label alone and never lays out the status bar again.
  cell_field_->setText(QStringLiteral("0:0"));
  cell_field_->setFixedSize(kCellFieldWidth, cell_field_->sizeHint().height());
  cell_field_->clear();
  // Opaque: its repaint does not repaint the status bar under it.
  cell_field_->setAutoFillBackground(true);
  bar->addWidget(cell_field_);
}

void MainWindow::CentreOnScreen() {
  const QScreen* screen = this->screen();
  if (screen == nullptr) return;
  const auto area = [](const QRect& r) { return ScreenArea{r.x(), r.y(), r.width(), r.height()}; };
  const QSize outer = frameGeometry().size();
  const WindowPlace place = PlaceWindow(area(screen->geometry()), area(screen->availableGeometry()),
                                        outer.width(), outer.height());
  move(place.left, place.top);
}

void MainWindow::ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) {
  canvas_->ShowCanvas(canvas, changed);
}

void MainWindow::ShowColour(int palette_index) {
  if (palette_index < 0 || palette_index >= kPaletteSize) return;
  colour_field_->setPixmap(swatch_images_[palette_index]);
}

void MainWindow::ShowCellText(std::string_view text) {
  cell_field_->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void MainWindow::ShowMarks(const MenuMarks& marks) {
  for (const Menu& menu : kMenus) {
    for (const MenuItem& item : menu.items) {
      if (item.text.empty() || item.kind == MenuItemKind::Plain) continue;
      QAction* action = menu_actions_[std::size_t(item.command)];
      // An exclusive group takes its one mark off the others itself.
      if (item.kind == MenuItemKind::Check || marks[item.command])
        action->setChecked(marks[item.command]);
    }
  }
}

void MainWindow::ShowMessage(std::string_view title, std::string_view text) {
  ShowMessageBox(this, title, text);
}

FileChoice MainWindow::ChooseFile(FileDialogKind kind, std::string_view title,
                                  std::string_view patterns, const std::string& start_folder) {
  // QFileDialog stores its folder history in the user's QtProject settings
  // when it is destroyed, and that cannot be switched off. Pointing user
  // settings at a folder that lives only as long as the window keeps nothing
  // between runs; with the system-wide ones moved too, nothing is read. Made
  // on the first dialog, so start-up touches no disk for it.
  if (!settings_dir_) {
    settings_dir_ = std::make_unique<QTemporaryDir>();
    if (settings_dir_->isValid()) {
      const QString system = settings_dir_->filePath(QStringLiteral("system"));
      for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, settings_dir_->path());
        QSettings::setPath(format, QSettings::SystemScope, system);
      }
    }
  }
  return RunFileDialog(this, kind, title, patterns, start_folder);
}

void MainWindow::Quit() { QCoreApplication::exit(0); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The window does not close itself: ending the program is the shell's call.
  event->ignore();
  Quit();
}

bool MainWindow::event(QEvent* event) {
  // Under a window manager the frame is known only once the window is up;
  // centre again then, by the outer size.
  if (event->type() == QEvent::WindowActivate && !centred_with_frame_) {
    centred_with_frame_ = true;
    if (frameGeometry().size() != size()) CentreOnScreen();
  }
  return QMainWindow::event(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // Escape ends the program whichever widget has the focus, but inside a
  // message box, a file dialog or an open menu it only closes that; with a
  // menu title still lit after its menu closed (Alt+F, Escape), it only
  // leaves the menu bar, as on Windows.
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      QApplication::activeModalWidget() == nullptr &&
      QApplication::activePopupWidget() == nullptr && menuBar()->activeAction() == nullptr) {
    Quit();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace quorvane
