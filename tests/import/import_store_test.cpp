// Rows read from a file go into the project like a download: rows it holds already are skipped, comments and
// point labels come along, and the whole import is one step of undo.
#include <gtest/gtest.h>

#include <QTemporaryDir>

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
            QStringLiteral("Прочитано строк: 4\nДобавлено: 2\nПропущено (уже в проекте): 2\n"));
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

TEST_F(ImportStoreTest, StepsBeforeTheImportAreForgotten) {
  store.cdsVELK().First();
  store.cdsVELK().Delete();
  ASSERT_TRUE(undo.CanUndo());
  ImportReading reading = File();
  AddImportedRows(store, reading);
  undo.Undo();  // the import only
  EXPECT_EQ(store.MeasurementCount(), 0);
  EXPECT_FALSE(undo.CanUndo());
}

}  // namespace
