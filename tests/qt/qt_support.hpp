#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QObject>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>
#include <functional>

#include "model/cell.hpp"
#include "ui/qt/main_window.hpp"

namespace quorvane::qt_test {

// A shown, active main window, as the program has it after start-up.
inline void ShowAndActivate(MainWindow& window) {
  window.show();
  window.activateWindow();
  (void)QTest::qWaitForWindowExposed(&window);
  (void)QTest::qWaitForWindowActive(&window);
}

// Centre of a cell in canvas pixels.
inline QPoint CellCentre(int column, int row) {
  return QPoint(column * kCellPixels + 8, row * kCellPixels + 8);
}

// Point of `widget` in the coordinates of its top-level window, for QTest's
// window-level events, which take Qt's real route (mouse grab included).
inline QPoint InWindow(const QWidget* widget, QPoint point) {
  return widget->mapTo(widget->window(), point);
}

// Runs `action` once a modal widget is up, from inside its event loop.
inline void WhenModal(QObject* context, std::function<void(QWidget*)> action) {
  auto* timer = new QTimer(context);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, context, [timer, action] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      action(modal);
    }
  });
  timer->start();
}

// Types a name into a file dialog's name field, as a person would.
// QFileDialog::selectFile leaves the field alone once it has the focus, and
// when it gets the focus depends on timing.
inline void TypeFileName(QFileDialog* dialog, const QString& name) {
  auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QTEST_ASSERT(edit != nullptr);
  edit->setFocus();
  edit->clear();
  QTest::keyClicks(edit, name);
}

// Ends a hung event loop with this code instead of blocking the test run.
inline constexpr int kWatchdogCode = 99;
inline void StartWatchdog(QObject* context, int ms = 10000) {
  QTimer::singleShot(ms, context, [] {
    if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    QCoreApplication::exit(kWatchdogCode);
  });
}

}  // namespace quorvane::qt_test
