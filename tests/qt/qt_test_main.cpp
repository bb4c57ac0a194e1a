#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  // Before the QApplication exists: no display is needed or used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
