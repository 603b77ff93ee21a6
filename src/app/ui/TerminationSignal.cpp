#include "app/ui/TerminationSignal.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <utility>

namespace velk {

namespace {
// A signal handler may only write to a descriptor; the event loop reads the other end.
int g_signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

std::function<void()>& WorkKeptAtExit() {
  static std::function<void()> keep;
  return keep;
}

void OnTerminationSignal(int signal) {
  const char byte = static_cast<char>(signal);
  (void)!::write(g_signalPipe[0], &byte, 1);
}

void RunKeptWork() {
  // Taken out first: it runs once, whichever way the program ends.
  const std::function<void()> keep = std::exchange(WorkKeptAtExit(), {});
  if (keep) keep();
}
}  // namespace

void CloseOnTerminationSignal(QWidget* window, std::function<void()> keepWork) {
  if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, window);
  auto closing = std::make_shared<bool>(false);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window, keepWork, closing] {
    char byte = 0;
    (void)!::read(g_signalPipe[1], &byte, 1);
    if (keepWork) keepWork();
    if (*closing) {
      // Asked again while the question waits: whoever asks will not wait any longer.
      QCoreApplication::exit(128 + static_cast<unsigned char>(byte));
      return;
    }
    *closing = true;
    window->close();
    *closing = false;
  });
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void KeepWorkAtExit(std::function<void()> keepWork) {
  static const bool registered = std::atexit(RunKeptWork) == 0;
  (void)registered;
  WorkKeptAtExit() = std::move(keepWork);
}

}  // namespace velk
