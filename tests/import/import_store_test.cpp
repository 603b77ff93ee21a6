// Rows read from a file go into the project like a download: rows it holds already are skipped, comments and
// point labels come along, and the whole import is one step of undo.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <set>

#include "common/ProjectSupport.h"
#include "import/ImportSupport.h"
#include "import/MeasurementImport.h"
#include "project/ProjectRows.h"
#include "project/ProjectUndo.h"

using namespace velk;
using velk::testing::At;
using velk::testing::Utf8;

namespace {

class ImportStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(velk::testing::CreateAndOpenProject(store, dir.filePath(QStringLiteral("p.cdsm"))));
    TMeasurement m;
    m.DateTime = At(2024, 2, 1, 10);
    m.Number = 1;
    m.H = 0.005;
    m.Accuracy = 1;
    ASSERT_TRUE(store.AddMeasurement(m));
    store.SaveProject();
  }

  ImportReading File() {
    return ReadImportBytes(Utf8(QStringLiteral("Дата;Время;№;Толщина, мм;Точка;Комментарий\n"
                                               "1.02.2024;10:00;1;5,0;;уже есть\n"
                                               "1.02.2024;10:05;2;4,9;Т-2;свищ\n"
                                               "1.02.2024;10:05;2;4,9;Т-2;тот же ещё раз\n"
                                               "1.02.2024;09:00;3;5,25;;\n")),
                           {});
  }

  QTemporaryDir dir;
  TMainDataModule store;
  ProjectUndo undo{store};
};

TEST_F(ImportStoreTest, RowsInTheProjectAreSkippedAndTheRestAddedWithLabelsAndComments) {
  ImportReading reading = File();
  const AddedRows added = AddImportedRows(store, reading);
  EXPECT_EQ(added.added, 2);
  EXPECT_EQ(added.skipped, 2);
  EXPECT_TRUE(store.IsModified());
  const ProjectRows rows = ReadProjectRows(store, RowComments::With);
  ASSERT_EQ(rows.size(), 3);
  // Grid order: 09:00 first.
  EXPECT_EQ(rows.Number.At(0), std::optional<int32_t>(3));
  EXPECT_EQ(store.FieldText(0, cdsVELKH, RegionalSeparators{}), QStringLiteral("   5,25"));
  EXPECT_EQ(rows.comments[1], QString());  // the project's own row keeps what it had
  EXPECT_EQ(rows.labels[2], QStringLiteral("Т-2"));
  EXPECT_EQ(rows.comments[2], QStringLiteral("свищ"));
  // The file knows no transducer and no velocity: the row shows none rather than a made-up one.
  EXPECT_EQ(store.FieldText(2, cdsVELKPECType, RegionalSeparators{}), QString());
  EXPECT_EQ(store.FieldText(2, cdsVELKStuffVelocity, RegionalSeparators{}), QString());
  EXPECT_EQ(ImportSummaryText(reading, added),
            QStringLiteral("Прочитано строк: 4\nДобавлено: 2\nПропущено (уже в проекте): 2\n"
                           "Единица толщины: мм; порядок дат: день.месяц.год; кодировка: UTF-8\n"
                           "Пропущенные строки: 2\n"
                           "Строка 2: уже в проекте (та же дата, время и номер 1)\n"
                           "Строка 4: повторяет строку 3 файла (та же дата, время и номер)\n"));
}

// Two files of one day without numbers (a shell grid and its nozzles), and a second pass over another column:
// every reading goes in, numbered apart from every row of the project and of the files.
TEST_F(ImportStoreTest, RowsWithoutNumbersAreNumberedApartAndNeverMetAsDuplicates) {
  ImportReading grid = ReadImportBytes(Utf8(QStringLiteral("Date: 1.02.2024\n;A;B\n1;5,5;5,6\n2;5,5;5,7\n")), {});
  ImportReading nozzles =
      ReadImportBytes(Utf8(QStringLiteral("Дата;Noz.;Толщина, мм\n1.02.2024;N1;5,5\n1.02.2024;N2;5,5\n"
                                          "1.02.2024;N3;5,5\n")),
                      {});
  ImportReading angles =
      ReadImportBytes(Utf8(QStringLiteral("Date;CML;45°;90°\n1.02.2024;1;5,5;5,5\n1.02.2024;2;5,5;5,5\n")), {});
  EXPECT_EQ(AddImportedRows(store, grid).added, 4);
  EXPECT_EQ(AddImportedRows(store, nozzles).added, 3);
  const AddedRows third = AddImportedRows(store, angles);
  EXPECT_EQ(third.added, 4);
  EXPECT_EQ(third.skipped, 0);
  EXPECT_TRUE(angles.skipped.empty());
  const ProjectRows rows = ReadProjectRows(store);
  ASSERT_EQ(rows.size(), 12);
  std::set<int32_t> numbers;
  for (size_t i = 0; i < 12; ++i) numbers.insert(rows.Number.ValueOr(i, 0));
  EXPECT_EQ(numbers.size(), 12u);
  EXPECT_EQ(*numbers.begin(), 1);  // the project's own row keeps its number; the others come after it
}

TEST_F(ImportStoreTest, AFileWithoutNumbersImportedAgainIsSkippedLineByLine) {
  const QByteArray file =
      Utf8(QStringLiteral("Date;CML;Thickness\n1.02.2024;1;5,5\n1.02.2024;2;5,5\n"
                          "1.02.2024;2;5,5\n"));
  ImportReading first = ReadImportBytes(file, {});
  EXPECT_EQ(AddImportedRows(store, first).added, 3);  // a reading taken twice is two readings
  ImportReading again = ReadImportBytes(file, {});
  const AddedRows added = AddImportedRows(store, again);
  EXPECT_EQ(added.added, 0);
  EXPECT_EQ(added.skipped, 3);
  ASSERT_EQ(again.skipped.size(), 3u);
  EXPECT_EQ(again.skipped[0].line, 2);
  EXPECT_EQ(again.skipped[2].line, 4);
  EXPECT_TRUE(ImportSummaryText(again, added)
                  .contains(QStringLiteral("Строка 3: уже в проекте (та же дата, точка и "
                                           "толщина)\n")));
  // Another thickness at the same point on the same day is a reading of its own.
  ImportReading other = ReadImportBytes(Utf8(QStringLiteral("Date;CML;Thickness\n1.02.2024;1;5,4\n")), {});
  EXPECT_EQ(AddImportedRows(store, other).added, 1);
}

TEST_F(ImportStoreTest, TheImportIsOneStepOfUndo) {
  ImportReading reading = File();
  AddImportedRows(store, reading);
  ASSERT_TRUE(undo.CanUndo());
  EXPECT_EQ(undo.Stack().undoText(), ImportEditText());
  undo.Undo();
  EXPECT_EQ(store.MeasurementCount(), 1);
  EXPECT_FALSE(store.Details().HasPointLabels());
  EXPECT_FALSE(undo.CanUndo());
  undo.Redo();
  const ProjectRows rows = ReadProjectRows(store, RowComments::With);
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows.labels[2], QStringLiteral("Т-2"));
  EXPECT_EQ(rows.comments[2], QStringLiteral("свищ"));
}

TEST_F(ImportStoreTest, StepsBeforeTheImportAreKeptBehindIt) {
  store.cdsVELK().First();
  store.cdsVELK().Delete();
  ASSERT_TRUE(undo.CanUndo());
  ImportReading reading = File();
  AddImportedRows(store, reading);
  undo.Undo();  // the import only
  EXPECT_EQ(store.MeasurementCount(), 0);
  ASSERT_TRUE(undo.CanUndo()) << "the delete before the import is still a step";
  undo.Undo();
  EXPECT_EQ(store.MeasurementCount(), 1);
}

}  // namespace
