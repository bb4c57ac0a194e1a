// At a device pixel ratio of 2 each canvas pixel must become a sharp 2 x 2
// block: no smoothing that would blur the cursor box or the cell edges. Its
// own process: the scale factor is read when the QApplication starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>

#include "qt_support.hpp"

namespace quorvane {
namespace {

TEST(ScaledCanvas, EveryPixelBecomesASharpBlock) {
  MainWindow window;
  qt_test::ShowAndActivate(window);
  QWidget* canvas = window.findChild<QWidget*>("canvas");
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas->size(), QSize(512, 384));

  const QImage image = canvas->grab().toImage().convertToFormat(QImage::Format_RGB888);
  ASSERT_EQ(image.size(), QSize(1024, 768));
  // Start-up canvas: black with the white box around cell (0, 0), which is
  // device pixels 0-31 with a two-pixel outline.
  const struct {
    int x, y;
    QColor colour;
  } probes[] = {{0, 0, Qt::white},   {1, 1, Qt::white},  {31, 31, Qt::white},
                {30, 16, Qt::white}, {2, 2, Qt::black},  {29, 29, Qt::black},
                {32, 0, Qt::black},  {0, 32, Qt::black}, {1023, 767, Qt::black}};
  for (const auto& p : probes) EXPECT_EQ(image.pixelColor(p.x, p.y), p.colour) << p.x << "," << p.y;

  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  EXPECT_EQ(colours, QSet<QRgb>({qRgb(0, 0, 0), qRgb(255, 255, 255)})) << "blended edge pixels";
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_SCALE_FACTOR", "2");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
