// The grid's item model over the measurements.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "QtPrinters.h"
#include "common/CaseNames.h"
#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"

using namespace velk;
using velk::testing::At;
using velk::testing::CreateAndOpenProject;

namespace {

// Builds a row at a given date-time and number; H 0.01234 m with Accuracy 2 shows as 12.34 mm, the
// value the limit tests compare against.
TMeasurement Measurement(double when, int32_t number) {
  TMeasurement m;
  m.DateTime = when;
  m.Number = number;
  m.Accuracy = 2;
  m.H = 0.01234;
  m.StuffName = QStringLiteral("Сталь");
  m.StuffVelocity = 5920;
  return m;
}

// Each test opens a fresh project in a temporary directory and logs every model signal as a short
// token such as "ins0;" or "cur1;", so tests can check the exact order of notifications.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("p.cdsm"));
    ASSERT_TRUE(CreateAndOpenProject(store, path));
    // The model is built on the open store and follows its changes from then on.
    model = std::make_unique<MeasurementTableModel>(store);
    QObject::connect(model.get(), &QAbstractItemModel::rowsInserted,
                     [this](const QModelIndex&, int first, int) { log += "ins" + std::to_string(first) + ";"; });
    QObject::connect(model.get(), &QAbstractItemModel::rowsRemoved,
                     [this](const QModelIndex&, int first, int) { log += "rem" + std::to_string(first) + ";"; });
    QObject::connect(model.get(), &QAbstractItemModel::modelReset, [this] { log += "reset;"; });
    // Only the first changed row of each emission is logged.
    QObject::connect(model.get(), &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex&) {
      log += "chg" + std::to_string(a.row()) + ";";
    });
    QObject::connect(model.get(), &MeasurementTableModel::currentRowChanged,
                     [this](int row) { log += "cur" + std::to_string(row) + ";"; });
  }
  QTemporaryDir dir;
  TMainDataModule store;
  std::unique_ptr<MeasurementTableModel> model;
  std::string log;
};

}  // namespace

// Without limits or labels the grid shows exactly the six stored-field columns, each with a fixed
// width and a horizontal alignment combined with vertical centring.
TEST_F(ModelTest, HeadersWidthsAndAlignment) {
  const char* labels[] = {"Дата, время", "№", "H, мм", "Материал", "Скорость, м/с", "ПЭП, МГц"};
  const int widths[] = {24, 8, 12, 20, 16, 12};
  const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight,
                                      Qt::AlignLeft, Qt::AlignLeft,  Qt::AlignLeft};
  ASSERT_EQ(model->columnCount(), 6);
  for (int c = 0; c < 6; ++c) {
    EXPECT_EQ(model->headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(labels[c]));
    EXPECT_EQ(model->headerData(c, Qt::Horizontal, MeasurementTableModel::DisplayWidthRole).toInt(), widths[c]);
    // DisplayWidth and Alignment are static and take ids, so they also answer for columns the
    // model is not currently showing.
    EXPECT_EQ(MeasurementTableModel::DisplayWidth(model->columnId(c)), widths[c]);
    EXPECT_EQ(MeasurementTableModel::Alignment(model->columnId(c)), horizontal[c] | Qt::AlignVCenter);
  }
  // The optional columns have widths even while they are absent from the model.
  EXPECT_EQ(MeasurementTableModel::DisplayWidth(MeasurementColumnId::PointLabel), 12);
  EXPECT_EQ(MeasurementTableModel::DisplayWidth(MeasurementColumnId::Thinning), 12);
}

// The view's columns are found by what they show, whichever of the optional ones are shown: the thinning with a
// nominal, the point labels with a label.
struct ShownColumnsCase {
  const char* label;
  bool nominal;
  bool labels;
  std::vector<MeasurementColumnId> columns;
};

void PrintTo(const ShownColumnsCase& c, std::ostream* os) {
  *os << c.label;
}

// Reuses ModelTest's project and model, with a parameter that says which optional columns should
// appear.
class ShownColumns : public ModelTest, public ::testing::WithParamInterface<ShownColumnsCase> {};

TEST_P(ShownColumns, AreFoundByTheirIds) {
  const ShownColumnsCase& c = GetParam();
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 1)));
  // A single label on row 0 is enough to bring in the point column.
  if (c.labels) store.Details().SetPointLabels({{0, QStringLiteral("A1")}});
  if (c.nominal) {
    ThicknessLimits limits;
    // A nominal of 20 mm with no minimum is what adds the thinning column.
    limits.project.nominal = 20.0;
    store.Details().SetLimits(limits);
  }
  // The optional columns come after the six stored ones, thinning before point label, as each case
  // lists them.
  ASSERT_EQ(model->columnCount(), static_cast<int>(c.columns.size()));
  for (int column = 0; column < model->columnCount(); ++column) {
    const MeasurementColumnId id = c.columns[static_cast<size_t>(column)];
    EXPECT_EQ(model->columnId(column), id) << column;
    EXPECT_EQ(model->columnOf(id), column) << column;
    // Header text and width come from the shared column description, so the model uses the same
    // titles as the other views.
    EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(), ColumnOf(id).Title()) << column;
    EXPECT_EQ(model->headerData(column, Qt::Horizontal, MeasurementTableModel::DisplayWidthRole).toInt(),
              ColumnOf(id).displayWidth)
        << column;
  }
  // columnOf gives -1 for a column not shown; the comment column never appears in this grid, and
  // pointColumn equals columnOf(PointLabel), including the -1 case.
  EXPECT_EQ(model->columnOf(MeasurementColumnId::Thinning) >= 0, c.nominal);
  EXPECT_EQ(model->pointColumn(), model->columnOf(MeasurementColumnId::PointLabel));
  EXPECT_EQ(model->columnOf(MeasurementColumnId::Comment), -1);
}

using Id = MeasurementColumnId;
INSTANTIATE_TEST_SUITE_P(Cases, ShownColumns,
                         ::testing::Values(ShownColumnsCase{"stored fields only",
                                                            false,
                                                            false,
                                                            {Id::DateTime, Id::Number, Id::H, Id::StuffName,
                                                             Id::StuffVelocity, Id::PECType}},
                                           ShownColumnsCase{"with the thinning",
                                                            true,
                                                            false,
                                                            {Id::DateTime, Id::Number, Id::H, Id::StuffName,
                                                             Id::StuffVelocity, Id::PECType, Id::Thinning}},
                                           ShownColumnsCase{"with the point labels",
                                                            false,
                                                            true,
                                                            {Id::DateTime, Id::Number, Id::H, Id::StuffName,
                                                             Id::StuffVelocity, Id::PECType, Id::PointLabel}},
                                           ShownColumnsCase{
                                               "with both",
                                               true,
                                               true,
                                               {Id::DateTime, Id::Number, Id::H, Id::StuffName, Id::StuffVelocity,
                                                Id::PECType, Id::Thinning, Id::PointLabel}}),
                         velk::testing::NameFromLabel<&ShownColumnsCase::label>());

TEST_F(ModelTest, CellsShowTheDisplayTexts) {
  // The fraction 8/24 of a day sets the time to 8 hours; the system separators are read back so
  // the expectations hold under any locale.
  ASSERT_TRUE(store.AddMeasurement(Measurement(41275 + 8 / 24.0, 17)));
  ASSERT_EQ(model->rowCount(), 1);
  const RegionalSeparators sep = RegionalSeparators::System();
  EXPECT_EQ(model->data(model->index(0, 0)).toString(),
            QStringLiteral("1.01.2013      8") + sep.time + QStringLiteral("00") + sep.time + QStringLiteral("00"));
  EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("17"));
  // 12.34 mm is padded to the thickness width and uses the system decimal mark.
  EXPECT_EQ(model->data(model->index(0, 2)).toString(), QStringLiteral("  12") + sep.decimal + QStringLiteral("34"));
  EXPECT_EQ(model->data(model->index(0, 3)).toString(), QStringLiteral("Сталь"));
  EXPECT_EQ(model->data(model->index(0, 4)).toString(), QStringLiteral("5920"));
  // The expected text is given as UTF-8 bytes and converted before the comparison.
  EXPECT_EQ(model->data(model->index(0, 5)).toString(), QString::fromUtf8("\xD0\xA1 5"));
  // Numbers are right-aligned and vertically centred, matching Alignment for that column.
  EXPECT_EQ(model->data(model->index(0, 1), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
}

TEST_F(ModelTest, FollowsRowChangesAndTheCursor) {
  // Both rows share a date-time, and the log shows each new row inserted at row 0 and made current
  // there.
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 2)));
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 1)));
  EXPECT_EQ(log, "ins0;cur0;ins0;cur0;");
  log.clear();
  // Setting the model's row moves the dataset cursor; RecNo counts from one, so row 1 is record 2.
  model->setCurrentRow(1);
  EXPECT_EQ(store.cdsVELK().RecNo(), 2);
  EXPECT_EQ(model->currentRow(), 1);
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("x"));
  store.cdsVELK().Post();
  store.cdsVELK().Delete();
  // The log holds, in order, the cursor move, the comment edit on row 1, the deletion of row 1,
  // and the cursor falling back to row 0.
  EXPECT_EQ(log, "cur1;chg1;rem1;cur0;");
  EXPECT_EQ(model->rowCount(), 1);
}

// Between BeginBulkUpdate and EndBulkUpdate the model emits nothing and keeps its old row count;
// the end sends one reset and then the current row, which is 99 after Last.
TEST_F(ModelTest, BulkUpdateIsSilentThenOneReset) {
  store.BeginBulkUpdate();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(store.AddMeasurement(Measurement(41000, i)));
  store.cdsVELK().Last();
  EXPECT_EQ(log, "");
  EXPECT_EQ(model->rowCount(), 0);  // the views have not been told yet
  store.EndBulkUpdate();
  EXPECT_EQ(log, "reset;cur99;");
  EXPECT_EQ(model->rowCount(), 100);
}

TEST_F(ModelTest, ClosingTheProjectEmptiesTheModel) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 1)));
  // Discarding the project empties the model, so data for a former cell returns an invalid
  // QVariant.
  store.DiscardProject();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_FALSE(model->data(model->index(0, 0)).isValid());
}

TEST_F(ModelTest, RowsAreColouredAgainstTheLimitsAndFollowChanges) {
  // Three rows, each 12.34 mm thick.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(store.AddMeasurement(Measurement(41000 + i, i)));  // 12,34 each
  const QVariant red(QStringLiteral("red")), yellow(QStringLiteral("yellow"));
  // The model returns these variants as BackgroundRole for rows outside the limits; while no
  // limits are set it returns none, so the view keeps its own background.
  model->setLimitBackgrounds(red, yellow);
  const auto background = [&](int row) { return model->data(model->index(row, 3), Qt::BackgroundRole); };
  EXPECT_FALSE(background(0).isValid());  // no limits: the view's own background

  log.clear();
  ThicknessLimits limits;
  // The first member is the nominal and the second the minimum; 12.34 mm at a 12.34 mm minimum is
  // not below it, so the row gets no colour.
  limits.project = {std::nullopt, 12.34};
  store.Details().SetLimits(limits);
  // Setting limits emits dataChanged, so views repaint without a reset.
  EXPECT_NE(log.find("chg0;"), std::string::npos);  // the view repaints at once
  EXPECT_FALSE(background(0).isValid());            // at the minimum, and no nominal
  // A minimum of 12.35 mm puts every 12.34 mm row below it, so the row is red and classed
  // BelowMinimum.
  limits.project = {13.0, 12.35};
  store.Details().SetLimits(limits);
  EXPECT_EQ(background(1), red);
  EXPECT_EQ(model->data(model->index(1, 0), MeasurementTableModel::ThicknessClassRole).toInt(),
            static_cast<int>(ThicknessClass::BelowMinimum));

  // An edit of the thickness follows at once.
  store.cdsVELK().First();
  store.cdsVELK().Edit();
  // 12.6 mm is above the 12.35 mm minimum but under the 13 mm nominal, which gives yellow; 13.1 mm
  // then reaches the nominal and clears the colour.
  store.cdsVELK().SetValue(cdsVELKH, 0.0126);
  store.cdsVELK().Post();
  EXPECT_EQ(background(0), yellow);
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKH, 0.0131);
  store.cdsVELK().Post();
  EXPECT_FALSE(background(0).isValid());
  // A new row too.
  TMeasurement thin = Measurement(42000, 1);
  // A 1 mm row added later is classed at once as below the minimum.
  thin.H = 0.001;
  ASSERT_TRUE(store.AddMeasurement(thin));
  EXPECT_EQ(background(3), red);
}

TEST_F(ModelTest, ThinningColumnComesAndGoesWithTheNominal) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 1)));  // 12,34
  // Counts only insertions and removals at column 6, the position just after the stored columns.
  int inserted = 0, removed = 0;
  QObject::connect(model.get(), &QAbstractItemModel::columnsInserted,
                   [&](const QModelIndex&, int first, int) { inserted += first == 6; });
  QObject::connect(model.get(), &QAbstractItemModel::columnsRemoved,
                   [&](const QModelIndex&, int first, int) { removed += first == 6; });
  ThicknessLimits limits;
  // A project minimum on its own adds no thinning column; only a nominal does.
  limits.project.minimum = 10.0;
  store.Details().SetLimits(limits);
  EXPECT_EQ(model->columnCount(), 6);
  // A nominal set for the row's material is enough: the column appears at 6 and is announced once.
  limits.materials = {{QStringLiteral("Сталь"), {20.0, std::nullopt}}};
  store.Details().SetLimits(limits);
  ASSERT_EQ(model->columnCount(), 7);
  EXPECT_EQ(inserted, 1);
  EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Утонение, %"));
  const QChar decimal = RegionalSeparators::System().decimal;
  // Thinning is (nominal − thickness) / nominal, so (20 − 12.34) / 20 gives 38.3 %, shown with one
  // decimal and the system mark.
  EXPECT_EQ(model->data(model->index(0, 6)).toString(), QStringLiteral("38") + decimal + QStringLiteral("3"));
  EXPECT_EQ(model->data(model->index(0, 6), Qt::TextAlignmentRole).value<Qt::Alignment>(),
            Qt::AlignRight | Qt::AlignVCenter);
  // Empty limits drop the nominal, so the column is removed once and index 6 no longer holds data.
  store.Details().SetLimits({});
  EXPECT_EQ(model->columnCount(), 6);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(model->data(model->index(0, 6)).isValid());
}

// The column "Точка" comes with the first label or when asked for, follows the thinning column, and
// sets labels; a label the store refuses is told and not set.
TEST_F(ModelTest, PointColumnShowsAndSetsLabels) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 1)));
  ASSERT_TRUE(store.AddMeasurement(Measurement(41001, 2)));
  EXPECT_EQ(model->columnCount(), 6);
  EXPECT_EQ(model->pointColumn(), -1);
  // Labelling row 1 adds the point column at 6, and the label shows on that row.
  store.Details().SetPointLabels({{1, QStringLiteral("У-12")}});
  ASSERT_EQ(model->pointColumn(), 6);
  EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Точка"));
  EXPECT_EQ(model->data(model->index(1, 6)).toString(), QStringLiteral("У-12"));
  // Only the point column is editable; stored-field cells are not.
  EXPECT_TRUE(model->flags(model->index(0, 6)) & Qt::ItemIsEditable);
  EXPECT_FALSE(model->flags(model->index(0, 2)) & Qt::ItemIsEditable);

  // A nominal puts the thinning before it.
  ThicknessLimits limits;
  // The thinning column is inserted at 6 and pushes the point column to 7, with the label still on
  // its row.
  limits.project.nominal = 20.0;
  store.Details().SetLimits(limits);
  ASSERT_EQ(model->columnCount(), 8);
  EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(), QStringLiteral("Утонение, %"));
  ASSERT_EQ(model->pointColumn(), 7);
  EXPECT_EQ(model->data(model->index(1, 7)).toString(), QStringLiteral("У-12"));

  QString refused;
  QObject::connect(model.get(), &MeasurementTableModel::editRefused, [&](const QString& m) { refused = m; });
  // setData trims the label before storing it, so " T5 " becomes "T5".
  EXPECT_TRUE(model->setData(model->index(0, 7), QStringLiteral(" T5 ")));
  EXPECT_EQ(store.Details().PointLabel(0), QStringLiteral("T5"));
  // A 33-character label fails the check: setData returns false, editRefused carries a message,
  // and the stored label stays as it was.
  EXPECT_FALSE(model->setData(model->index(0, 7), QString(33, QLatin1Char('x'))));
  EXPECT_FALSE(refused.isEmpty());
  EXPECT_EQ(store.Details().PointLabel(0), QStringLiteral("T5"));
  // A stored-field cell cannot be set through the model.
  EXPECT_FALSE(model->setData(model->index(0, 2), QStringLiteral("1")));

  // Without labels the column stays only while it is asked for.
  model->setPointColumnRequested(true);
  store.Details().SetPointLabels({{0, QString()}, {1, QString()}});
  EXPECT_EQ(model->pointColumn(), 7);
  model->setPointColumnRequested(false);
  EXPECT_EQ(model->pointColumn(), -1);
  EXPECT_EQ(model->columnCount(), 7);
}

TEST_F(ModelTest, CommentsMarkTheRowHeaderAndAreTheTooltip) {
  ASSERT_TRUE(store.AddMeasurement(Measurement(41000, 1)));
  ASSERT_TRUE(store.AddMeasurement(Measurement(41001, 2)));
  int headerChanges = 0;
  // Counts only vertical header changes that start at row 1, the row the comment goes on.
  QObject::connect(model.get(), &QAbstractItemModel::headerDataChanged,
                   [&](Qt::Orientation o, int first, int) { headerChanges += o == Qt::Vertical && first == 1; });
  // Last puts the cursor on row 1 before the edit.
  store.cdsVELK().Last();
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, QStringLiteral("коррозия у сварного шва"));
  store.cdsVELK().Post();
  EXPECT_EQ(headerChanges, 1);
  EXPECT_FALSE(model->headerData(0, Qt::Vertical, MeasurementTableModel::HasCommentRole).toBool());
  EXPECT_TRUE(model->headerData(1, Qt::Vertical, MeasurementTableModel::HasCommentRole).toBool());
  // The comment is the tooltip for the row's cells and for its header; a row without a comment has
  // no tooltip.
  EXPECT_EQ(model->data(model->index(1, 2), Qt::ToolTipRole).toString(), QStringLiteral("коррозия у сварного шва"));
  EXPECT_EQ(model->headerData(1, Qt::Vertical, Qt::ToolTipRole).toString(), QStringLiteral("коррозия у сварного шва"));
  EXPECT_FALSE(model->data(model->index(0, 2), Qt::ToolTipRole).isValid());
}
