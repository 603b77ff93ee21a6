#pragma once
// SIGTERM (the session ending, `kill`) asks the main window to close as its close box does: the
// settings are written and an unsaved project is asked about, instead of the program vanishing.
class QWidget;

namespace velk {

void CloseOnTerminationSignal(QWidget* window);

}  // namespace velk
