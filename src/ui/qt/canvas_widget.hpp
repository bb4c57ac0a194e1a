#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>
#include <array>
#include <functional>
#include <span>

#include "ui/editor.hpp"

namespace quorvane {

// Shows the editor's canvas buffer and turns Qt's mouse events into
// CanvasEvents. Qt grabs the mouse while a button pressed here is held, so
// moves and the release can carry positions outside the widget.
class CanvasWidget : public QWidget {
  Q_OBJECT

 public:
  using Handler = std::function<void(const CanvasEvent&)>;

  explicit CanvasWidget(QWidget* parent = nullptr);

  void SetHandler(Handler handler) { handler_ = std::move(handler); }
  // The buffer must outlive the widget; it is read on every paint. Only the
  // changed cells are repainted.
  void ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void Send(CanvasEventKind kind, QPointF position, Qt::MouseButtons buttons,
            Qt::MouseButton button = Qt::NoButton);

  Handler handler_;
  const CanvasImage* canvas_ = nullptr;
  QImage image_;  // wraps *canvas_, in the backing store's own format: paints are plain copies
  // A cell row has at most kColumns / 2 runs of changed cells.
  std::array<QRect, kRows * kColumns / 2> dirty_rects_;
  QPointF last_position_;
};

}  // namespace quorvane
