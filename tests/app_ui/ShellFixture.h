/*
 * Gives each UI test its own program folder, its own XDG_STATE_HOME and a scripted IPrompts, and
 * records what the window asks the desktop to open; TearDown undoes each of these. ScriptedPrompts
 * logs every message box and file dialog in calls and answers them from the answers and fileNames
 * queues. ShellTest creates TMainForm lazily on first use, so settings written before the first
 * Window() call are the ones the window starts with.
 */
#pragma once
// A main window in a temporary program folder, with scripted dialogs and a recorded desktop.
#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <memory>

#include "app/ui/MainForm.h"
#include "app/ui/UrlOpener.h"
#include "base/AppPaths.h"
#include "base/AppSettings.h"
#include "base/ui/Prompts.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

namespace velk::testing {

// Message calls fill icon, text and buttons; file-dialog calls fill only request.
struct PromptCall {
  enum Kind { Message, SaveFile, OpenFile } kind;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString text;
  QMessageBox::StandardButtons buttons;
  FileDialogRequest request;
};

class ScriptedPrompts final : public IPrompts {
 public:
  std::vector<PromptCall> calls;
  std::deque<QMessageBox::StandardButton> answers;  // for questions; an unscripted box answers its first button
  std::deque<QString> fileNames;                    // for file dialogs; none left: cancelled

  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon icon, const QString& text,
                                      QMessageBox::StandardButtons buttons) override {
    calls.push_back({PromptCall::Message, icon, text, buttons, {}});
    // With no scripted answer, this returns Ok when the box offers Ok and Cancel otherwise,
    // whatever the other buttons are; a Yes/No box therefore gets Cancel.
    if (answers.empty()) return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::Cancel;
    const auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  QString SaveFileName(QWidget*, const FileDialogRequest& request) override {
    return File(PromptCall::SaveFile, request);
  }
  QString OpenFileName(QWidget*, const FileDialogRequest& request) override {
    return File(PromptCall::OpenFile, request);
  }

  std::vector<PromptCall> Messages() const {
    std::vector<PromptCall> out;
    for (const auto& c : calls)
      if (c.kind == PromptCall::Message) out.push_back(c);
    return out;
  }

 private:
  QString File(PromptCall::Kind kind, const FileDialogRequest& request) {
    // Each file dialog is logged before its answer is taken, so a cancelled dialog still shows up
    // in calls.
    calls.push_back({kind, QMessageBox::NoIcon, {}, {}, request});
    if (fileNames.empty()) return {};
    const QString name = fileNames.front();
    fileNames.pop_front();
    return name;
  }
};

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    SetProgramDirForTesting(dir_.path());
    // Recovery copies and backups go to the test's own state folder, never into the user's.
    hadStateHome_ = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    savedStateHome_ = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome()));
    SetPrompts(&prompts_);
    SetDesktopOpenerForTesting([this](const QString& target) { opened_.append(target); });
  }
  void TearDown() override {
    // The window is destroyed first, while the prompts, desktop opener and program folder are
    // still installed, so anything it does while closing still reaches the test's own versions.
    window_.reset();
    SetDesktopOpenerForTesting({});
    SetPrompts(nullptr);
    SetProgramDirForTesting(QString());
    if (hadStateHome_)
      qputenv("XDG_STATE_HOME", savedStateHome_);
    else
      qunsetenv("XDG_STATE_HOME");
  }

  QString StateHome() const { return dir_.filePath(QStringLiteral("state")); }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  // A log file for a test that installs one (LogFileInstallation).
  QString LogPath() const { return dir_.filePath(QStringLiteral("test-velk-r7.log")); }

  void WriteSettings(const QString& text) {
    QFile file(SettingsFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
  }
  QString SettingsText() const {
    QFile file(SettingsFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // A project file with `rows` measurements, one minute apart.
  QString MakeProject(const QString& name, int rows) {
    const QString path = Path(name);
    TMainDataModule store;
    EXPECT_TRUE(CreateAndOpenProject(store, path));
    for (int i = 0; i < rows; ++i) {
      TMeasurement m;
      // DateTime counts days with a fractional part; 1/1440 of a day is one minute, so row i is i
      // minutes after row 0 (row 2 is 41333.375 + 2/1440).
      m.DateTime = 41333.375 + i / 1440.0;
      m.Number = i + 1;
      m.PECType = 5;
      m.Accuracy = 2;
      m.StuffName = QStringLiteral("Сталь");
      m.StuffVelocity = 5920;
      m.H = 0.001 * (i + 1);
      EXPECT_TRUE(store.AddMeasurement(m));
    }
    store.SaveProject();
    // The project is saved and then discarded, so the test's store no longer holds the file the
    // window will open.
    store.DiscardProject();
    return path;
  }

  TMainForm& Window() {
    if (!window_) window_ = std::make_unique<TMainForm>();
    return *window_;
  }
  TMainForm& WindowWithProject(const QString& path) {
    // The project only takes effect when no window exists yet, because LastProject is read when
    // Window() first creates it.
    WriteSettings(QStringLiteral("[General]\nLastProject=%1\n").arg(path));
    return Window();
  }
  template <typename T = QAction>
  T* Find(const char* name) {
    T* found = Window().findChild<T*>(QLatin1String(name));
    // A missing child fails the test with its name but still returns null, so callers that
    // dereference the result must check it themselves.
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  TMainDataModule& Store() { return Window().DataModule(); }

  // Lets the event loop go idle once, which is when the enabling rules run.
  static void Idle() {
    QEventLoop loop;
    QTimer::singleShot(5, &loop, &QEventLoop::quit);
    loop.exec();
  }

  QTemporaryDir dir_;
  ScriptedPrompts prompts_;
  QStringList opened_;
  std::unique_ptr<TMainForm> window_;
  bool hadStateHome_ = false;
  QByteArray savedStateHome_;
};

}  // namespace velk::testing
