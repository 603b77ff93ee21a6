// The window "Сведения для поддержки": shows the report, copies it, saves it through the file dialog seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "base/ui/Prompts.h"
#include "sim/Backend.h"
#include "support/ui/SupportForm.h"

namespace velk::testing {
namespace {

// Answers the save dialog with a fixed name and records the messages.
class ScriptedPrompts : public IPrompts {
 public:
  // An empty name answers the save dialog as if it were cancelled.
  QString saveName;
  QStringList messages;
  // Records every message text and always answers Ok.
  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString& text,
                                      QMessageBox::StandardButtons) override {
    messages << text;
    return QMessageBox::Ok;
  }
  QString SaveFileName(QWidget*, const FileDialogRequest&) override { return saveName; }
  // Returns an empty name.
  QString OpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }
};

class SupportFormTest : public ::testing::Test {
 protected:
  // Writes one log line so the report's tail has something to show, and installs the scripted
  // prompts for the form to use.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QString error;
    ASSERT_NE(sim::InstallSimulator(R"({"timing":"instant"})", &error), nullptr) << error.toStdString();
    input_.program = QStringLiteral("velk-r7");
    input_.settingsPath = dir_.filePath(QStringLiteral("velk-r7.ini"));
    input_.logPath = dir_.filePath(QStringLiteral("velk-r7.log"));
    QFile log(input_.logPath);
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("2026-12-17 10:00:00.000 warning velk.link: command 3 - time-out after 1000 ms\n");
    SetPrompts(&prompts_);
  }
  void TearDown() override {
    // Clears the prompts before the fixture and its prompts_ member are destroyed, so nothing is
    // left pointing at them.
    SetPrompts(nullptr);
    sim::UninstallSimulator();
  }

  // Finds a button by its exact text; if none matches, the test is marked failed with the text
  // that was looked for.
  QPushButton* Button(SupportForm& form, const QString& text) {
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
      if (button->text() == text) return button;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  }

  QTemporaryDir dir_;
  SupportReportInput input_;
  ScriptedPrompts prompts_;
};

TEST_F(SupportFormTest, ShowsTheReportWithDevicesAndTheLogTail) {
  SupportForm form(input_);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Сведения для поддержки"));
  const QString shown = form.findChild<QPlainTextEdit*>()->toPlainText();
  // Compared as std::string so a mismatch prints both texts.
  EXPECT_EQ(shown.trimmed().toStdString(), form.ReportText().trimmed().toStdString());
  // With the gauge as the only device, it is at sim-1.
  EXPECT_TRUE(shown.contains(QStringLiteral("VELK-R7\t0403:6001\tsim-1\tSIM100001\tok")));
  EXPECT_TRUE(shown.contains(QStringLiteral("velk.link: command 3 - time-out after 1000 ms")));
  // A screenshot is saved only when VELK_SCREENSHOT_DIR is set.
  if (qEnvironmentVariableIsSet("VELK_SCREENSHOT_DIR")) {
    form.show();
    form.grab().save(qEnvironmentVariable("VELK_SCREENSHOT_DIR") + QStringLiteral("/support_form.png"));
  }
}

TEST_F(SupportFormTest, CopyPutsTheWholeReportOnTheClipboard) {
  SupportForm form(input_);
  // Cleared first, so text already on the clipboard cannot make the check pass.
  QApplication::clipboard()->clear();
  Button(form, QStringLiteral("Копировать"))->click();
  EXPECT_EQ(QApplication::clipboard()->text(), form.ReportText());
}

TEST_F(SupportFormTest, SaveWritesTheReportAsUtf8Text) {
  SupportForm form(input_);
  prompts_.saveName = dir_.filePath(QStringLiteral("support.txt"));
  Button(form, QStringLiteral("Сохранить…"))->click();
  QFile saved(prompts_.saveName);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(QString::fromUtf8(saved.readAll()), form.ReportText());
  EXPECT_TRUE(prompts_.messages.isEmpty());
}

TEST_F(SupportFormTest, AFileThatCannotBeWrittenIsReportedAndNothingElseHappens) {
  SupportForm form(input_);
  // The folder does not exist, so the write fails and must produce exactly one message naming the
  // path.
  prompts_.saveName = dir_.filePath(QStringLiteral("no such folder/support.txt"));
  Button(form, QStringLiteral("Сохранить…"))->click();
  ASSERT_EQ(prompts_.messages.size(), 1);
  EXPECT_TRUE(prompts_.messages[0].contains(QStringLiteral("no such folder"))) << prompts_.messages[0].toStdString();
  EXPECT_FALSE(QFile::exists(prompts_.saveName));
}

TEST_F(SupportFormTest, CancellingTheSaveDialogWritesNothing) {
  SupportForm form(input_);
  // An empty name stands for a cancelled dialog: no file and no message.
  prompts_.saveName.clear();
  Button(form, QStringLiteral("Сохранить…"))->click();
  EXPECT_TRUE(prompts_.messages.isEmpty());
  // Only the log from SetUp remains; nothing was saved and no settings file was created.
  EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files).size(), 1);  // the log alone
}

}  // namespace
}  // namespace velk::testing
