#pragma once
// The program's application object: the last-resort error handler. An error that escapes an event
// handler is shown in a message box and the program goes on.
#include <QApplication>

namespace velk {

class VelkApplication : public QApplication {
  Q_OBJECT
 public:
  VelkApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// Runs `handler`; an exception it throws is shown by the general error handler.
template <typename F>
void RunGuarded(QWidget* owner, F&& handler);
void ShowUnhandledError(QWidget* owner, const std::exception_ptr& error);

template <typename F>
void RunGuarded(QWidget* owner, F&& handler) {
  try {
    handler();
  } catch (...) {
    ShowUnhandledError(owner, std::current_exception());
  }
}

}  // namespace velk
