#include "output/ReportTemplate.h"

#include <array>

namespace velk {

namespace {

constexpr double kTableLeft = 56;
constexpr double kTableRight = 740;
constexpr double kTextMargin = 4;  // a text box keeps this distance from its column's borders
constexpr std::array<double, kReportColumnCount + 1> kColumnBorders = {56, 216, 280, 360, 528, 660, 740};
// The table with the point labels after the thickness: the date-time, material and velocity columns
// give up some of their room.
constexpr std::array<double, kLabelledReportColumns.size() + 1> kLabelledColumnBorders = {56,  196, 244, 312,
                                                                                          402, 540, 650, 740};

const QString kSerif = QStringLiteral("Times New Roman");
const QString kSans = QStringLiteral("Arial");

// The captions of the date-time, the number and the thickness are set in the serif of the rows, the others in
// a sans-serif.
const QString& CaptionFamily(MeasurementColumnId id) {
  switch (id) {
    case MeasurementColumnId::DateTime:
    case MeasurementColumnId::Number:
    case MeasurementColumnId::H:
      return kSerif;
    default:
      return kSans;
  }
}

// The report column whose cell texts a column's text boxes show: its place in kReportColumns, or
// kReportLabelColumn for the point labels.
int ReportColumnOf(MeasurementColumnId id) {
  return id == MeasurementColumnId::PointLabel ? kReportLabelColumn : PositionIn(kReportColumns, id);
}

// A table's columns: what they show and their borders, one more than the columns.
template <size_t N>
struct TableColumns {
  const std::array<MeasurementColumnId, N>& columns;
  const std::array<double, N + 1>& borders;

  QRectF Box(size_t index, double top, double height) const {
    const double left = borders[index] + kTextMargin;
    const double right = borders[index + 1] - kTextMargin;
    return QRectF(left, top, right - left, height);
  }
  void AddBorders(ReportBand& band, double top, double bottom) const {
    for (double x : borders) band.lines.push_back({x, top, x, bottom, 1, false});
  }
};

template <size_t N>
ReportBand MakeHeader(const TableColumns<N>& table) {
  ReportBand band{QStringLiteral("MasterHeader"), 64, {}, {}};
  band.texts.push_back({QRectF(56, 16, 156, 20), QStringLiteral("VELK-R7"), -1, {kSerif, 14, true}});
  band.lines.push_back({kTableLeft, 40, kTableRight, 40, 2, false});
  band.lines.push_back({kTableLeft, 64, kTableRight, 64, 2, false});
  table.AddBorders(band, 40, 64);
  for (size_t i = 0; i < N; ++i) {
    const MeasurementColumnId id = table.columns[i];
    band.texts.push_back({table.Box(i, 44, 16), ColumnOf(id).PrintTitle(), -1, {CaptionFamily(id), 10, false}});
  }
  return band;
}

template <size_t N>
ReportBand MakeData(const TableColumns<N>& table) {
  ReportBand band{QStringLiteral("MasterData"), 20, {}, {}};
  for (size_t i = 0; i < N; ++i)
    band.texts.push_back({table.Box(i, 0, 20), QString(), ReportColumnOf(table.columns[i]), {kSerif, 10, false}});
  table.AddBorders(band, 0, 20);
  band.lines.push_back({kTableLeft, 20, kTableRight, 20, 1, false});
  return band;
}

ReportBand MakeFooter() {
  ReportBand band{QStringLiteral("PageFooter"), 40, {}, {}};
  band.lines.push_back({kTableLeft, 0, kTableRight, 0, 1, true});
  band.texts.push_back({QRectF(60, 4, 216, 20), QStringLiteral("[DATE]  [TIME]"), -1, {kSerif, 10, false}});
  band.texts.push_back(
      {QRectF(329, 4, 180, 20), QStringLiteral("Страница [PAGE#]"), -1, {kSerif, 10, false}, Qt::AlignCenter, 0});
  return band;
}

}  // namespace

int ReportColumnField(int column) {
  return ColumnOf(kReportColumns.at(static_cast<size_t>(column))).field;
}

const ReportTemplate& MainReport() {
  static const TableColumns<kReportColumns.size()> table{kReportColumns, kColumnBorders};
  static const ReportTemplate report{758, 1071, MakeHeader(table), MakeData(table), MakeFooter()};
  return report;
}

const ReportTemplate& LabelledReportTemplate() {
  static const TableColumns<kLabelledReportColumns.size()> table{kLabelledReportColumns, kLabelledColumnBorders};
  static const ReportTemplate report{758, 1071, MakeHeader(table), MakeData(table), MakeFooter()};
  return report;
}

}  // namespace velk
