#include "ui/qt/dialogs.hpp"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <optional>

namespace quorvane {

namespace {
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Qt's own save dialog gives a typed name the suffix of a newly chosen type
// (sky.atr becomes sky.tap), but the name is the person's and the save adds
// the extension itself. So the name is noted as input reaches the type list,
// before Qt handles it, and put back once Qt has.
class TypedNameKeeper final : public QObject {
 public:
  explicit TypedNameKeeper(QFileDialog& dialog) : QObject(&dialog) {
    name_ = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    if (name_ == nullptr || types == nullptr) return;
    // The popup list takes the clicks and keys while it is open.
    for (QObject* target : {static_cast<QObject*>(types), static_cast<QObject*>(types->view()),
                            static_cast<QObject*>(types->view()->viewport())})
      target->installEventFilter(this);
    // Connected after the dialog's own handler, so it runs after it.
    connect(types, &QComboBox::activated, this, [this] {
      if (noted_ && name_->text() != *noted_) name_->setText(*noted_);
      noted_.reset();
    });
    connect(name_, &QLineEdit::textEdited, this, [this] { noted_.reset(); });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::Wheel:
        noted_ = name_->text();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QLineEdit* name_ = nullptr;
  std::optional<QString> noted_;
};

}  // namespace

QString MessageText(std::string_view text) {
  QString result = FromUtf8(text);
  result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return result;
}

void ShowMessageBox(QWidget* parent, std::string_view title, std::string_view text) {
  QMessageBox box(QMessageBox::NoIcon, FromUtf8(title), MessageText(text), QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QStringList NameFilters(std::string_view patterns) {
  const QStringList parts = FromUtf8(patterns).split(QLatin1Char('|'));
  QStringList labels;
  for (qsizetype i = 0; i < parts.size(); i += 2) labels.append(parts[i]);
  return labels;
}

FileChoice RunFileDialog(QWidget* parent, FileDialogKind kind, std::string_view title,
                         std::string_view patterns, const std::string& start_folder) {
  QFileDialog dialog(parent, FromUtf8(title), QFile::decodeName(start_folder.c_str()));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  if (kind == FileDialogKind::Open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    new TypedNameKeeper(dialog);  // owned by the dialog
  }
  const QStringList filters = NameFilters(patterns);
  dialog.setNameFilters(filters);
  if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
  dialog.selectFile(QString());

  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return {};
  const int index = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  return FileChoice{QFile::encodeName(QFileInfo(files.first()).absoluteFilePath()).toStdString(),
                    index < 0 ? 0 : index};
}

}  // namespace quorvane
