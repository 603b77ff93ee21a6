#include "output/ReportTemplate.h"

#include <array>

#include "project/MainDataModule.h"

namespace velk {

namespace {

constexpr double kTableLeft = 56;
constexpr double kTableRight = 740;
constexpr double kTextMargin = 4;  // a text box keeps this distance from its column's borders
constexpr std::array<double, kReportColumnCount + 1> kColumnBorders = {56, 216, 280, 360, 528, 660, 740};

const QString kSerif = QStringLiteral("Times New Roman");
const QString kSans = QStringLiteral("Arial");

struct ColumnCaption {
  const char* text;
  const QString& family;
};

QRectF ColumnBox(int column, double top, double height) {
  const double left = kColumnBorders[column] + kTextMargin;
  const double right = kColumnBorders[column + 1] - kTextMargin;
  return QRectF(left, top, right - left, height);
}

void AddColumnBorders(ReportBand& band, double top, double bottom) {
  for (double x : kColumnBorders) band.lines.push_back({x, top, x, bottom, 1, false});
}

ReportBand MakeHeader() {
  ReportBand band{QStringLiteral("MasterHeader"), 64, {}, {}};
  band.texts.push_back({QRectF(56, 16, 156, 20), QStringLiteral("VELK-R7"), -1, {kSerif, 14, true}});
  band.lines.push_back({kTableLeft, 40, kTableRight, 40, 2, false});
  band.lines.push_back({kTableLeft, 64, kTableRight, 64, 2, false});
  AddColumnBorders(band, 40, 64);
  const std::array<ColumnCaption, kReportColumnCount> captions = {{{"Дата, время", kSerif},
                                                                   {"№", kSerif},
                                                                   {"h, мм", kSerif},
                                                                   {"Материал", kSans},
                                                                   {"Скорость, м/с", kSans},
                                                                   {"ПЭП, МГц", kSans}}};
  for (int column = 0; column < kReportColumnCount; ++column) {
    band.texts.push_back({ColumnBox(column, 44, 16),
                          QString::fromUtf8(captions[column].text),
                          -1,
                          {captions[column].family, 10, false}});
  }
  return band;
}

ReportBand MakeData() {
  ReportBand band{QStringLiteral("MasterData"), 20, {}, {}};
  for (int column = 0; column < kReportColumnCount; ++column) {
    band.texts.push_back({ColumnBox(column, 0, 20), QString(), column, {kSerif, 10, false}});
  }
  AddColumnBorders(band, 0, 20);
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
  static constexpr std::array<int, kReportColumnCount> kFields = {
      cdsVELKDateTime, cdsVELKNumber, cdsVELKH, cdsVELKStuffName, cdsVELKStuffVelocity, cdsVELKPECType};
  return kFields.at(static_cast<size_t>(column));
}

const ReportTemplate& MainReport() {
  static const ReportTemplate report{758, 1071, MakeHeader(), MakeData(), MakeFooter()};
  return report;
}

}  // namespace velk
