// The message box and the file dialogs behind the Shell.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <vector>

#include "files/formats.hpp"
#include "qt_support.hpp"
#include "ui/qt/dialogs.hpp"

namespace quorvane {
namespace {

TEST(DialogText, CarriageReturnsBecomePlainLineBreaks) {
  const std::pair<const char*, const char*> cases[] = {
      {"cannot read:\r\n/home/a/sky.53c", "cannot read:\n/home/a/sky.53c"},
      {"cannot write\r\n/tmp/x y.tap", "cannot write\n/tmp/x y.tap"},
      {"try another color", "try another color"},
      {"Wrong size!", "Wrong size!"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MessageText(in), QString::fromUtf8(out)) << in;
}

TEST(DialogText, FiltersAreTheLabelsOfThePatternList) {
  EXPECT_EQ(NameFilters(kOpenPatterns),
            QStringList({"53c indexed(*.53c)", "ZX attributes(*.atr)"}));
  EXPECT_EQ(
      NameFilters(kSavePatterns),
      QStringList({"53c indexed (*.53c)", "ZX attributes(*.atr)", "ZX 6912 screen(*.scr)",
                   "Bitmap image(*.bmp)", "Portable Network Graphics(*.png)", "ZX tape(*.tap)"}));
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_test::ShowAndActivate(window_);
    ASSERT_TRUE(folder_.isValid());
    qt_test::StartWatchdog(&context_);
  }

  // Answers the next file dialog with `answer` and returns what ChooseFile gave.
  FileChoice Choose(FileDialogKind kind, std::function<void(QFileDialog*)> answer) {
    qt_test::WhenModal(&context_, [answer](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      answer(dialog);
    });
    const bool open = kind == FileDialogKind::Open;
    return window_.ChooseFile(kind, open ? kOpenTitle : kSaveTitle,
                              open ? kOpenPatterns : kSavePatterns, folder_.path().toStdString());
  }

  std::string InFolder(const char* name) { return folder_.filePath(name).toStdString(); }

  QObject context_;
  MainWindow window_;
  QTemporaryDir folder_;
};

TEST_F(DialogTest, MessageBoxIsModalWithTitleTextAndOneOkButton) {
  bool checked = false;
  qt_test::WhenModal(&context_, [&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    checked = true;
    EXPECT_EQ(box->parentWidget(), &window_);
    EXPECT_EQ(box->windowTitle(), "File open");
    EXPECT_EQ(box->text(), "cannot read:\n/tmp/sky.53c");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
    box->buttons().first()->click();
  });
  window_.ShowMessage("File open", "cannot read:\r\n/tmp/sky.53c");
  EXPECT_TRUE(checked);
}

TEST_F(DialogTest, OpenDialogIsQtsOwnWithTheLabelsAndAcceptsAMissingFile) {
  const FileChoice choice = Choose(FileDialogKind::Open, [&](QFileDialog* dialog) {
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(kOpenTitle.data(), kOpenTitle.size()));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(dialog->nameFilters(), NameFilters(kOpenPatterns));
    EXPECT_EQ(dialog->selectedNameFilter(), "53c indexed(*.53c)");
    EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder_.path()).canonicalPath());
    EXPECT_TRUE(dialog->selectedFiles().value(0).isEmpty() ||
                QFileInfo(dialog->selectedFiles().value(0)).isDir());
    dialog->selectNameFilter("ZX attributes(*.atr)");
    qt_test::TypeFileName(dialog, "not-there.atr");
    static_cast<QDialog*>(dialog)->accept();
  });
  EXPECT_EQ(choice.path, InFolder("not-there.atr"));
  EXPECT_EQ(choice.pattern_index, 1);
}

TEST_F(DialogTest, SaveDialogNeitherAsksBeforeReplacingNorAddsASuffix) {
  QFile existing(folder_.filePath("old.png"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.close();
  const std::pair<const char*, int> answers[] = {{"old.png", 4}, {"sky", 5}, {"sky.atr", 0}};
  for (const auto& [name, filter] : answers) {
    SCOPED_TRACE(name);
    const FileChoice choice = Choose(FileDialogKind::Save, [&](QFileDialog* dialog) {
      EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
      EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
      EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
      EXPECT_EQ(dialog->nameFilters(), NameFilters(kSavePatterns));
      EXPECT_EQ(dialog->selectedNameFilter(), "53c indexed (*.53c)");
      dialog->selectNameFilter(dialog->nameFilters().at(filter));
      qt_test::TypeFileName(dialog, QString::fromLatin1(name));
      static_cast<QDialog*>(dialog)->accept();  // a replace question would block in here
      EXPECT_FALSE(dialog->isVisible());
    });
    EXPECT_EQ(choice.path, InFolder(name));
    EXPECT_EQ(choice.pattern_index, filter);
  }
}

// As a person does it: the name first, then the type, from the list's popup
// with the mouse or with the arrow keys on the closed list.
void ChooseType(QFileDialog* dialog, int index, bool with_mouse) {
  auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  ASSERT_NE(types, nullptr);
  if (with_mouse) {
    types->showPopup();
    QAbstractItemView* list = types->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    const QRect item = list->visualRect(list->model()->index(index, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, item.center());
  } else {
    types->setFocus();
    while (types->currentIndex() != index)
      QTest::keyClick(types, types->currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
  }
  EXPECT_EQ(types->currentIndex(), index);
}

TEST_F(DialogTest, ChoosingATypeAfterTypingKeepsTheName) {
  struct Case {
    const char* typed;
    std::vector<int> types;  // chosen one after the other
    bool with_mouse;
    const char* saved_as;  // once the save has added the extension
  };
  const Case cases[] = {
      {"sky.atr", {5}, false, "sky.atr.tap"}, {"my.pic.v2", {5}, true, "my.pic.v2.tap"},
      {"sky", {4}, false, "sky.png"},         {"SKY.53C", {2, 0}, true, "SKY.53C"},
      {"sky.atr", {0}, true, "sky.atr.53c"},  // the type already chosen, chosen again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const FileChoice choice = Choose(FileDialogKind::Save, [&](QFileDialog* dialog) {
      qt_test::TypeFileName(dialog, QString::fromLatin1(c.typed));
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      for (int type : c.types) {
        ChooseType(dialog, type, c.with_mouse);
        EXPECT_EQ(name->text().toStdString(), c.typed) << "after type " << type;
      }
      static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(choice.path, InFolder(c.typed));
    EXPECT_EQ(choice.pattern_index, c.types.back());
    constexpr const char* kExtensions[] = {"53c", "atr", "scr", "bmp", "png", "tap"};
    EXPECT_EQ(EnsureExtension(choice.path, kExtensions[c.types.back()]), InFolder(c.saved_as));
  }
}

TEST_F(DialogTest, CancelledDialogGivesAnEmptyPath) {
  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    const FileChoice choice = Choose(kind, [](QFileDialog* dialog) {
      qt_test::TypeFileName(dialog, "typed-then-cancelled.53c");
      dialog->reject();
    });
    EXPECT_TRUE(choice.path.empty());
  }
}

}  // namespace
}  // namespace quorvane
