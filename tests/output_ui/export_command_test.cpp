/*
 * Drives the export command against a five-row store whose third row is current, with scripted
 * prompts standing in for file dialogs and message boxes. Each test sets the path the export
 * dialog will return and runs ExportActionExecute. It then checks the written bytes against
 * BuildCsv or the workbook's zip signature, the recorded messages, and that the current row,
 * modified flag and grid controls are as they were. Errors meant for the error handler show up as
 * a std::runtime_error escaping the command, with no completion message recorded.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "output/CsvExport.h"
#include "output/XlsxExport.h"
#include "output/ui/OutputCommands.h"
#include "output_ui/OutputUiFixture.h"

namespace velk {
namespace {

using testing::FakeMainContext;
using testing::ScriptedPrompts;
using testing::StoreFixture;

// Returns a marker instead of contents when the file cannot be opened, so a missing or unreadable
// file shows up as that marker in a failed comparison.
QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// ASSERT_TRUE in a void helper returns only from this helper on failure; the calling test carries
// on.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

class ExportCommand : public ::testing::Test {
 protected:
  // The rows are saved before moving, so the store starts unmodified. First followed by MoveBy(2)
  // leaves RecNo at 3, which the tests expect to find again after each command.
  void SetUp() override {
    f.AddRows(5);
    f.Save();
    rows().First();
    rows().MoveBy(2);
  }
  TDataSet& rows() { return f.Store().cdsVELK(); }

  // Declared before context, because members are built in order and context is built from f's
  // store and folder.
  StoreFixture f;
  FakeMainContext context{f.Store(), f.Dir()};
  // Constructing it installs it as the prompts the command uses, and its destructor uninstalls it.
  ScriptedPrompts prompts;
};

// nextPath is left empty, so the dialog answers as cancelled. Besides the request's fields, the
// test checks that cancelling shows no message and keeps the third row current.
TEST_F(ExportCommand, AsksForTheFileWithTheExportDialog) {
  ExportActionExecute(context);
  ASSERT_EQ(prompts.dialogs.size(), 1u);
  const FileDialogRequest& settings = prompts.dialogs.front();
  EXPECT_EQ(settings.title, QStringLiteral("Файл экспорта"));
  EXPECT_EQ(settings.filterLabel, QStringLiteral("Файлы (*.csv)"));
  EXPECT_EQ(settings.filterPattern, QStringLiteral("*.csv"));
  EXPECT_EQ(settings.defaultSuffix, QStringLiteral("csv"));
  EXPECT_EQ(settings.initialFolder, f.Dir());
  EXPECT_TRUE(settings.confirmOverwrite);
  // The workbook is the second type offered.
  ASSERT_EQ(settings.moreTypes.size(), 1u);
  EXPECT_EQ(settings.moreTypes[0].label, QStringLiteral("Книга Excel (*.xlsx)"));
  EXPECT_EQ(settings.moreTypes[0].pattern, QStringLiteral("*.xlsx"));
  EXPECT_EQ(settings.moreTypes[0].suffix, QStringLiteral("xlsx"));
  // Cancelled: nothing else happens.
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(rows().RecNo(), 3);
}

// The file must equal BuildCsv of the same store byte for byte, followed by exactly one
// Information message.
TEST_F(ExportCommand, WritesTheFileRestoresTheRowAndReportsCompletion) {
  prompts.nextPath = f.FilePath(QStringLiteral("out.csv"));
  ExportActionExecute(context);
  EXPECT_EQ(ReadFile(prompts.nextPath), BuildCsv(f.Store()));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].icon, QMessageBox::Information);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("Экспорт завершён"));
  EXPECT_EQ(rows().RecNo(), 3);
  EXPECT_FALSE(f.Store().IsModified());
  EXPECT_FALSE(rows().ControlsDisabled());
}

// An .xlsx name selects the workbook writer; its output is checked only for the zip signature at
// the start.
TEST_F(ExportCommand, AWorkbookNameWritesTheWorkbookAndReportsCompletion) {
  prompts.nextPath = f.FilePath(QStringLiteral("out.xlsx"));
  ExportActionExecute(context);
  QFile file(prompts.nextPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.read(2) == QByteArray("PK")) << "a zip container";
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, QStringLiteral("Экспорт завершён"));
  EXPECT_EQ(rows().RecNo(), 3);
  EXPECT_FALSE(f.Store().IsModified());
}

// Owner-read-only permission makes the existing workbook unwritable. The command must throw, leave
// the contents "old" in place and show no message.
TEST_F(ExportCommand, AWorkbookThatCannotBeWrittenLeavesTheOldFileAndReachesTheErrorHandler) {
  prompts.nextPath = f.FilePath(QStringLiteral("old.xlsx"));
  WriteFile(prompts.nextPath, "old");
  QFile::setPermissions(prompts.nextPath, QFileDevice::ReadOwner);
  EXPECT_THROW(ExportActionExecute(context), std::runtime_error);
  EXPECT_EQ(ReadFile(prompts.nextPath), QByteArray("old"));
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(ExportCommand, ReplacesAnExistingFileCompletely) {
  prompts.nextPath = f.FilePath(QStringLiteral("old.csv"));
  // The old file is 100000 bytes, so any leftover bytes past the new contents would make the
  // comparison fail.
  WriteFile(prompts.nextPath, QByteArray(100000, 'x'));
  ExportActionExecute(context);
  EXPECT_EQ(ReadFile(prompts.nextPath), BuildCsv(f.Store()));
}

// Unlike the workbook case, a read-only CSV target returns without throwing or any message and
// keeps its old contents. The last line gives write permission back to the owner.
TEST_F(ExportCommand, ReadOnlyExistingFileStaysAndNothingIsShown) {
  prompts.nextPath = f.FilePath(QStringLiteral("locked.csv"));
  WriteFile(prompts.nextPath, QByteArray("old"));
  ASSERT_TRUE(QFile::setPermissions(prompts.nextPath, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
  ExportActionExecute(context);
  EXPECT_EQ(ReadFile(prompts.nextPath), QByteArray("old"));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(rows().RecNo(), 3);
  QFile::setPermissions(prompts.nextPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The folder "gone" does not exist, so the file cannot be created. The error text must begin with
// Cannot create file and a quote, and the row and grid controls must be restored even though the
// command threw.
TEST_F(ExportCommand, FileThatCannotBeCreatedReachesTheErrorHandlerWithTheGridBack) {
  prompts.nextPath = f.FilePath(QStringLiteral("gone/out.csv"));
  try {
    ExportActionExecute(context);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_TRUE(QString::fromUtf8(error.what()).startsWith(QStringLiteral("Cannot create file \"")));
  }
  EXPECT_TRUE(prompts.messages.empty()) << "no completion message";
  EXPECT_EQ(rows().RecNo(), 3);
  EXPECT_FALSE(rows().ControlsDisabled());
}

// Choosing the open project's own path must throw and leave its bytes unchanged, with the grid
// controls enabled again.
TEST_F(ExportCommand, TheOpenProjectsOwnFileIsNeverReplaced) {
  prompts.nextPath = f.ProjectPath();
  const QByteArray project = ReadFile(f.ProjectPath());
  EXPECT_THROW(ExportActionExecute(context), std::runtime_error);
  EXPECT_EQ(ReadFile(f.ProjectPath()), project);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_FALSE(rows().ControlsDisabled());
}

}  // namespace
}  // namespace velk
