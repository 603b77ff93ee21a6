#pragma once
// F1 "Справка": the help document (velk.pdf among the program's data files) handed to the desktop's PDF
// viewer. The program shows no message of its own when the document is missing or no program opens it:
// the reason goes to the program's log (velk.app), which the support window shows.
#include <QString>

class QWidget;

namespace velk {

void ShowHelpDocument(QWidget* parent);

}  // namespace velk
