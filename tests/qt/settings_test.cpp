// Qt's file dialog keeps a folder history in the user's QtProject settings.
// The program keeps nothing between runs, so nothing may reach the user's
// configuration folder. Its own process: where user settings live is fixed
// from XDG_CONFIG_HOME the first time any settings are touched.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDirIterator>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>

#include "qt_support.hpp"

namespace quorvane {
namespace {

QTemporaryDir* config_home = nullptr;

QStringList FilesUnder(const QString& path) {
  QStringList files;
  QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files.append(it.next());
  return files;
}

TEST(NoSettings, FileDialogsLeaveNothingInTheConfigurationFolder) {
  QTemporaryDir start, other;
  ASSERT_TRUE(start.isValid() && other.isValid());
  QString settings_file;
  {
    MainWindow window;
    qt_test::ShowAndActivate(window);
    QObject context;
    qt_test::StartWatchdog(&context);
    // Visit another folder and accept a name there, then cancel a save: both
    // give the dialog history to keep.
    qt_test::WhenModal(&context, [&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      dialog->setDirectory(other.path());
      qt_test::TypeFileName(dialog, "a.53c");
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_FALSE(
        window
            .ChooseFile(FileDialogKind::Open, kOpenTitle, kOpenPatterns, start.path().toStdString())
            .path.empty());
    qt_test::WhenModal(&context, [](QWidget* modal) { modal->close(); });
    window.ChooseFile(FileDialogKind::Save, kSaveTitle, kSavePatterns, other.path().toStdString());
    settings_file = QSettings(QSettings::UserScope, "QtProject").fileName();
  }
  EXPECT_EQ(FilesUnder(config_home->path()).join(' ').toStdString(), "");
  EXPECT_FALSE(settings_file.startsWith(config_home->path())) << settings_file.toStdString();
  EXPECT_FALSE(QFileInfo::exists(settings_file)) << "kept after the window is gone";
}

}  // namespace
}  // namespace quorvane

int main(int argc, char** argv) {
  QTemporaryDir home;  // before Qt reads any paths
  quorvane::config_home = &home;
  qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
