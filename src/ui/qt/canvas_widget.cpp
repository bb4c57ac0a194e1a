#include "ui/qt/canvas_widget.hpp"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace quorvane {

namespace {

unsigned ButtonBits(Qt::MouseButtons buttons) {
  // Qt's left, right and middle flags are bits 0, 1 and 2, as CanvasEvent wants.
  static_assert(Qt::LeftButton == kLeftButton && Qt::RightButton == kRightButton &&
                Qt::MiddleButton == kMiddleButton);
  return static_cast<unsigned>(buttons.toInt()) & (kLeftButton | kRightButton | kMiddleButton);
}

}  // namespace

CanvasWidget::CanvasWidget(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFixedSize(kImageWidth, kImageHeight);
}

void CanvasWidget::ShowCanvas(const CanvasImage& canvas, std::span<const CellRect> changed) {
  if (canvas_ != &canvas) {
    canvas_ = &canvas;
    image_ = QImage(reinterpret_cast<const uchar*>(canvas.pixels.data()), kImageWidth, kImageHeight,
                    kCanvasStride, QImage::Format_RGB32);
    update();
    return;
  }
  if (changed.empty()) return;
  // One region for all of them: Qt merges it into the dirty region in one go.
  const std::size_t count = std::min(changed.size(), dirty_rects_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const CellRect& r = changed[i];
    dirty_rects_[i] = QRect(r.column * kCellPixels, r.row * kCellPixels, r.columns * kCellPixels,
                            r.rows * kCellPixels);
  }
  QRegion region;
  region.setRects(dirty_rects_.data(), int(count));
  update(region);
}

void CanvasWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (canvas_ == nullptr) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // Just the rectangles Qt asks for, each a plain copy; at a device pixel
  // ratio above 1 each pixel becomes a block, never a blur.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  for (const QRect& r : event->region()) {
    painter.setClipRect(r);
    painter.drawImage(r.topLeft(), image_, r);
  }
}

void CanvasWidget::Send(CanvasEventKind kind, QPointF position, Qt::MouseButtons buttons) {
  last_position_ = position;
  if (handler_) handler_(CanvasEvent{kind, position.x(), position.y(), ButtonBits(buttons)});
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  Send(CanvasEventKind::Move, event->position(), event->buttons());
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) left_pressed_here_ = true;
  Send(CanvasEventKind::Other, event->position(), event->buttons());
}

void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Stands for the second press of a double click, so its release is a click too.
  if (event->button() == Qt::LeftButton) left_pressed_here_ = true;
  Send(CanvasEventKind::Other, event->position(), event->buttons());
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
  CanvasEventKind kind = CanvasEventKind::Other;
  if (event->button() == Qt::LeftButton) {
    const QPointF p = event->position();
    const bool inside = p.x() >= 0 && p.x() < kImageWidth && p.y() >= 0 && p.y() < kImageHeight;
    if (left_pressed_here_ && inside) kind = CanvasEventKind::Click;
    // Cleared before the handler runs: a click may open a modal box.
    left_pressed_here_ = false;
  }
  Send(kind, event->position(), event->buttons());
}

void CanvasWidget::enterEvent(QEnterEvent* event) {
  Send(CanvasEventKind::Other, event->position(), event->buttons());
}

void CanvasWidget::leaveEvent(QEvent*) {
  Send(CanvasEventKind::Other, last_position_, QGuiApplication::mouseButtons());
}

void CanvasWidget::wheelEvent(QWheelEvent* event) {
  Send(CanvasEventKind::Other, event->position(), event->buttons());
  event->accept();
}

}  // namespace quorvane
