#pragma once
// F1 "Справка": the help document (velk.pdf among the program's data files) handed to the desktop's PDF
// viewer. A missing document, or a desktop on which no program opens it, is said in an error box that
// names the file.
#include <QString>

class QWidget;

namespace velk {

void ShowHelpDocument(QWidget* parent);

// The texts of the two boxes, for the file at `path`.
QString HelpMissingText(const QString& path);
QString HelpNoViewerText(const QString& path);

}  // namespace velk
