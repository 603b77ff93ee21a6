/*
 * VelkApplication catches any exception that escapes an event handler and shows it over the active
 * window. ShowUnhandledError uses the exception's what() text, or a generic message for other
 * types.
 */
#include "app/ui/Application.h"

#include <exception>
#include <stdexcept>

#include "base/ui/Prompts.h"

namespace velk {

VelkApplication::VelkApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool VelkApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowUnhandledError(activeWindow(), std::current_exception());
    // False tells Qt the event was not handled.
    return false;
  }
}

void ShowUnhandledError(QWidget* owner, const std::exception_ptr& error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromUtf8(e.what());
  } catch (...) {
    text = QStringLiteral("Неизвестная ошибка");
  }
  try {
    ShowError(owner, text);
  } catch (...) {
    // Nothing more can be done about an error while reporting an error.
  }
}

}  // namespace velk
