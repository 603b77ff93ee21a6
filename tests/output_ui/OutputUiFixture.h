#pragma once
// A main window stand-in and scripted dialogs for the output commands.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

#include "base/ui/MainContext.h"
#include "common/FakeMainContext.h"
#include "base/ui/Prompts.h"
#include "output/OutputFixture.h"

namespace velk::testing {

struct RecordedMessage {
  QMessageBox::Icon icon;
  QString text;
  QString caption = ApplicationTitle();
};

// Answers file dialogs with prepared paths and records every dialog and message.
class ScriptedPrompts final : public IPrompts {
 public:
  ScriptedPrompts() { SetPrompts(this); }
  ~ScriptedPrompts() override { SetPrompts(nullptr); }

  QString nextPath;  // what the next file dialog returns ("" = cancelled)
  std::vector<FileDialogRequest> dialogs;
  std::vector<RecordedMessage> messages;

  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons) override {
    messages.push_back({icon, text});
    return QMessageBox::Ok;
  }
  QMessageBox::StandardButton CaptionedMessage(QWidget*, const QString& caption, QMessageBox::Icon icon,
                                               const QString& text, QMessageBox::StandardButtons) override {
    messages.push_back({icon, text, caption});
    return QMessageBox::Ok;
  }
  QString SaveFileName(QWidget*, const FileDialogRequest& settings) override { return Answer(settings); }
  QString OpenFileName(QWidget*, const FileDialogRequest& settings) override { return Answer(settings); }

 private:
  QString Answer(const FileDialogRequest& settings) {
    dialogs.push_back(settings);
    return nextPath;
  }
};

// Calls `handle` with the first window of type W that appears while the event loop runs (the
// command's progress steps and modal loops run it). `handle` must close a modal window it gets.
template <typename W>
class WhenWindowAppears {
 public:
  explicit WhenWindowAppears(std::function<void(W*)> handle) : handle_(std::move(handle)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(0);
  }
  bool Seen() const { return seen_; }

 private:
  void Poll() {
    for (QWidget* widget : QApplication::allWidgets()) {
      auto* found = qobject_cast<W*>(widget);
      if (found && found->isVisible()) {
        timer_.stop();
        seen_ = true;
        handle_(found);
        return;
      }
    }
  }
  std::function<void(W*)> handle_;
  QTimer timer_;
  bool seen_ = false;
};

}  // namespace velk::testing
