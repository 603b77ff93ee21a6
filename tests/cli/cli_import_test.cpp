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

class CliImportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }
  CliResult Run(const QStringList& args) const {
    return velk::testing::RunCli(args, velk::testing::CliEnvironment(dir.path()), dir.path());
  }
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
    TMainDataModule store;
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, Path(name)));
    const QString materials[] = {QStringLiteral("Сталь 20"), QStringLiteral("Ст\"; 3"), QString()};
    for (int i = 0; i < 12; ++i) {
      TMeasurement m;
      m.DateTime = At(2023, 11, 5 + i % 3, 8 + i, 7, 9);
      m.Number = i % 4 == 3 ? -i : i + 1;
      m.PECType = i % 6 - 1;
      m.Accuracy = i == 5 ? 25 : i % 4;
      m.StuffName = materials[i % 3];
      m.StuffVelocity = 5920 - i;
      m.H = 0.0123456 + i * 0.00101;
      ASSERT_TRUE(store.AddMeasurement(m));
    }
    store.SaveProject();
    store.CloseProject();
  }

  QTemporaryDir dir;
};

TEST_F(CliImportTest, ExportReadBackListsEveryRowAsBefore) {
  MakeProject(QStringLiteral("a.cdsm"));
  ASSERT_EQ(Run({QStringLiteral("export"), QStringLiteral("a.cdsm"), QStringLiteral("a.csv")}).exitCode, 0);
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("b.cdsm")}).exitCode, 0);
  const CliResult imported = Run({QStringLiteral("import"), QStringLiteral("b.cdsm"), QStringLiteral("a.csv")});
  ASSERT_EQ(imported.exitCode, 0) << imported.err.toStdString();
  EXPECT_EQ(imported.out, QStringLiteral("Прочитано строк: 12\nДобавлено: 12\nПропущено (уже в проекте): 0\n"));
  const CliResult before = Run({QStringLiteral("list"), QStringLiteral("a.cdsm")});
  const CliResult after = Run({QStringLiteral("list"), QStringLiteral("b.cdsm")});
  ASSERT_EQ(before.exitCode, 0);
  EXPECT_EQ(after.out, before.out);

  // A second import finds every row in the project already.
  const CliResult again = Run({QStringLiteral("import"), QStringLiteral("b.cdsm"), QStringLiteral("a.csv")});
  EXPECT_EQ(again.exitCode, 0);
  EXPECT_EQ(again.out, QStringLiteral("Прочитано строк: 12\nДобавлено: 0\nПропущено (уже в проекте): 12\n"));
}

TEST_F(CliImportTest, BadLinesChangeNothingUnlessTheGoodOnesAreAskedFor) {
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("p.cdsm")}).exitCode, 0);
  const QByteArray empty = Bytes(QStringLiteral("p.cdsm"));
  Write(QStringLiteral("in.csv"), QStringLiteral("Дата;Время;Толщина, мм\n"
                                                 "1.02.2024;10:00;5,1\n"
                                                 "30.02.2024;10:01;5,2\n"
                                                 "1.02.2024;10:02;-1\n")
                                      .toUtf8());
  const QStringList import = {QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("in.csv")};

  const CliResult refused = Run(import);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.out.contains(QStringLiteral("Строка 3: нет такой даты: «30.02.2024»\n")))
      << refused.out.toStdString();
  EXPECT_TRUE(refused.out.contains(QStringLiteral("Строка 4: толщина"))) << refused.out.toStdString();
  EXPECT_TRUE(refused.err.contains(QStringLiteral("ничего не добавлено"))) << refused.err.toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);

  const CliResult dry = Run(import + QStringList{QStringLiteral("--skip-bad"), QStringLiteral("--dry-run")});
  EXPECT_EQ(dry.exitCode, 0) << dry.err.toStdString();
  EXPECT_TRUE(dry.out.startsWith(QStringLiteral("Прочитано строк: 3\nДобавлено: 1\n"))) << dry.out.toStdString();
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);

  const CliResult good = Run(import + QStringList{QStringLiteral("--skip-bad")});
  EXPECT_EQ(good.exitCode, 0) << good.err.toStdString();
  EXPECT_TRUE(good.out.contains(QStringLiteral("Строк с ошибками: 2\n"))) << good.out.toStdString();
  const CliResult list = Run({QStringLiteral("list"), QStringLiteral("p.cdsm")});
  EXPECT_EQ(list.out.count(QLatin1Char('\n')), 2) << list.out.toStdString();  // the header and the row
}

TEST_F(CliImportTest, FileThatCannotBeImportedLeavesTheProjectAlone) {
  ASSERT_EQ(Run({QStringLiteral("new"), QStringLiteral("p.cdsm")}).exitCode, 0);
  const QByteArray empty = Bytes(QStringLiteral("p.cdsm"));
  Write(QStringLiteral("bin.csv"), QByteArray("\x7F"
                                              "ELF\x02\x01\x01\0\0\0",
                                              10));
  const CliResult binary = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("bin.csv")});
  EXPECT_EQ(binary.exitCode, 1);
  EXPECT_TRUE(binary.err.contains(QStringLiteral("не текстовый"))) << binary.err.toStdString();
  const CliResult mapping = Run({QStringLiteral("import"), QStringLiteral("p.cdsm"), QStringLiteral("bin.csv"),
                                 QStringLiteral("--columns"), QStringLiteral("date,depth")});
  EXPECT_EQ(mapping.exitCode, 2);
  EXPECT_EQ(Bytes(QStringLiteral("p.cdsm")), empty);
}

}  // namespace
