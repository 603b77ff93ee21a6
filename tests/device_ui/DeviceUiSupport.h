#pragma once
// Helpers of the device window tests: a main window stand-in, recorded message boxes, and a driver that acts on
// modal windows as they appear (the tests run them through their real modal loops).
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "base/AppPaths.h"
#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"
#include "project/MainDataModule.h"

namespace velk::testing {

// Every message box, in order, answered with its first button.
class RecordingPrompts final : public IPrompts {
 public:
  struct Box {
    QMessageBox::Icon icon;
    QString text;
  };
  RecordingPrompts() { SetPrompts(this); }
  ~RecordingPrompts() override { SetPrompts(nullptr); }

  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons buttons) override {
    boxes.push_back({icon, text});
    if (onMessage) onMessage(text);
    return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
  }
  QString SaveFileName(QWidget*, const FileDialogRequest&) override { return {}; }
  QString OpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }

  std::vector<Box> boxes;
  std::function<void(const QString&)> onMessage;
};

// The main window as the commands see it.
class FakeMainContext final : public MainContext {
 public:
  QWidget* Window() override { return &window; }
  TMainDataModule& DataModule() override { return store; }
  QString GetProjectPath() const override { return {}; }
  int32_t InkColor() const override { return ink; }
  void SetInkColor(int32_t color) override { ink = color; }
  int32_t BackgroundColor() const override { return background; }
  void SetBackgroundColor(int32_t color) override { background = color; }
  void FocusGrid() override { ++focusGridCalls; }

  QWidget window;
  TMainDataModule store;
  int32_t ink = 0;
  int32_t background = 0xFFFFFF;
  int focusGridCalls = 0;
};

// Calls the handler for every window of type W when it is shown; handlers usually defer their clicks with
// QTimer::singleShot(0, ...) so that the window's modal loop is running when they come.
class ShowWatcher final : public QObject {
 public:
  ShowWatcher() { qApp->installEventFilter(this); }
  ~ShowWatcher() override { qApp->removeEventFilter(this); }

  template <typename W>
  void On(std::function<void(W&)> handler) {
    handlers_.push_back([handler](QObject* object) {
      if (auto* window = qobject_cast<W*>(object)) {
        handler(*window);
        return true;
      }
      return false;
    });
  }
  std::vector<QString> shown;  // class names, in the order the windows appeared

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      for (auto& handler : handlers_) {
        if (handler(watched)) {
          shown.push_back(QString::fromLatin1(watched->metaObject()->className()));
          break;
        }
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::vector<std::function<bool(QObject*)>> handlers_;
};

// Processes events until the condition holds or the time is up; true when it holds.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Processes events for a while (lets anything late arrive).
inline void Pump(int ms) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The program's folder of the test: a temporary one, so nothing is written next to the test binary.
class TemporaryProgramDir {
 public:
  TemporaryProgramDir() {
    QStandardPaths::setTestModeEnabled(true);
    SetProgramDirForTesting(dir.path());
  }
  ~TemporaryProgramDir() { SetProgramDirForTesting(QString()); }
  QString FilePath(const QString& name) const { return dir.filePath(name); }
  QTemporaryDir dir;
};

}  // namespace velk::testing
