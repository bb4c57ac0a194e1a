#include "ui/qt/dialogs.hpp"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace quorvane {

namespace {
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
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
