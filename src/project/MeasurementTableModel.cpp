#include "project/MeasurementTableModel.h"

#include <array>

#include "project/MainDataModule.h"

namespace velk {

namespace {

struct ColumnInfo {
  int field;
  const char* label;  // UTF-8
  int width;
  Qt::Alignment alignment;
};

const std::array<ColumnInfo, 6> kColumns{{
    {fDateTime, "Дата, время", 24, Qt::AlignLeft},
    {fNumber, "№", 8, Qt::AlignRight},
    {fH, "H, мм", 12, Qt::AlignRight},
    {fStuffName, "Материал", 20, Qt::AlignLeft},
    {fStuffVelocity, "Скорость, м/с", 16, Qt::AlignLeft},
    {fPECType, "ПЭП, МГц", 12, Qt::AlignLeft},
}};

bool ValidColumn(int column) {
  return column >= 0 && column < static_cast<int>(kColumns.size());
}

}  // namespace

MeasurementTableModel::MeasurementTableModel(TMainDataModule& store, QObject* parent)
    : QAbstractTableModel(parent), store_(store) {
  rows_ = store_.cdsVELK().RecordCount();
  current_ = store_.cdsVELK().RecNo() - 1;
  registration_ = store_.cdsVELK().AddObserver(this);
}

MeasurementTableModel::~MeasurementTableModel() = default;

int MeasurementTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int MeasurementTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(kColumns.size());
}

QVariant MeasurementTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !ValidColumn(index.column()) || index.row() >= rows_) return {};
  switch (role) {
    case Qt::DisplayRole:
      if (index.row() >= store_.cdsVELK().RecordCount()) return {};
      return store_.FieldText(index.row(), kColumns[index.column()].field);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Alignment(index.column()));
    case DisplayWidthRole:
      return DisplayWidth(index.column());
    default:
      return {};
  }
}

QVariant MeasurementTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) return QAbstractTableModel::headerData(section, orientation, role);
  if (!ValidColumn(section)) return {};
  switch (role) {
    case Qt::DisplayRole:
      return DisplayLabel(section);
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(Alignment(section));
    case DisplayWidthRole:
      return DisplayWidth(section);
    default:
      return {};
  }
}

int MeasurementTableModel::DisplayWidth(int column) {
  return ValidColumn(column) ? kColumns[column].width : 0;
}

QString MeasurementTableModel::DisplayLabel(int column) {
  return ValidColumn(column) ? QString::fromUtf8(kColumns[column].label) : QString();
}

Qt::Alignment MeasurementTableModel::Alignment(int column) {
  return (ValidColumn(column) ? kColumns[column].alignment : Qt::AlignLeft) | Qt::AlignVCenter;
}

int MeasurementTableModel::FieldOfColumn(int column) {
  return ValidColumn(column) ? kColumns[column].field : -1;
}

int MeasurementTableModel::currentRow() const {
  return current_;
}

void MeasurementTableModel::setCurrentRow(int position) {
  TDataSet& ds = store_.cdsVELK();
  if (!ds.Active() || position < 0 || position >= ds.RecordCount()) return;
  ds.MoveBy(position - (ds.RecNo() - 1));
}

void MeasurementTableModel::RowsReset() {
  beginResetModel();
  rows_ = store_.cdsVELK().RecordCount();
  endResetModel();
}

void MeasurementTableModel::RowInserted(int position) {
  beginInsertRows({}, position, position);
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
}

void MeasurementTableModel::CurrentRowChanged(int position) {
  current_ = position;
  emit currentRowChanged(position);
}

}  // namespace velk
