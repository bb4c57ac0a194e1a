#pragma once

#include <QPixmap>
#include <QWidget>
#include <functional>

namespace quorvane {

// One colour swatch: shows its 16 x 16 image and reports presses and releases
// of either button, double clicks and drags, all alike.
class SwatchWidget : public QWidget {
  Q_OBJECT

 public:
  SwatchWidget(int swatch, const QPixmap& image, std::function<void(int)> handler,
               QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void Report(QMouseEvent* event);

  int swatch_;
  QPixmap image_;
  std::function<void(int)> handler_;
};

}  // namespace quorvane
