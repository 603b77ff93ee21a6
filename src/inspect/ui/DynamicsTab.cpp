#include "inspect/ui/DynamicsTab.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "inspect/CorrosionTable.h"

namespace velk {

namespace {

const QColor kRed = QColor::fromRgb(kBelowMinimumFill);
const QColor kYellow = QColor::fromRgb(kBelowNominalFill);
const QColor kMinimumColor(200, 0, 0);

// The axis takes local date-times in milliseconds; a project's date-time is a local calendar time.
qint64 AxisMs(TDateTime value) {
  const double days = std::floor(value);
  const qint64 ms = std::llround((value - days) * 86400000.0);
  const QDateTime at(DateOfDayCount(static_cast<qint64>(days)), QTime(0, 0));
  return at.toMSecsSinceEpoch() + ms;
}

void SetUpTable(QTableView* view) {
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->setWordWrap(false);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setHighlightSections(false);
}

// Columns wide enough for their captions and typical texts, measured once: measuring every row of
// a large comparison would cost more than the comparison itself.
void SizeColumns(QTableView* view, const QStringList& samples) {
  const QFontMetrics metrics(view->font());
  const QFontMetrics header(view->horizontalHeader()->font());
  for (int column = 0; column < view->model()->columnCount(); ++column) {
    const QString caption = view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    int width = header.horizontalAdvance(caption) + 16;
    if (column < samples.size()) width = std::max(width, metrics.horizontalAdvance(samples[column]) + 12);
    view->setColumnWidth(column, width);
  }
}

}  // namespace

// --- Points --------------------------------------------------------------------------------------

CorrosionPointsModel::CorrosionPointsModel(QObject* parent)
    : QAbstractTableModel(parent), sep_(RegionalSeparators::System()) {}

void CorrosionPointsModel::SetPoints(const std::vector<CorrosionPoint>* points) {
  beginResetModel();
  points_ = points;
  sep_ = RegionalSeparators::System();
  endResetModel();
}

void CorrosionPointsModel::SetLifeLimits(double redYears, double yellowYears) {
  red_ = redYears;
  yellow_ = yellowYears;
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kCorrosionColumnCount - 1));
}

int CorrosionPointsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !points_ ? 0 : static_cast<int>(points_->size());
}

int CorrosionPointsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kCorrosionColumnCount;
}

QVariant CorrosionPointsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !points_ || index.row() >= rowCount()) return {};
  const CorrosionPoint& point = (*points_)[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return CorrosionCell(point, index.column(), sep_);
    case Qt::TextAlignmentRole:
      return index.column() == ccPoint || index.column() == ccMaterial ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                                                                       : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      if (point.remainingLife && *point.remainingLife < red_) return kRed;
      if (point.remainingLife && *point.remainingLife < yellow_) return kYellow;
      return {};
    default:
      return {};
  }
}

QVariant CorrosionPointsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kCorrosionColumnCount) return {};
  static const QStringList titles = CorrosionTitles();
  if (role == Qt::DisplayRole) return titles[section];
  if (role == Qt::ToolTipRole) {
    switch (section) {
      case ccLongTermRate:
        return QStringLiteral("Долгосрочная скорость: (первое − текущее) / годы между ними");
      case ccShortTermRate:
        return QStringLiteral("Краткосрочная скорость: (предыдущее − текущее) / годы между ними");
      case ccRemainingLife:
        return QStringLiteral("(текущее − минимально допустимая) / большая из скоростей");
      case ccNextInspection:
        return QStringLiteral("Текущее + половина ресурса, но не больше наибольшего срока");
      default:
        return {};
    }
  }
  return {};
}

// --- Unmatched rows ------------------------------------------------------------------------------

UnmatchedRowsModel::UnmatchedRowsModel(QObject* parent)
    : QAbstractTableModel(parent), sep_(RegionalSeparators::System()), titles_(UnmatchedTitles()) {}

void UnmatchedRowsModel::SetRows(const std::vector<UnmatchedRow>* rows, const std::vector<Survey>* surveys) {
  beginResetModel();
  rows_ = rows;
  surveys_ = surveys;
  sep_ = RegionalSeparators::System();
  endResetModel();
}

int UnmatchedRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

int UnmatchedRowsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant UnmatchedRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !rows_ || !surveys_ || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole)
    return UnmatchedCells((*rows_)[static_cast<size_t>(index.row())], *surveys_, sep_).value(index.column());
  if (role == Qt::TextAlignmentRole && (index.column() == 1 || index.column() == 5))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant UnmatchedRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return titles_.value(section);
}

// --- Tab -----------------------------------------------------------------------------------------

DynamicsTab::DynamicsTab(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("DynamicsTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  SourcesLabel = new QLabel(this);
  SourcesLabel->setObjectName(QStringLiteral("SourcesLabel"));
  SourcesLabel->setWordWrap(true);
  SourcesLabel->setTextFormat(Qt::PlainText);  // file names
  layout->addWidget(SourcesLabel);

  pointsModel_ = new CorrosionPointsModel(this);
  PointsView = new QTableView(this);
  PointsView->setObjectName(QStringLiteral("CorrosionGrid"));
  PointsView->setModel(pointsModel_);
  SetUpTable(PointsView);

  chart_ = new QChart;
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setLocalizeNumbers(true);
  thicknessSeries_ = new QLineSeries(chart_);
  thicknessSeries_->setName(QStringLiteral("Толщина"));
  readingsSeries_ = new QScatterSeries(chart_);
  readingsSeries_->setMarkerSize(7);
  minimumSeries_ = new QLineSeries(chart_);
  minimumSeries_->setName(QStringLiteral("Минимум"));
  QPen minimumPen(kMinimumColor);
  minimumPen.setStyle(Qt::DashLine);
  minimumPen.setWidthF(1.5);
  minimumSeries_->setPen(minimumPen);
  chart_->addSeries(thicknessSeries_);
  chart_->addSeries(readingsSeries_);
  chart_->addSeries(minimumSeries_);
  timeAxis_ = new QDateTimeAxis(chart_);
  timeAxis_->setFormat(QStringLiteral("dd.MM.yyyy"));
  timeAxis_->setTickCount(3);
  thicknessAxis_ = new QValueAxis(chart_);
  thicknessAxis_->setTitleText(QStringLiteral("H, мм"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(thicknessAxis_, Qt::AlignLeft);
  for (QAbstractSeries* s : chart_->series()) {
    s->attachAxis(timeAxis_);
    s->attachAxis(thicknessAxis_);
  }
  chart_->legend()->setAlignment(Qt::AlignTop);
  chart_->legend()->markers(readingsSeries_).front()->setVisible(false);
  PointChartView = new QChartView(chart_, this);
  PointChartView->setObjectName(QStringLiteral("PointChartView"));
  PointChartView->setRenderHint(QPainter::Antialiasing);
  PointChartView->setMinimumWidth(260);

  unmatchedModel_ = new UnmatchedRowsModel(this);
  auto* unmatchedBox = new QWidget(this);
  auto* unmatchedLayout = new QVBoxLayout(unmatchedBox);
  unmatchedLayout->setContentsMargins(0, 0, 0, 0);
  UnmatchedLabel = new QLabel(unmatchedBox);
  UnmatchedLabel->setObjectName(QStringLiteral("UnmatchedLabel"));
  UnmatchedLabel->setTextFormat(Qt::PlainText);
  UnmatchedView = new QTableView(unmatchedBox);
  UnmatchedView->setObjectName(QStringLiteral("UnmatchedGrid"));
  UnmatchedView->setModel(unmatchedModel_);
  SetUpTable(UnmatchedView);
  unmatchedLayout->addWidget(UnmatchedLabel);
  unmatchedLayout->addWidget(UnmatchedView);

  auto* lower = new QSplitter(Qt::Horizontal, this);
  lower->setObjectName(QStringLiteral("DynamicsLowerSplitter"));
  lower->addWidget(PointChartView);
  lower->addWidget(unmatchedBox);
  // The chart as wide as the list beside it, whatever either would like.
  for (QWidget* half : {static_cast<QWidget*>(PointChartView), unmatchedBox}) {
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    policy.setHorizontalStretch(1);
    half->setSizePolicy(policy);
  }
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("DynamicsSplitter"));
  splitter->addWidget(PointsView);
  splitter->addWidget(lower);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);

  connect(PointsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { ShowPoint(current.isValid() ? current.row() : -1); });
  connect(PointsView, &QTableView::doubleClicked, this, &DynamicsTab::OnPointDoubleClicked);
  connect(UnmatchedView, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!index.isValid() || index.row() >= static_cast<int>(comparison_.unmatched.size())) return;
    const UnmatchedRow& row = comparison_.unmatched[static_cast<size_t>(index.row())];
    emit readingRequested(row.survey, row.row);
  });
  Clear();
}

void DynamicsTab::SetSettings(const CorrosionSettings& settings) {
  if (const QString message = CheckMaxInterval(settings.maxIntervalYears); !message.isEmpty())
    throw std::invalid_argument(message.toStdString());
  settings_ = settings;
}

void DynamicsTab::SetLifeLimits(double redYears, double yellowYears) {
  pointsModel_->SetLifeLimits(redYears, yellowYears);
}

void DynamicsTab::SetSurveys(std::vector<Survey> surveys) {
  CorrosionComparison comparison = CompareSurveys(surveys, settings_);
  ShowComparison(std::move(surveys), std::move(comparison));
}

void DynamicsTab::ShowComparison(std::vector<Survey> surveys, CorrosionComparison comparison) {
  surveys_ = std::move(surveys);
  comparison_ = std::move(comparison);
  Fill();
}

void DynamicsTab::Clear() {
  ShowComparison({}, {});
}

void DynamicsTab::Fill() {
  QStringList names;
  for (const Survey& survey : surveys_) names << survey.name;
  SourcesLabel->setText(surveys_.empty() ? QStringLiteral("Нет обследований для сравнения.")
                                         : QStringLiteral("Обследования: %1. Точек: %2.")
                                               .arg(names.join(QStringLiteral(", ")))
                                               .arg(comparison_.points.size()));
  pointsModel_->SetPoints(&comparison_.points);
  unmatchedModel_->SetRows(&comparison_.unmatched, &surveys_);
  UnmatchedLabel->setText(QStringLiteral("Строки без пары: %1").arg(comparison_.unmatched.size()));
  const RegionalSeparators sep = RegionalSeparators::System();
  QStringList samples = comparison_.points.empty() ? QStringList() : CorrosionCells(comparison_.points.front(), sep);
  if (!samples.isEmpty()) samples[ccMaterial] = QStringLiteral("Сталь 09Г2С");
  SizeColumns(PointsView, samples);
  SizeColumns(UnmatchedView, comparison_.unmatched.empty()
                                 ? QStringList()
                                 : UnmatchedCells(comparison_.unmatched.front(), surveys_, sep));
  if (!comparison_.points.empty())
    PointsView->setCurrentIndex(pointsModel_->index(0, 0));
  else
    ShowPoint(-1);
}

void DynamicsTab::ShowPoint(int index) {
  thicknessSeries_->clear();
  readingsSeries_->clear();
  minimumSeries_->clear();
  if (index < 0 || index >= static_cast<int>(comparison_.points.size())) {
    chart_->setTitle(QString());
    return;
  }
  const CorrosionPoint& point = comparison_.points[static_cast<size_t>(index)];
  chart_->setTitle(QStringLiteral("%1, %2").arg(PointText(point), point.material));
  QList<QPointF> line;
  double low = point.readings.front().millimetres, high = low;
  for (const PointReading& r : point.readings) {
    line.append(QPointF(static_cast<double>(AxisMs(r.DateTime)), r.millimetres));
    low = std::min(low, r.millimetres);
    high = std::max(high, r.millimetres);
  }
  thicknessSeries_->replace(line);
  readingsSeries_->replace(line);
  const qint64 from = AxisMs(point.First().DateTime);
  qint64 to = AxisMs(point.Current().DateTime);
  if (point.nextInspection) to = std::max(to, AxisMs(*point.nextInspection));
  if (to <= from) to = from + 86400000;
  if (point.minimum) {
    minimumSeries_->append(static_cast<double>(from), *point.minimum);
    minimumSeries_->append(static_cast<double>(to), *point.minimum);
    low = std::min(low, *point.minimum);
    high = std::max(high, *point.minimum);
  }
  minimumSeries_->setVisible(point.minimum.has_value());
  const double margin = std::max((high - low) * 0.15, 0.05);
  thicknessAxis_->setRange(low - margin, high + margin);
  const qint64 pad = (to - from) / 20;
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from - pad), QDateTime::fromMSecsSinceEpoch(to + pad));
}

void DynamicsTab::OnPointDoubleClicked(const QModelIndex& index) {
  if (!index.isValid() || index.row() >= static_cast<int>(comparison_.points.size())) return;
  const PointReading& current = comparison_.points[static_cast<size_t>(index.row())].Current();
  emit readingRequested(current.survey, current.row);
}

}  // namespace velk
