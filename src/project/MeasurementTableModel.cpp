/*
 * Presents cdsVELK as a Qt table model. Rows follow the dataset through the DataSetObserver
 * callbacks, which keep rows_ and current_ as the views were last told them. The visible columns
 * are the entries of kGridColumns that Shows accepts, recounted on each call. limits_ is replaced
 * only in LimitsChanged, and pointShown_ changes only in PointLabelsChanged or the constructor, so
 * the column count moves inside the begin/end pair of a column insertion or removal.
 */
#include "project/MeasurementTableModel.h"

#include <cmath>
#include <exception>

#include "project/MainDataModule.h"
#include "project/ProjectRows.h"

namespace velk {

MeasurementTableModel::MeasurementTableModel(TMainDataModule& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store), limits_(store.Details().Limits()) {
  rows_ = store_.cdsVELK().RecordCount();
  // RecNo is 1-based, so subtracting one gives a 0-based position.
  current_ = store_.cdsVELK().RecNo() - 1;
  registration_ = store_.cdsVELK().AddObserver(this);
  limitsListener_ = store_.Details().AddLimitsListener([this] { LimitsChanged(); });
  labelsListener_ = store_.Details().AddPointLabelsListener([this] { PointLabelsChanged(); });
  // This is set before any view is attached, so no column insertion needs announcing; later
  // changes go through PointLabelsChanged.
  pointShown_ = PointColumnWanted();
}

MeasurementTableModel::~MeasurementTableModel() = default;

int MeasurementTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int MeasurementTableModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  // The count is the shown entries before the last, plus the last (PointLabel) if shown. With no
  // nominal and no labels that gives 6; with both it gives 8.
  return ShownBefore(kGridColumns.back()) + (Shows(kGridColumns.back()) ? 1 : 0);
}

bool MeasurementTableModel::Shows(MeasurementColumnId id) const {
  switch (id) {
    case MeasurementColumnId::Thinning:
      return limits_.HasAnyNominal();
    case MeasurementColumnId::PointLabel:
      return pointShown_;
    default:
      // Ids missing from kGridColumns (Comment, BelowMinimum) are never shown in the grid.
      return PositionIn(kGridColumns, id) >= 0;
  }
}

int MeasurementTableModel::ShownBefore(MeasurementColumnId id) const {
  int shown = 0;
  for (const MeasurementColumnId before : kGridColumns) {
    // Only what precedes `id` in kGridColumns is counted, whether or not `id` itself is shown, so
    // the result is where its column is or would be inserted.
    if (before == id) break;
    if (Shows(before)) ++shown;
  }
  return shown;
}

MeasurementColumnId MeasurementTableModel::columnId(int column) const {
  int shown = 0;
  for (const MeasurementColumnId id : kGridColumns) {
    if (!Shows(id)) continue;
    if (shown == column) return id;
    ++shown;
  }
  // A column past the shown ones falls back to the last grid id.
  return kGridColumns.back();
}

int MeasurementTableModel::columnOf(MeasurementColumnId id) const {
  return Shows(id) ? ShownBefore(id) : -1;
}

int MeasurementTableModel::pointColumn() const {
  return columnOf(MeasurementColumnId::PointLabel);
}

QVariant MeasurementTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() >= columnCount() || index.row() >= rows_) return {};
  // rows_ can still count a row the dataset no longer holds, so a cell has data only while its row
  // is below RecordCount.
  const bool stored = index.row() < store_.cdsVELK().RecordCount();
  const MeasurementColumnId id = columnId(index.column());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (!stored) return {};
      // The point label answers both the display and the edit role, so an editor opens with the
      // current label; other columns give no edit value.
      if (id == MeasurementColumnId::PointLabel) return store_.Details().PointLabel(index.row());
      if (role == Qt::EditRole) return {};
      if (id == MeasurementColumnId::Thinning) return thinningText(index.row());
      return store_.FieldText(index.row(), ColumnOf(id).field);
    case Qt::BackgroundRole:
      if (!stored) return {};
      // Only readings below their minimum or nominal get a background; any other class, or an
      // unset background, leaves the view's own.
      switch (classOf(index.row())) {
        case ThicknessClass::BelowMinimum:
          return belowMinimumBackground_;
        case ThicknessClass::BelowNominal:
          return belowNominalBackground_;
        default:
          return {};
      }
    case ThicknessClassRole:
      return stored ? static_cast<int>(classOf(index.row())) : QVariant();
    case Qt::ToolTipRole: {
      const QString comment = stored ? commentOf(index.row()) : QString();
      return comment.isEmpty() ? QVariant() : QVariant(comment);
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Alignment(id));
    case DisplayWidthRole:
      return DisplayWidth(id);
    default:
      return {};
  }
}

Qt::ItemFlags MeasurementTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // Only the point column is editable; while it is hidden, pointColumn() is -1 and matches no
  // column.
  if (index.isValid() && index.column() == pointColumn()) flags |= Qt::ItemIsEditable;
  return flags;
}

bool MeasurementTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != pointColumn()) return false;
  if (index.row() >= store_.cdsVELK().RecordCount()) return false;
  try {
    // No dataChanged is emitted here; the grid repaints the label when the point-labels listener
    // calls PointLabelsChanged.
    store_.Details().SetPointLabels({{index.row(), value.toString()}});
  } catch (const std::exception& e) {
    emit editRefused(QString::fromUtf8(e.what()));
    return false;
  }
  return true;
}

void MeasurementTableModel::setPointColumnRequested(bool requested) {
  pointRequested_ = requested;
  // This runs the same check as a change of labels, so the column appears or vanishes at once.
  PointLabelsChanged();
}

bool MeasurementTableModel::PointColumnWanted() const {
  return pointRequested_ || store_.Details().HasPointLabels();
}

void MeasurementTableModel::PointLabelsChanged() {
  const bool wanted = PointColumnWanted();
  if (wanted != pointShown_) {
    // The position is taken before pointShown_ flips, which happens between begin and end because
    // columnCount reads it. PointLabel is the last grid column, so `at` is the count without it,
    // e.g. 6 with no nominal.
    const int at = ShownBefore(MeasurementColumnId::PointLabel);
    if (wanted) {
      beginInsertColumns({}, at, at);
      pointShown_ = true;
      endInsertColumns();
    } else {
      beginRemoveColumns({}, at, at);
      pointShown_ = false;
      endRemoveColumns();
    }
    // A column just inserted or removed needs no dataChanged of its own.
    return;
  }
  // Visibility is unchanged, but the labels may have changed, so the whole column is refreshed.
  if (pointShown_ && rows_ > 0) emit dataChanged(index(0, pointColumn()), index(rows_ - 1, pointColumn()));
}

QVariant MeasurementTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    const bool stored = section >= 0 && section < rows_ && section < store_.cdsVELK().RecordCount();
    if (role == HasCommentRole) return stored && !commentOf(section).isEmpty();
    if (role == Qt::ToolTipRole) {
      const QString comment = stored ? commentOf(section) : QString();
      return comment.isEmpty() ? QVariant() : QVariant(comment);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (section >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return DisplayLabel(columnId(section));
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Alignment(columnId(section)));
    case DisplayWidthRole:
      return DisplayWidth(columnId(section));
    default:
      return {};
  }
}

int MeasurementTableModel::DisplayWidth(MeasurementColumnId id) {
  return ColumnOf(id).displayWidth;
}

QString MeasurementTableModel::DisplayLabel(MeasurementColumnId id) {
  return ColumnOf(id).Title();
}

Qt::Alignment MeasurementTableModel::Alignment(MeasurementColumnId id) {
  return ColumnOf(id).alignment | Qt::AlignVCenter;
}

void MeasurementTableModel::setLimitBackgrounds(const QVariant& belowMinimum, const QVariant& belowNominal) {
  belowMinimumBackground_ = belowMinimum;
  belowNominalBackground_ = belowNominal;
  // Only the background role is announced, for every cell, since no text changes.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1), {Qt::BackgroundRole});
}

ThicknessClass MeasurementTableModel::classOf(int row) const {
  // Without any minimum or nominal, no row is rated and the row is not read.
  if (!limits_.HasAnyMinimum() && !limits_.HasAnyNominal()) return ThicknessClass::Unrated;
  const TDataSet& ds = store_.cdsVELK();
  const TFieldValue h = ds.ValueAt(row, cdsVELKH);
  const double* metres = std::get_if<double>(&h);
  if (!metres) return ThicknessClass::Unrated;
  const TFieldValue accuracy = ds.ValueAt(row, cdsVELKAccuracy);
  const TFieldValue material = ds.ValueAt(row, cdsVELKStuffName);
  const int32_t* places = std::get_if<int32_t>(&accuracy);
  const QString* name = std::get_if<QString>(&material);
  // A null material counts as the empty name, and a null Accuracy as kMissingAccuracy.
  return limits_.Classify(name ? *name : QString(), places ? *places : kMissingAccuracy, *metres);
}

QString MeasurementTableModel::thinningText(int row) const {
  if (!limits_.HasAnyNominal() || row < 0 || row >= store_.cdsVELK().RecordCount()) return {};
  const TFieldValue h = store_.cdsVELK().ValueAt(row, cdsVELKH);
  const double* metres = std::get_if<double>(&h);
  if (!metres) return {};
  const TFieldValue material = store_.cdsVELK().ValueAt(row, cdsVELKStuffName);
  const QString* name = std::get_if<QString>(&material);
  const std::optional<double> percent = limits_.ThinningPercent(name ? *name : QString(), *metres);
  if (!percent || !std::isfinite(*percent)) return {};
  QString text = QString::number(*percent, 'f', 1);
  // A small negative value such as -0.04 formats as "-0.0" and is shown as "0.0".
  if (text == QLatin1String("-0.0")) text = QStringLiteral("0.0");
  // The system's decimal separator is always used here: with a comma, 12.5 shows as "12,5".
  return text.replace(QLatin1Char('.'), RegionalSeparators::System().decimal);
}

QString MeasurementTableModel::commentOf(int row) const {
  const TFieldValue comment = store_.cdsVELK().ValueAt(row, cdsVELKComment);
  const QString* text = std::get_if<QString>(&comment);
  return text ? *text : QString();
}

void MeasurementTableModel::LimitsChanged() {
  // hadColumn is judged by the old lookup and hasColumn by the new limits. The thinning position
  // does not depend on the column's own visibility, so one value (6, after the six stored columns)
  // serves both insertion and removal.
  const bool hadColumn = limits_.HasAnyNominal();
  const bool hasColumn = store_.Details().Limits().HasAnyNominal();
  const int thinning = ShownBefore(MeasurementColumnId::Thinning);
  // Removal begins while limits_ still shows the column and ends after limits_ is replaced, so
  // columnCount drops only inside the pair.
  if (hadColumn && !hasColumn) beginRemoveColumns({}, thinning, thinning);
  if (!hadColumn && hasColumn) {
    // The lookup decides the column count: it changes between begin and end.
    beginInsertColumns({}, thinning, thinning);
    limits_ = LimitsLookup(store_.Details().Limits());
    endInsertColumns();
  } else {
    limits_ = LimitsLookup(store_.Details().Limits());
    if (hadColumn && !hasColumn) endRemoveColumns();
  }
  // Every cell is refreshed, since classes and thinning texts can change even when the column
  // stays.
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

int MeasurementTableModel::currentRow() const {
  return current_;
}

void MeasurementTableModel::setCurrentRow(int position) {
  TDataSet& ds = store_.cdsVELK();
  if (!ds.Active() || position < 0 || position >= ds.RecordCount()) return;
  // MoveBy takes an offset from the current row: at RecNo 3 (row 2), position 5 moves by 3.
  // current_ is not set here; CurrentRowChanged sets it when the dataset reports the move.
  ds.MoveBy(position - (ds.RecNo() - 1));
}

void MeasurementTableModel::RowsReset() {
  beginResetModel();
  rows_ = store_.cdsVELK().RecordCount();
  endResetModel();
}

void MeasurementTableModel::RowInserted(int position) {
  beginInsertRows({}, position, position);
  // rows_ moves by one inside each begin/end pair, so rowCount matches what the views were told.
  ++rows_;
  endInsertRows();
}

void MeasurementTableModel::RowRemoved(int position) {
  beginRemoveRows({}, position, position);
  --rows_;
  endRemoveRows();
}

void MeasurementTableModel::RowChanged(int position) {
  emit dataChanged(index(position, 0), index(position, columnCount() - 1));
  // The vertical header is refreshed too, since its comment mark and tooltip come from the row.
  emit headerDataChanged(Qt::Vertical, position, position);
}

void MeasurementTableModel::CurrentRowChanged(int position) {
  current_ = position;
  emit currentRowChanged(position);
}

}  // namespace velk
