// velk-r7-cli import, run as a separate program: the export read back gives the same rows, a file with bad
// lines changes nothing unless the good ones are asked for, and a dry run writes nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include "cli/cli_device_support.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CliResult;

namespace {

// Unlike CliDeviceFixture, no VELK_R7_SIMULATOR is set. The working folder is the temporary
// folder, so the relative file names in the tests resolve there.
class CliImportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  CliResult Run(const QStringList& args) const {
    return velk::testing::RunCli(args, velk::testing::CliEnvironment(dir.path()), dir.path());
  }
  // Returns an empty array when the file cannot be opened. The tests compare project bytes before
  // and after a run to show nothing was written.
  QByteArray Bytes(const QString& name) const {
    QFile file(Path(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void Write(const QString& name, const QByteArray& bytes) const {
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // A project of rows that cover what a line of the export carries: each transducer name, accuracies from 0 to
  // one out of range, a material with a quote and a semicolon, a negative number.
  void MakeProject(const QString& name) const {
    // The project is built directly through the store, not through the program under test, so
    // export has known rows to work from.
    TMainDataModule store;
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, Path(name)));
    const QString materials[] = {QStringLiteral("Сталь 20"), QStringLiteral("Ст\"; 3"), QString()};
    for (int i = 0; i < 12; ++i) {
      TMeasurement m;
      // The day cycles over 5, 6 and 7, and the hour rises with i. For example, i = 4 gives 6
      // November at 12:07:09.
      m.DateTime = At(2023, 11, 5 + i % 3, 8 + i, 7, 9);
      // Rows 3, 7 and 11 get numbers -3, -7 and -11. The others get i + 1.
      m.Number = i % 4 == 3 ? -i : i + 1;
      // The type cycles from -1 to 4 over six rows, so twelve rows cover each value twice.
      m.PECType = i % 6 - 1;
      // Row 5 gets 25. The rest cycle through 0 to 3.
      m.Accuracy = i == 5 ? 25 : i % 4;
      // The third material is an empty string, so every third row has no material.
      m.StuffName = materials[i % 3];
      m.StuffVelocity = 5920 - i;
      m.H = 0.0123456 + i * 0.00101;
      ASSERT_TRUE(store.AddMeasurement(m));
    }
    // Saved and closed before the program opens the same file.
    store.SaveProject();
    store.CloseProject();
  }

  QTemporaryDir dir;
};

TEST_F(CliImportTest, ExportReadBackListsEveryRowAsBefore) {
  MakeProject(QStringLiteral("a.cdsm"));
  // Round trip: export a, import into a fresh b, then compare their listings.
  ASSERT_EQ(Run({QStringLiteral("export"), QStringLiteral("a.cdsm"), QStringLiteral("a.csv")}).exitCode, 0);
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("b.cdsm")}).exitCode, 0);
  const CliResult imported = Run({QStringLiteral("import"), QStringLiteral("b.cdsm"), QStringLiteral("a.csv")});
  ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  // The last line reports the unit, date order and encoding the import settled on for the exported
  // file.
  EXPECT_EQ(imported.out,
            QStringLiteral("Прочитано строк: 12\nДобавлено: 12\nПропущено (уже в проекте): 0\n"
                           "Единица толщины: мм; порядок дат: день.месяц.год; кодировка: Windows-1251\n"));
  const CliResult before = Run({QStringLiteral("list"), QStringLiteral("a.cdsm")});
  const CliResult after = Run({QStringLiteral("list"), QStringLiteral("b.cdsm")});
  ASSERT_EQ(before.exitCode, 0);
  EXPECT_EQ(after.out, before.out);

  // A second import finds every row in the project already.
  const CliResult again = Run({QStringLiteral("import"), QStringLiteral("b.cdsm"), QStringLiteral("a.csv")});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_TRUE(
      again.out.startsWith(QStringLiteral("Прочитано строк: 12\nДобавлено: 0\nПропущено (уже в проекте): 12\n")))
      << again.out.toStdString();
  // and names every line it skips
  EXPECT_EQ(again.out.count(QStringLiteral(": уже в проекте (та же дата, время и номер")), 12)
      << again.out.toStdString();
}

TEST_F(CliImportTest, BadLinesChangeNothingUnlessTheGoodOnesAreAskedFor) {
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("p.cdsm")}).exitCode, 0);
  // The bytes of a freshly created project, compared after each run below.
  const QByteArray empty = Bytes(QStringLiteral("p.cdsm"));
  Write(QStringLiteral("in.csv"), QStringLiteral("Дата;Время;Толщина, мм\n"
                                                 "1.02.2024;10:00;5,1\n"
                                                 "30.02.2024;10:01;5,2\n"
                                                 "1.02.2024;10:02;-1\n")
                                      .toUtf8());
  const QStringList import = {QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("in.csv")};

  // Without --skip-bad, any bad line refuses the whole file: exit code 1 and the project bytes
  // unchanged.
  const CliResult refused = Run(import);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.out.contains(QStringLiteral("Строка 3: нет такой даты: «30.02.2024»\n")))
      << refused.out.toStdString();
  EXPECT_TRUE(refused.out.contains(QStringLiteral("Строка 4: толщина"))) << refused.out.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("ничего не добавлено"))) << refused.err.toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);

  // The dry run counts 1 of 3 rows as added, yet leaves the file untouched.
  const CliResult dry = Run(import + QStringList{QStringLiteral("--skip-bad"), QStringLiteral("--dry-run")});
  EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
  EXPECT_TRUE(dry.out.contains(QStringLiteral("\nПрочитано строк: 3\nДобавлено: 1\n"))) << dry.out.toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);

  const CliResult good = Run(import + QStringList{QStringLiteral("--skip-bad")});
  EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
  EXPECT_TRUE(good.out.contains(QStringLiteral("Строк с ошибками: 2\n"))) << good.out.toStdString();
  const CliResult list = Run({QStringLiteral("list"), QStringLiteral("p.cdsm")});
  // One newline for the header and one for the single row.
  EXPECT_EQ(list.out.count(QLatin1Char('\n')), 2) << list.out.toStdString();  // the header and the row
}

TEST_F(CliImportTest, FileThatCannotBeImportedLeavesTheProjectAlone) {
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("p.cdsm")}).exitCode, 0);
  const QByteArray empty = Bytes(QStringLiteral("p.cdsm"));
  // The literal is split so that the letters after \x7F are not read into the escape. The length
  // of 10 is passed because the data holds zero bytes, which would end a C string early.
  Write(QStringLiteral("bin.csv"), QByteArray("\x7F"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10));
  const CliResult binary = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("bin.csv")});
  EXPECT_EQ(binary.exitCode, 1);
  EXPECT_TRUE(binary.err.contains(QStringLiteral("не текстовый"))) << binary.err.toStdString();
  // With a column mapping given, the same file gives exit code 2 rather than 1, and the project is
  // still unchanged.
  const CliResult mapping = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("bin.csv"),
                                 QStringLiteral("--columns"), QStringLiteral("date,depth")});
  EXPECT_EQ(mapping.exitCode, 2);
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);
}

// --dry-run shows what would be stored before anything is: the settings of the whole file, its columns, the first
// rows in mm, the counts and every refused or implausible line; the options settle what the file leaves open.
TEST_F(CliImportTest, ADryRunShowsTheFileAsItWouldBeStored) {
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("p.cdsm")}).exitCode, 0);
  const QByteArray empty = Bytes(QStringLiteral("p.cdsm"));
  // A title line and a date line come before the header. The last row, 803, is far larger than the
  // others.
  Write(QStringLiteral("us.csv"), QByteArray("ACME\nInspection Date: 11/4/2025\nCML,Thickness\n"
                                             "1,0.797\n2,0.803\n3,0.801\n4,803\n"));
  // The unit and date order come from options, not from the file. --skip-bad lets the good rows
  // through.
  const QStringList dry = {QStringLiteral("import"),       QStringLiteral("p.cdsm"), QStringLiteral("us.csv"),
                           QStringLiteral("--dry-run"),    QStringLiteral("--unit"), QStringLiteral("in"),
                           QStringLiteral("--date-order"), QStringLiteral("mdy"),    QStringLiteral("--skip-bad")};
  const CliResult shown = Run(dry);
  ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
  for (const char* part :
       {"Кодировка: UTF-8\n", "Единица толщины: дюймы (задана пользователем)\n",
        "Порядок дат: месяц/день/год (задан пользователем)\n", "Дата строк без даты: 4.11.2025 (из строки 2 файла)\n",
        "Столбцы: 1 «CML» → Точка; 2 «Thickness» → Толщина, мм\n", "Прочитано строк: 4\nДобавлено: 3\n",
        "Проверка (--dry-run): проект не изменён\n"}) {
    EXPECT_TRUE(shown.out.contains(QString::fromUtf8(part))) << part << "\n" << shown.out.toStdString();
  }
  EXPECT_TRUE(shown.out.contains(QStringLiteral("  5; 4.11.2025 0:00:00; 2; 2; 20"))) << shown.out.toStdString();
  EXPECT_TRUE(shown.out.contains(QStringLiteral("Строка 7: толщина больше 10 000 мм"))) << shown.out.toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);

  // Without a date anywhere the file asks for --date.
  Write(QStringLiteral("nodate.csv"), QByteArray("CML,Thickness\n1,5.5\n"));
  // There is no date in the file and no --date, so the import fails and the error names the
  // option.
  const CliResult undated = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("nodate.csv")});
  EXPECT_EQ(undated.exitCode, 1);
  EXPECT_TRUE(undated.err.contains(QStringLiteral("--date"))) << undated.err.toStdString();
  const CliResult dated = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("nodate.csv"),
                               QStringLiteral("--date"), QStringLiteral("2025-11-04")});
  EXPECT_EQ(dated.exitCode, 0) << dated.err.toStdString();
  EXPECT_TRUE(Run({QStringLiteral("list"), QStringLiteral("p.cdsm")}).out.contains(QStringLiteral("2025")));
  // "cm" is not an accepted unit, so this is a usage error, exit code 2.
  const CliResult badUnit = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("nodate.csv"),
                                 QStringLiteral("--unit"), QStringLiteral("cm")});
  EXPECT_EQ(badUnit.exitCode, 2);
  const CliResult help = Run({QStringLiteral("import"), QStringLiteral("--help")});
  EXPECT_TRUE(help.out.contains(QStringLiteral("tml-1"))) << help.out.toStdString();
  EXPECT_TRUE(help.out.contains(QStringLiteral(";A;B;C"))) << help.out.toStdString();
}

}  // namespace
