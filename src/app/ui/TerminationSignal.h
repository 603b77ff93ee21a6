#pragma once
// SIGTERM (the session ending, `kill`), SIGHUP (the terminal closed, a logout), SIGINT (Ctrl+C in the
// terminal) and SIGQUIT ask the main window to close as its close box does: the settings are written and
// an unsaved project is asked about, instead of the program vanishing.
//
// Whoever asked may not wait for the answer (a logout ends the session, the display may be gone), so
// `keepWork` runs first: it writes the recovery copy of unsaved work. A second signal while the question
// waits ends the program without it, after `keepWork` again.
#include <functional>

class QWidget;

namespace velk {

void CloseOnTerminationSignal(QWidget* window, std::function<void()> keepWork = {});

// `keepWork` also runs when the program is ended from inside the event loop without closing its window
// (the display server went away: Qt ends the program with exit()). An empty function clears it; clear it
// before what it uses is destroyed.
void KeepWorkAtExit(std::function<void()> keepWork);

}  // namespace velk
