#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

#include "ui/editor.hpp"

class QWidget;

namespace quorvane {

// The editor's texts put "\r\n" before a path; Qt would draw the CR as a glyph.
QString MessageText(std::string_view text);

// Modal box with the title, the text and one OK button.
void ShowMessageBox(QWidget* parent, std::string_view title, std::string_view text);

// The labels of a "label|pattern|label|pattern" list. Each label already names
// its pattern in parentheses, which is what QFileDialog filters on.
QStringList NameFilters(std::string_view patterns);

// Qt's own modal file dialog (never a desktop portal), first filter selected,
// no file name. Open accepts a name that does not exist yet; Save neither asks
// before replacing nor adds a suffix, and choosing a type leaves the typed
// name as it is. Cancelled gives an empty path.
FileChoice RunFileDialog(QWidget* parent, FileDialogKind kind, std::string_view title,
                         std::string_view patterns, const std::string& start_folder);

}  // namespace quorvane
