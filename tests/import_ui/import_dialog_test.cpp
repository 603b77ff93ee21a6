// The import dialog and its command: the first lines as they will be read with the value of each column, a
// mapping the user changes, the question about lines with errors, and the summary.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <vector>

#include "base/AppSettings.h"
#include "base/IniFile.h"
#include "base/ui/Prompts.h"
#include "common/CaseNames.h"
#include "common/FakeMainContext.h"
#include "common/ProjectSupport.h"
#include "import/ui/ImportCommands.h"
#include "import/ui/ImportDialog.h"
#include "project/ProjectUndo.h"

namespace velk::testing {
namespace {

// Answers the file dialog with a prepared path and the questions with prepared buttons; records the messages.
class ImportPrompts final : public IPrompts {
 public:
  // Installs itself as the prompts in use for as long as it lives, so every message box and file
  // dialog of the command under test comes here; the destructor removes it.
  ImportPrompts() { SetPrompts(this); }
  ~ImportPrompts() override { SetPrompts(nullptr); }

  // The path the open-file dialog answers with.
  QString path;
  // Answers given one per message, front first; once they run out, each message is answered with
  // Ok.
  std::vector<QMessageBox::StandardButton> answers;
  // Every message text, in the order shown.
  std::vector<QString> messages;

  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString& text,
                                      QMessageBox::StandardButtons) override {
    messages.push_back(text);
    if (answers.empty()) return QMessageBox::Ok;
    const QMessageBox::StandardButton answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  // The save dialog always answers as if cancelled.
  QString SaveFileName(QWidget*, const FileDialogRequest&) override { return {}; }
  QString OpenFileName(QWidget*, const FileDialogRequest&) override { return path; }
};

// Each test gets a new project in a temporary directory, an undo stack on its store and a context
// for the command; members are built in declaration order, so the store exists before the undo
// stack and context that take it.
class ImportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CreateAndOpenProject(store_, dir_.filePath(QStringLiteral("p.cdsm")))); }

  // A failed open is recorded as a test failure, but the path is still returned.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = dir_.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  // Runs the command; `inDialog` works the dialog once it is shown and closes it.
  void RunCommand(const QString& path, std::function<void(ImportDialog&)> inDialog) {
    // Set before the command runs, because the command asks the prompts for its file.
    prompts_.path = path;
    // The zero-delay timer fires only once an event loop runs, so it finds the dialog the command
    // has shown; it hands the first visible ImportDialog among the top-level widgets to inDialog,
    // and records a failure if there is none.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<ImportDialog*>(w); dialog && dialog->isVisible()) return inDialog(*dialog);
      }
      ADD_FAILURE() << "no import dialog";
    });
    ImportMeasurementsActionExecute(context_);
  }

  // The mapping text currently chosen for a column.
  static QString BoxText(ImportDialog& dialog, int column) { return dialog.ColumnBoxes.at(column)->currentText(); }

  QTemporaryDir dir_;
  TMainDataModule store_;
  ProjectUndo undo_{store_};
  FakeMainContext context_{store_, dir_.path()};
  ImportPrompts prompts_;
};

TEST_F(ImportDialogTest, ShowsTheFirstLinesWithTheValueOfEachColumnAndImportsAsOneStep) {
  const QString path = Write(QStringLiteral("in.csv"), QStringLiteral("Дата;Время;Прибор;Толщина, мм;Точка\n"
                                                                      "05.03.2024;09:05:07;R7;12,34;Т-1\n"
                                                                      "05.03.2024;09:06:10;R7;11,9;Т-2\n")
                                                           .toUtf8());
  RunCommand(path, [](ImportDialog& dialog) {
    // Preview row 1 holds the file's header line and row 2 its first data line, as read.
    EXPECT_EQ(dialog.PreviewTable->item(1, 3)->text(), QStringLiteral("Толщина, мм"));
    EXPECT_EQ(dialog.PreviewTable->item(2, 3)->text(), QStringLiteral("12,34"));
    EXPECT_EQ(BoxText(dialog, 0), QStringLiteral("Дата"));
    // The instrument column gets no mapping and is skipped.
    EXPECT_EQ(BoxText(dialog, 2), QStringLiteral("(пропустить)"));
    EXPECT_EQ(BoxText(dialog, 3), QStringLiteral("Толщина, мм"));
    EXPECT_EQ(BoxText(dialog, 4), QStringLiteral("Точка"));
    EXPECT_TRUE(dialog.SummaryLabel->text().contains(QStringLiteral("Строк с измерениями: 2")))
        << dialog.SummaryLabel->text().toStdString();
    // The material typed here goes into the stored rows, checked below.
    dialog.MaterialEdit->setText(QStringLiteral("Сталь 20"));
    // A picture of the dialog for a look at it (e.g. under Xvfb): VELK_IMPORT_DIALOG_PICTURE=/tmp/import.png
    if (const QString picture = qEnvironmentVariable("VELK_IMPORT_DIALOG_PICTURE"); !picture.isEmpty()) {
      EXPECT_TRUE(dialog.grab().save(picture));
    }
    dialog.accept();
  });
  ASSERT_EQ(store_.MeasurementCount(), 2);
  EXPECT_EQ(store_.FieldText(0, cdsVELKStuffName), QStringLiteral("Сталь 20"));
  EXPECT_EQ(store_.Details().PointLabel(1), QStringLiteral("Т-2"));
  ASSERT_FALSE(prompts_.messages.empty());
  EXPECT_TRUE(prompts_.messages.back().startsWith(QStringLiteral("Прочитано строк: 2\nДобавлено: 2\n")))
      << prompts_.messages.back().toStdString();
  // One undo removes both rows, since the import is a single step.
  undo_.Undo();
  EXPECT_EQ(store_.MeasurementCount(), 0);
}

// A tab-separated file without a header cannot be read until its columns are mapped; once
// date-time and thickness are chosen in the boxes, both rows are read.
TEST_F(ImportDialogTest, AFileWithoutHeaderIsReadOnceItsColumnsAreChosen) {
  const QString path = Write(QStringLiteral("raw.txt"), QByteArray("5.03.2024 9:05:07\t4,5\n5.03.2024 9:06:07\t4,4\n"));
  RunCommand(path, [](ImportDialog& dialog) {
    EXPECT_FALSE(dialog.Readable());
    EXPECT_EQ(dialog.PreviewTable->item(1, 1)->text(), QStringLiteral("4,5"));
    // findData finds the entry whose data is the column's enum value as an int.
    dialog.ColumnBoxes[0]->setCurrentIndex(dialog.ColumnBoxes[0]->findData(static_cast<int>(ImportColumn::DateTime)));
    dialog.ColumnBoxes[1]->setCurrentIndex(dialog.ColumnBoxes[1]->findData(static_cast<int>(ImportColumn::Thickness)));
    EXPECT_TRUE(dialog.Readable());
    EXPECT_EQ(dialog.Reading().rows.size(), 2u);
    dialog.accept();
  });
  EXPECT_EQ(store_.MeasurementCount(), 2);
}

// One answer to the question about bad lines, and how many rows the project must then hold.
struct BadLinesAnswer {
  const char* label;
  QMessageBox::StandardButton answer;
  int rows;
};
void PrintTo(const BadLinesAnswer& c, std::ostream* os) {
  *os << c.label;
}
class ImportBadLinesTest : public ImportDialogTest, public ::testing::WithParamInterface<BadLinesAnswer> {};

TEST_P(ImportBadLinesTest, TheQuestionListsThemAndTheAnswerDecides) {
  const QString path = Write(QStringLiteral("bad.csv"), QStringLiteral("Дата;Толщина\n"
                                                                       "1.02.2024;5\n"
                                                                       "31.02.2024;5\n"
                                                                       "2.02.2024;-5\n")
                                                            .toUtf8());
  prompts_.answers = {GetParam().answer};
  RunCommand(path, [](ImportDialog& dialog) { dialog.accept(); });
  ASSERT_FALSE(prompts_.messages.empty());
  EXPECT_TRUE(prompts_.messages.front().contains(QStringLiteral("Строка 3: нет такой даты: «31.02.2024»")))
      << prompts_.messages.front().toStdString();
  EXPECT_TRUE(prompts_.messages.front().contains(QStringLiteral("Строка 4: ")));
  EXPECT_EQ(store_.MeasurementCount(), GetParam().rows);
}

INSTANTIATE_TEST_SUITE_P(Answers, ImportBadLinesTest,
                         ::testing::Values(BadLinesAnswer{"good ones", QMessageBox::Yes, 1},
                                           BadLinesAnswer{"nothing", QMessageBox::No, 0}),
                         [](const ::testing::TestParamInfo<BadLinesAnswer>& info) {
                           // The label becomes a valid gtest name.
                           return TestNameOf(info.param.label);
                         });

// The literal is split after the first byte so the hex escape stops there, and the explicit length
// keeps the zero bytes that would otherwise end the string; the command reports one message and
// adds nothing.
TEST_F(ImportDialogTest, AFileThatIsNoTextIsToldWithoutTheDialog) {
  const QString path = Write(QStringLiteral("bin.csv"), QByteArray("\x7F"
                                                                   "ELF\x02\x01\x01\0\0\0",
                                                                   10));
  prompts_.path = path;
  ImportMeasurementsActionExecute(context_);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_TRUE(prompts_.messages[0].contains(QStringLiteral("не текстовый")));
  EXPECT_EQ(store_.MeasurementCount(), 0);
}

// The dialog shows the rows as they will be stored, what it settled for the whole file, and every line it will
// not add with the reason; the unit chosen for a file that names none converts its readings.
TEST_F(ImportDialogTest, ShowsTheRowsAsStoredAndEveryRefusedLineWithItsReason) {
  // An English file with month/day/year dates: 9/31 does not exist, and 803, in a file that names
  // no unit, reads as 803 mm.
  const QString path = Write(QStringLiteral("us.csv"), QStringLiteral("Date,CML,Thickness\n"
                                                                      "11/4/2025,1,0.797\n"
                                                                      "9/24/2025,2,0.803\n"
                                                                      "9/31/2025,3,0.801\n"
                                                                      "9/25/2025,4,803\n")
                                                           .toUtf8());
  prompts_.answers = {QMessageBox::No};
  RunCommand(path, [](ImportDialog& dialog) {
    ASSERT_TRUE(dialog.Readable());
    ASSERT_GE(dialog.RowsTable->rowCount(), 2);
    // The date is shown as it will be stored, at midnight since the file gives no time; column 3
    // shows the point.
    EXPECT_EQ(dialog.RowsTable->item(0, 1)->text(), QStringLiteral("4.11.2025 0:00:00"));
    EXPECT_EQ(dialog.RowsTable->item(0, 3)->text(), QStringLiteral("1"));
    // The order was settled from the dates themselves, as "24" in 9/24/2025 cannot be a month.
    EXPECT_TRUE(dialog.SettingsLabel->text().contains(QStringLiteral("месяц/день/год (по датам файла)")))
        << dialog.SettingsLabel->text().toStdString();
    EXPECT_TRUE(dialog.ProblemsText->toPlainText().contains(QStringLiteral("Строка 4: нет такой даты")))
        << dialog.ProblemsText->toPlainText().toStdString();
    EXPECT_TRUE(dialog.ProblemsText->toPlainText().contains(QStringLiteral("Строка 5: 803 мм")))
        << dialog.ProblemsText->toPlainText().toStdString();
    // The unit chosen for a file that names none: 0.797 in = 20.24 mm.
    dialog.UnitBox->setCurrentIndex(dialog.UnitBox->findData(static_cast<int>(ThicknessUnit::Inch)));
    ASSERT_TRUE(dialog.Readable());
    EXPECT_NEAR(dialog.Reading().rows[0].row.measurement.H, 0.02024, 1e-12);
    EXPECT_TRUE(dialog.SettingsLabel->text().contains(QStringLiteral("дюймы (задана пользователем)")));
    // With implausible readings left out, the 803 line no longer becomes a row, leaving the two
    // plausible ones; the 9/31 line was never a row.
    dialog.LeaveOutImplausibleBox->setChecked(true);
    EXPECT_EQ(dialog.Reading().rows.size(), 2u);
    if (const QString picture = qEnvironmentVariable("VELK_IMPORT_DIALOG_PICTURE2"); !picture.isEmpty())
      EXPECT_TRUE(dialog.grab().save(picture));
    // Rejecting the dialog adds nothing to the project.
    dialog.reject();
  });
  EXPECT_EQ(store_.MeasurementCount(), 0);
}

// The header has 5002 columns; boxes and preview columns stop at kShownColumns and the label
// counts the rest (5002 − 4952 leaves 50 shown); the data row has only two cells and is still
// read.
TEST_F(ImportDialogTest, AFileOfVeryManyColumnsShowsABoundedNumberAndSaysHowManyMore) {
  QByteArray file = "Дата;Толщина";
  for (int i = 0; i < 5000; ++i) file += ";x";
  file += "\n1.02.2024;5,5\n";
  RunCommand(Write(QStringLiteral("wide.csv"), file), [](ImportDialog& dialog) {
    EXPECT_EQ(static_cast<int>(dialog.ColumnBoxes.size()), ImportDialog::kShownColumns);
    EXPECT_EQ(dialog.PreviewTable->columnCount(), ImportDialog::kShownColumns);
    EXPECT_TRUE(dialog.MoreColumnsLabel->text().contains(QStringLiteral("ещё 4952")))
        << dialog.MoreColumnsLabel->text().toStdString();
    EXPECT_TRUE(dialog.Readable());
    dialog.accept();
  });
  EXPECT_EQ(store_.MeasurementCount(), 1);
}

// The unit and date order chosen for one file are offered for the next whose header reads the same; the
// settings file gets a section of its own only once something was chosen.
TEST_F(ImportDialogTest, ChoicesAreRememberedForFilesWhoseHeaderReadsTheSame) {
  const QString settings = SettingsFilePath();
  QFile::remove(settings);
  const QString plain = Write(QStringLiteral("plain.csv"), QByteArray("Date;Thickness\n4/5/2025;5,5\n"));
  RunCommand(plain, [](ImportDialog& dialog) { dialog.accept(); });
  EXPECT_FALSE(TIniFile(settings).Text().contains(QStringLiteral("[Import]")));

  const QString first = Write(QStringLiteral("first.csv"), QByteArray("Date;Thickness;Loc\n4/5/2025;0.5;A\n"));
  RunCommand(first, [](ImportDialog& dialog) {
    dialog.UnitBox->setCurrentIndex(dialog.UnitBox->findData(static_cast<int>(ThicknessUnit::Inch)));
    dialog.DateOrderBox->setCurrentIndex(dialog.DateOrderBox->findData(static_cast<int>(DateOrder::MonthDayYear)));
    dialog.accept();
  });
  EXPECT_TRUE(TIniFile(settings).Text().contains(QStringLiteral("[Import]")));
  const QString second = Write(QStringLiteral("second.csv"), QByteArray("date; thickness ;LOC\n4/6/2025;0.6;B\n"));
  RunCommand(second, [](ImportDialog& dialog) {
    EXPECT_EQ(dialog.UnitBox->currentData().toInt(), static_cast<int>(ThicknessUnit::Inch));
    EXPECT_EQ(dialog.DateOrderBox->currentData().toInt(), static_cast<int>(DateOrder::MonthDayYear));
    ASSERT_TRUE(dialog.Readable());
    EXPECT_NEAR(dialog.Reading().rows[0].row.measurement.H, 0.015, 1e-12);  // 0.6 in = 15 mm
    dialog.accept();
  });
  // Removed again so that later tests start with nothing remembered.
  QFile::remove(settings);
}

}  // namespace
}  // namespace velk::testing
