#include "ui/qt/canvas_widget.hpp"

#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <bit>
#include <cstdint>

namespace quorvane {

namespace {

unsigned ButtonBits(Qt::MouseButtons buttons) {
  // Qt's left, right and middle flags are bits 0, 1 and 2, as CanvasEvent wants.
  static_assert(Qt::LeftButton == kLeftButton && Qt::RightButton == kRightButton &&
                Qt::MiddleButton == kMiddleButton);
  return static_cast<unsigned>(buttons.toInt()) & (kLeftButton | kRightButton | kMiddleButton);
}

// Bits start .. start + length - 1 of a cell row's mask.
static_assert(kColumns <= 32);
std::uint32_t RunMask(int start, int length) {
  const std::uint32_t ones = length >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << length) - 1;
  return ones << start;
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
  // Qt takes a region's rectangles only in its banded form: by top, then
  // left; one height for one top; none overlapping or abutting side by side.
  // The renderer's blocks are runs joined downwards, which is not that form,
  // and Qt loses cells when it merges them into a pending dirty region. So
  // the blocks become a mask per cell row, equal neighbouring rows one band,
  // and each band's runs its rectangles.
  std::array<std::uint32_t, kRows> rows{};
  for (const CellRect& r : changed) {
    const std::uint32_t run = RunMask(r.column, r.columns);
    for (int row = r.row; row < r.row + r.rows; ++row) rows[std::size_t(row)] |= run;
  }
  int count = 0;
  for (int top = 0; top < kRows;) {
    const std::uint32_t cells = rows[std::size_t(top)];
    int bottom = top + 1;
    while (bottom < kRows && rows[std::size_t(bottom)] == cells) ++bottom;
    for (std::uint32_t rest = cells; rest != 0;) {
      const int start = std::countr_zero(rest);
      const int length = std::countr_one(rest >> start);
      dirty_rects_[std::size_t(count++)] =
          QRect(start * kCellPixels, top * kCellPixels, length * kCellPixels,
                (bottom - top) * kCellPixels);
      rest &= ~RunMask(start, length);
    }
    top = bottom;
  }
  QRegion region;
  region.setRects(dirty_rects_.data(), count);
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
    // Not redundant with the region's own clip: without it painting
    // allocates blocks of some 130 KB, which the moves' memory test catches.
    painter.setClipRect(r);
    painter.drawImage(r.topLeft(), image_, r);
  }
}

void CanvasWidget::Send(CanvasEventKind kind, QPointF position, Qt::MouseButtons buttons,
                        Qt::MouseButton button) {
  last_position_ = position;
  if (handler_)
    handler_(
        CanvasEvent{kind, position.x(), position.y(), ButtonBits(buttons), ButtonBits(button)});
}

void CanvasWidget::mouseMoveEvent(QMouseEvent* event) {
  Send(CanvasEventKind::Move, event->position(), event->buttons());
}

void CanvasWidget::mousePressEvent(QMouseEvent* event) {
  Send(CanvasEventKind::Press, event->position(), event->buttons(), event->button());
}

void CanvasWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt's name for the second press of a double click.
  Send(CanvasEventKind::Press, event->position(), event->buttons(), event->button());
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent* event) {
  Send(CanvasEventKind::Release, event->position(), event->buttons(), event->button());
}

void CanvasWidget::enterEvent(QEnterEvent* event) {
  Send(CanvasEventKind::Enter, event->position(), event->buttons());
}

void CanvasWidget::leaveEvent(QEvent*) {
  Send(CanvasEventKind::Leave, last_position_, QGuiApplication::mouseButtons());
}

void CanvasWidget::wheelEvent(QWheelEvent* event) {
  Send(CanvasEventKind::Wheel, event->position(), event->buttons());
  event->accept();
}

}  // namespace quorvane
