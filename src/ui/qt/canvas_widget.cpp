#include "ui/qt/canvas_widget.hpp"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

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

void CanvasWidget::ShowCanvas(const RgbImage& canvas) {
  canvas_ = &canvas;
  update();
}

void CanvasWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (canvas_ == nullptr) {
    painter.fillRect(rect(), Qt::black);
    return;
  }
  // Wraps the buffer without copying; at a device pixel ratio above 1 each
  // pixel becomes a block, never a blur.
  const QImage image(canvas_->pixels.data(), kImageWidth, kImageHeight, kImageStride,
                     QImage::Format_RGB888);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(QRect(0, 0, kImageWidth, kImageHeight), image);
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
