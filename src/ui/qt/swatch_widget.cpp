#include "ui/qt/swatch_widget.hpp"

#include <QMouseEvent>
#include <QPainter>

#include "ui/layout.hpp"

namespace quorvane {

namespace {
constexpr Qt::MouseButtons kSwatchButtons = Qt::LeftButton | Qt::RightButton;
}

SwatchWidget::SwatchWidget(int swatch, const QPixmap& image, std::function<void(int)> handler,
                           QWidget* parent)
    : QWidget(parent), swatch_(swatch), image_(image), handler_(std::move(handler)) {
  setFixedSize(kSwatchSize, kSwatchSize);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void SwatchWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawPixmap(0, 0, image_);
}

void SwatchWidget::Report(QMouseEvent* event) {
  if (handler_) handler_(swatch_);
  event->accept();
}

void SwatchWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() & kSwatchButtons) Report(event);
}

void SwatchWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() & kSwatchButtons) Report(event);
}

void SwatchWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() & kSwatchButtons) Report(event);
}

void SwatchWidget::mouseMoveEvent(QMouseEvent* event) {
  // Without mouse tracking moves only arrive while a button is held: a drag.
  if (event->buttons() & kSwatchButtons) Report(event);
}

}  // namespace quorvane
