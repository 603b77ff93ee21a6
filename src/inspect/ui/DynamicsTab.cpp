/*
 * Shows a comparison of surveys: two table models read vectors the tab keeps, a delegate paints
 * their selection, and the tab builds the layout and the point chart. SetSurveys runs
 * CompareSurveys, then ShowComparison moves the surveys and the comparison into members, and Fill
 * points the models at those members. Fill then sizes the columns and selects the first row, and
 * currentRowChanged redraws the chart through ShowPoint. Later resizes of the table or the chart
 * come through eventFilter, which fits the columns again or redraws the shown point.
 */
#include "inspect/ui/DynamicsTab.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

#include "inspect/CorrosionTable.h"
#include "inspect/PointChart.h"

namespace velk {

namespace {

// BackgroundRole returns these two fills, and LifeMarkDelegate only changes how a selected cell is
// painted when such a fill is present.
const QColor kRed = QColor::fromRgb(kBelowMinimumFill);
const QColor kYellow = QColor::fromRgb(kBelowNominalFill);
const QColor kMinimumColor(200, 0, 0);

const QColor kProjectionColor(90, 90, 90);

// The window's own column captions: Russian words in full, broken into lines so that every column fits the
// window at its first size. The report, the workbook and velk-r7-cli keep the short ones.
QString WindowTitle(int column) {
  // These captions hold line breaks, so SizeColumns and FitPointColumns measure each line on its
  // own. Any other column falls back to CorrosionTitles().value(column), which gives an empty
  // caption for a column past the list's end.
  switch (column) {
    case ccPreviousDate:
      return QStringLiteral("Предыд.");
    case ccLossSincePrevious:
      return QStringLiteral("Потеря\nс пред.,\nмм");
    case ccLossSinceFirst:
      return QStringLiteral("Потеря\nс перв.,\nмм");
    case ccLongTermRate:
      return QStringLiteral("Скорость,\nмм/год\n(долгоср.)");
    case ccShortTermRate:
      return QStringLiteral("Скорость,\nмм/год\n(краткоср.)");
    case ccRemainingLife:
      return QStringLiteral("Ресурс,\nлет");
    case ccNextInspection:
      return QStringLiteral("След.\nконтроль");
    case ccNote:
      return QStringLiteral("Прим.");
    default:
      return CorrosionTitles().value(column);
  }
}

// A selected row keeps the red or yellow of its life: the selection is drawn as a frame around the row
// instead of a fill that would hide the colour.
class LifeMarkDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Only a selected cell that carries a life fill is painted differently. It is painted
  // unselected, so its fill shows, and then a 2 px highlight frame is drawn over it. Every cell
  // gets top and bottom lines, column 0 adds the left edge and the last column adds the right
  // edge, so the frame encloses the whole row.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QVariant mark = index.data(Qt::BackgroundRole);
    if (!(option.state & QStyle::State_Selected) || !mark.isValid()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionViewItem plain(option);
    // Clearing the selected state makes the base delegate paint the BackgroundRole fill instead of
    // the highlight.
    plain.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, plain, index);
    // Saving and restoring the painter keeps the frame pen from reaching the cells painted after
    // this one.
    painter->save();
    QPen pen(option.palette.color(QPalette::Active, QPalette::Highlight));
    pen.setWidth(2);
    painter->setPen(pen);
    // The rectangle is moved 1 px in at the top and bottom so the 2 px lines stay inside the cell.
    // The left line gets 1 px more for the same reason.
    const QRect r = option.rect.adjusted(0, 1, 0, -1);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (index.column() == 0) painter->drawLine(r.topLeft() + QPoint(1, 0), r.bottomLeft() + QPoint(1, 0));
    if (index.column() == index.model()->columnCount() - 1) painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
  }
};

// Both tables are read-only and select whole rows, one at a time. The row height follows the font
// at this moment; FitPointColumns sets it again after it changes the font.
void SetUpTable(QTableView* view) {
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->verticalHeader()->hide();
  view->setWordWrap(false);
  view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
  view->horizontalHeader()->setHighlightSections(false);
}

// Columns wide enough for their captions (the longest line of each) and typical texts, measured once:
// measuring every row of a large comparison would cost more than the comparison itself. Returns the
// columns' width in all.
int SizeColumns(QTableView* view, const QStringList& samples, int padding = 12) {
  // For example, the caption "Ресурс,\nлет" is measured by its wider line, plus the padding. A
  // sample text replaces that width when it is wider, again plus padding. Columns without a sample
  // get the caption width only, and samples past the last column are ignored.
  const QFontMetrics metrics(view->font());
  const QFontMetrics header(view->horizontalHeader()->font());
  int total = 0;
  for (int column = 0; column < view->model()->columnCount(); ++column) {
    const QString caption = view->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    int width = 0;
    for (const QString& line : caption.split(QLatin1Char('\n')))
      width = std::max(width, header.horizontalAdvance(line));
    width += padding;
    if (column < samples.size()) width = std::max(width, metrics.horizontalAdvance(samples[column]) + padding);
    view->setColumnWidth(column, width);
    total += width;
  }
  return total;
}

// The smallest font the points' table goes down to so that all its columns fit beside each other.
constexpr double kSmallestTableFont = 7.0;

}  // namespace

// --- Points --------------------------------------------------------------------------------------

CorrosionPointsModel::CorrosionPointsModel(QObject* parent)
    : QAbstractTableModel(parent), sep_(RegionalSeparators::System()) {}

// The vector is not owned and must outlive the model or be replaced. The separators are read from
// the system again on each call, so changed regional settings show from the next fill.
void CorrosionPointsModel::SetPoints(const std::vector<CorrosionPoint>* points) {
  beginResetModel();
  points_ = points;
  sep_ = RegionalSeparators::System();
  endResetModel();
}

void CorrosionPointsModel::SetLifeLimits(double redYears, double yellowYears) {
  red_ = redYears;
  yellow_ = yellowYears;
  // Only dataChanged is emitted over every cell, so backgrounds recolour without a reset. On an
  // empty model nothing is emitted, because index(-1, ...) would be invalid.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, kCorrosionColumnCount - 1));
}

int CorrosionPointsModel::rowCount(const QModelIndex& parent) const {
  // The model is flat: a valid parent has no rows, and with no vector there are no rows either.
  return parent.isValid() || !points_ ? 0 : static_cast<int>(points_->size());
}

int CorrosionPointsModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kCorrosionColumnCount;
}

QVariant CorrosionPointsModel::data(const QModelIndex& index, int role) const {
  // The row check keeps an index from a view that is out of step with points_ from reading past
  // the vector.
  if (!index.isValid() || !points_ || index.row() >= rowCount()) return {};
  const CorrosionPoint& point = (*points_)[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return CorrosionCell(point, index.column(), sep_);
    case Qt::TextAlignmentRole:
      // Point, material and note texts are left-aligned; every other column is right-aligned.
      return index.column() == ccPoint || index.column() == ccMaterial || index.column() == ccNote
                 ? QVariant(Qt::AlignLeft | Qt::AlignVCenter)
                 : QVariant(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::ToolTipRole:
      // The note's column may be narrower than its text in a narrow window.
      return index.column() == ccNote && point.note != PointNote::None ? QVariant(PointNoteText(point.note))
                                                                       : QVariant();
    case Qt::BackgroundRole:
      // Red is tested first, so a life under both limits is red. With red 2 and yellow 5, a life
      // of 1.5 is red, 3 is yellow, and 6 or no life at all gets no fill. The test is strict, so a
      // life of exactly 2 is yellow.
      if (point.remainingLife && *point.remainingLife < red_) return kRed;
      if (point.remainingLife && *point.remainingLife < yellow_) return kYellow;
      return {};
    default:
      return {};
  }
}

QVariant CorrosionPointsModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal sections are answered; the vertical header is hidden by SetUpTable.
  if (orientation != Qt::Horizontal || section < 0 || section >= kCorrosionColumnCount) return {};
  if (role == Qt::DisplayRole) return WindowTitle(section);
  if (role == Qt::ToolTipRole) {
    switch (section) {
      case ccLongTermRate:
        return QStringLiteral("Долгосрочная скорость: (первое − текущее) / годы между ними");
      case ccShortTermRate:
        return QStringLiteral("Краткосрочная скорость: (предыдущее − текущее) / годы между ними");
      case ccRemainingLife:
        return QStringLiteral(
            "(текущее − минимально допустимая) / большая из скоростей, но не меньше наименьшей принятой скорости; "
            "отрицательная скорость считается нулём");
      case ccNextInspection:
        return QStringLiteral("Текущее + половина ресурса, но не больше наибольшего срока");
      case ccNote:
        return QStringLiteral(
            "«в пределах погрешности»: потери меньше удвоенной погрешности прибора; «даты измерений совпадают»: "
            "скорость по последнему измерению не определить");
      default:
        return {};
    }
  }
  return {};
}

// --- Unmatched rows ------------------------------------------------------------------------------

UnmatchedRowsModel::UnmatchedRowsModel(QObject* parent)
    : QAbstractTableModel(parent), sep_(RegionalSeparators::System()), titles_(UnmatchedTitles()) {}

// data shows nothing until both pointers are set. Neither vector is owned.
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
  // UnmatchedCells builds the texts of the whole row for every cell shown; value() gives an empty
  // text for a column past the list.
  if (role == Qt::DisplayRole)
    return UnmatchedCells((*rows_)[static_cast<size_t>(index.row())], *surveys_, sep_).value(index.column());
  // Columns 1 and 5 are right-aligned; the others keep the view's default alignment.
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
  // Builds from the top down: the sources label, the points table, the chart, and the unmatched
  // list beside the chart, all inside two splitters. It ends with Clear so that every label and
  // the chart start in their empty state.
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
  PointsView->setItemDelegate(new LifeMarkDelegate(PointsView));

  // The chart has no parent here; the QChartView made below takes it over. The series and axes are
  // children of the chart.
  chart_ = new QChart;
  chart_->setMargins(QMargins(2, 2, 2, 2));
  chart_->setLocalizeNumbers(true);
  thicknessSeries_ = new QLineSeries(chart_);
  thicknessSeries_->setName(QStringLiteral("Толщина"));
  // The scatter series draws a mark at each reading on the same points as the line. It has no
  // name, and its legend marker is hidden below, so the legend names only the line.
  readingsSeries_ = new QScatterSeries(chart_);
  readingsSeries_->setMarkerSize(7);
  minimumSeries_ = new QLineSeries(chart_);
  minimumSeries_->setName(QStringLiteral("Минимум"));
  QPen minimumPen(kMinimumColor);
  minimumPen.setStyle(Qt::DashLine);
  minimumPen.setWidthF(1.5);
  minimumSeries_->setPen(minimumPen);
  projectionSeries_ = new QLineSeries(chart_);
  projectionSeries_->setName(QStringLiteral("Прогноз"));
  QPen projectionPen(kProjectionColor);
  projectionPen.setStyle(Qt::DotLine);
  projectionPen.setWidthF(1.5);
  projectionSeries_->setPen(projectionPen);
  chart_->addSeries(thicknessSeries_);
  chart_->addSeries(readingsSeries_);
  chart_->addSeries(minimumSeries_);
  chart_->addSeries(projectionSeries_);
  // Labels at the survey dates and at the end of the axis rather than at even steps of time.
  timeAxis_ = new QCategoryAxis(chart_);
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  thicknessAxis_ = new QValueAxis(chart_);
  thicknessAxis_->setTitleText(QStringLiteral("H, мм"));
  // Dynamic ticks anchored at 0 fall on multiples of the interval ShowPoint sets, counted from
  // zero.
  thicknessAxis_->setTickType(QValueAxis::TicksDynamic);
  thicknessAxis_->setTickAnchor(0);
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(thicknessAxis_, Qt::AlignLeft);
  // The loop comes after both addAxis calls, because a series can only be attached to an axis
  // already on the chart.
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
  // Resizes of the chart view and of the points table are handled in eventFilter.
  PointChartView->installEventFilter(this);
  PointsView->installEventFilter(this);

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
  lower->setSizes({1000, 1000});
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("DynamicsSplitter"));
  splitter->addWidget(PointsView);
  splitter->addWidget(lower);
  // Stretch factors 3 and 2 give the points table three fifths of any height added to the
  // splitter.
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  layout->addWidget(splitter, 1);

  // The current row drives the chart. An invalid current index clears it through ShowPoint(-1).
  connect(PointsView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { ShowPoint(current.isValid() ? current.row() : -1); });
  connect(PointsView, &QTableView::doubleClicked, this, &DynamicsTab::OnPointDoubleClicked);
  connect(UnmatchedView, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
    // The row is checked against the comparison before it is read; the signal carries the survey
    // index and the row stored with it.
    if (!index.isValid() || index.row() >= static_cast<int>(comparison_.unmatched.size())) return;
    const UnmatchedRow& row = comparison_.unmatched[static_cast<size_t>(index.row())];
    emit readingRequested(row.survey, row.row);
  });
  Clear();
}

// The settings are checked before they are stored, so on a failure std::invalid_argument carries
// the message and settings_ is left as it was. The new settings apply from the next SetSurveys;
// the comparison already shown is not computed again.
void DynamicsTab::SetSettings(const CorrosionSettings& settings) {
  if (const QString message = CheckCorrosionSettings(settings); !message.isEmpty())
    throw std::invalid_argument(message.toStdString());
  settings_ = settings;
}

void DynamicsTab::SetLifeLimits(double redYears, double yellowYears) {
  pointsModel_->SetLifeLimits(redYears, yellowYears);
}

void DynamicsTab::SetSurveys(std::vector<Survey> surveys) {
  // CompareSurveys runs before the surveys are moved, so if it throws, the tab keeps what it
  // showed.
  CorrosionComparison comparison = CompareSurveys(surveys, settings_);
  ShowComparison(std::move(surveys), std::move(comparison));
}

// The members are assigned in place, so the pointers the models hold stay aimed at them; Fill
// still resets the models so the views read the new contents.
void DynamicsTab::ShowComparison(std::vector<Survey> surveys, CorrosionComparison comparison) {
  surveys_ = std::move(surveys);
  comparison_ = std::move(comparison);
  Fill();
}

void DynamicsTab::Clear() {
  ShowComparison({}, {});
}

void DynamicsTab::SetSubject(const QString& object) {
  subject_ = object;
  ShowHeading();
}

// There are three headings: no surveys, compared files, or a named object, each listing the survey
// names joined by commas. With subject "Резервуар 1" and surveys A and B holding 40 points, it
// reads "Объект «Резервуар 1», обследования: A, B. Точек: 40."
void DynamicsTab::ShowHeading() {
  QStringList names;
  for (const Survey& survey : surveys_) names << survey.name;
  const QString list = names.join(QStringLiteral(", "));
  if (surveys_.empty())
    SourcesLabel->setText(QStringLiteral("Нет обследований для сравнения."));
  else if (subject_.isEmpty())
    SourcesLabel->setText(
        QStringLiteral("Сравниваются файлы: %1. Точек: %2.").arg(list).arg(comparison_.points.size()));
  else
    SourcesLabel->setText(
        QStringLiteral("Объект «%1», обследования: %2. Точек: %3.").arg(subject_, list).arg(comparison_.points.size()));
}

void DynamicsTab::Fill() {
  ShowHeading();
  pointsModel_->SetPoints(&comparison_.points);
  unmatchedModel_->SetRows(&comparison_.unmatched, &surveys_);
  UnmatchedLabel->setText(QStringLiteral("Строки без пары: %1").arg(comparison_.unmatched.size()));
  const RegionalSeparators sep = RegionalSeparators::System();
  // The longest text of each column among the first points: a table of thousands is not measured whole.
  pointSamples_.clear();
  const size_t measured = std::min<size_t>(comparison_.points.size(), 500);
  for (size_t i = 0; i < measured; ++i) {
    const QStringList cells = CorrosionCells(comparison_.points[i], sep);
    if (pointSamples_.isEmpty()) pointSamples_ = cells;
    for (int column = 0; column < cells.size() && column < pointSamples_.size(); ++column) {
      if (cells[column].size() > pointSamples_[column].size()) pointSamples_[column] = cells[column];
    }
  }
  FitPointColumns();
  // The unmatched list is sized from its first row only; an empty list is sized by its captions.
  SizeColumns(UnmatchedView, comparison_.unmatched.empty()
                                 ? QStringList()
                                 : UnmatchedCells(comparison_.unmatched.front(), surveys_, sep));
  // Selecting the first row redraws the chart through currentRowChanged. With no points there is
  // no row to select, so the chart is cleared directly.
  if (!comparison_.points.empty())
    PointsView->setCurrentIndex(pointsModel_->index(0, 0));
  else
    ShowPoint(-1);
}

// Every column in view: the captions are broken into lines, the columns are as narrow as their texts, and
// when that is not enough for a narrow window the table's font is made smaller, within reason.
void DynamicsTab::FitPointColumns() {
  // Each call starts again from the tab's own font, so a wider window brings back the full size.
  // SizeColumns runs in the loop test, so the columns always end up sized at the final font. From
  // 9 pt the font can go 8.5, 8, 7.5, 7 and no lower, because 6.5 is under kSmallestTableFont.
  QFont tableFont = this->font();
  PointsView->setFont(tableFont);
  const int room = PointsView->viewport()->width();
  while (SizeColumns(PointsView, pointSamples_, 8) > room && tableFont.pointSizeF() - 0.5 >= kSmallestTableFont) {
    tableFont.setPointSizeF(tableFont.pointSizeF() - 0.5);
    PointsView->setFont(tableFont);
  }
  // Still too wide at the smallest font: the note, last, gives up what is missing down to its caption's width
  // (its text is then cut short, whole in its hint).
  int total = 0;
  // The columns are summed again at the final font. For example, with a total of 1050, a room of
  // 1000 and a note 120 wide, the note drops to 70, or to its caption width plus 4 if that is
  // larger. The table may then still be wider than the room.
  for (int column = 0; column < kCorrosionColumnCount; ++column) total += PointsView->columnWidth(column);
  if (total > room) {
    const QFontMetrics header(PointsView->horizontalHeader()->font());
    const int captionWidth = header.horizontalAdvance(WindowTitle(ccNote)) + 4;
    PointsView->setColumnWidth(ccNote, std::max(captionWidth, PointsView->columnWidth(ccNote) - (total - room)));
  }
  // The row height follows the font that was kept.
  PointsView->verticalHeader()->setDefaultSectionSize(QFontMetrics(PointsView->font()).height() + 6);
}

// Every series and every date label is cleared first, so an index out of range leaves an empty
// chart with no title.
void DynamicsTab::ShowPoint(int index) {
  shownPoint_ = index;
  thicknessSeries_->clear();
  readingsSeries_->clear();
  minimumSeries_->clear();
  projectionSeries_->clear();
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  if (index < 0 || index >= static_cast<int>(comparison_.points.size())) {
    chart_->setTitle(QString());
    return;
  }
  const CorrosionPoint& point = comparison_.points[static_cast<size_t>(index)];
  // A date label takes its width of the plot's; the plot is about the view less the thickness axis. The last
  // label is centred on the axis end: the chart keeps room for its right half.
  const QFontMetrics labels(timeAxis_->labelsFont());
  // A date label's width is taken from a sample date plus two average characters. Half of it is
  // kept as the right margin, because the last label is centred on the axis end.
  const int labelWidth = labels.horizontalAdvance(QStringLiteral("00.00.0000")) + labels.averageCharWidth() * 2;
  chart_->setMargins(QMargins(2, 2, labelWidth / 2, 2));
  // The plot width is estimated as the view's width less that margin, one thickness label and
  // three label heights. It is at least 1, so the division in the call below cannot be by zero.
  const double plotWidth = std::max(1, PointChartView->width() - labelWidth / 2 -
                                           labels.horizontalAdvance(QStringLiteral("000,0")) - 3 * labels.height());
  // A short chart gets fewer thickness ticks, so that none of their labels is cut.
  const int ticks = std::clamp((PointChartView->height() - 7 * labels.height()) / (2 * labels.height()), 2, 5);
  // The layout is given the share of the plot's width that one date label takes.
  const PointChartLayout layout = LayOutPointChart(point, labelWidth / plotWidth, 30, ticks);
  chart_->setTitle(layout.minimumReached
                       ? QStringLiteral("%1, %2 — минимум %3")
                             .arg(PointText(point), point.material, TMainDataModule::DateText(*layout.minimumReached))
                       : QStringLiteral("%1, %2").arg(PointText(point), point.material));
  // The line and the scatter get the same points, so each reading has a mark on the line.
  QList<QPointF> line(layout.readings.begin(), layout.readings.end());
  thicknessSeries_->replace(line);
  readingsSeries_->replace(line);
  // The minimum is drawn as a flat line across the whole time range, and it is hidden when the
  // point has none.
  if (layout.minimum) {
    minimumSeries_->append(layout.from, *layout.minimum);
    minimumSeries_->append(layout.to, *layout.minimum);
  }
  minimumSeries_->setVisible(layout.minimum.has_value());
  projectionSeries_->replace(QList<QPointF>(layout.projection.begin(), layout.projection.end()));
  projectionSeries_->setVisible(!layout.projection.empty());
  // The projection's legend entry is shown only while there is a projection to draw.
  for (QLegendMarker* marker : chart_->legend()->markers(projectionSeries_))
    marker->setVisible(!layout.projection.empty());
  // The tick interval first: the axis lays out its ticks as soon as its range changes.
  thicknessAxis_->setTickInterval(layout.thickness.step);
  const double step = layout.thickness.step;
  // The label's decimal places follow the step. A step of 0.1 gives ceil(1 − 1e-9) = 1 place, and
  // 0.05 gives ceil(1.30) = 2. The small epsilon keeps an exact power of ten from rounding up one
  // place, steps of 1 or more get none, and the count stops at 6.
  const int places = step >= 1 ? 0 : std::min(6, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  thicknessAxis_->setLabelFormat(QStringLiteral("%.%1f").arg(places));
  thicknessAxis_->setRange(layout.thickness.min, layout.thickness.max);
  // The start value is set before the ticks, so the first category begins at the range's start.
  // Each tick's text is placed at its own day, since the labels sit on their values.
  timeAxis_->setStartValue(layout.from);
  for (const PointChartTick& tick : layout.ticks) timeAxis_->append(tick.text, tick.day);
  timeAxis_->setRange(layout.from, layout.to);
}

// Events are only watched, never consumed: they always go on to the base class.
bool DynamicsTab::eventFilter(QObject* watched, QEvent* event) {
  // The room for the date labels depends on the chart's width.
  if (watched == PointChartView && event->type() == QEvent::Resize && shownPoint_ >= 0) ShowPoint(shownPoint_);
  if (watched == PointsView && event->type() == QEvent::Resize) FitPointColumns();
  return QWidget::eventFilter(watched, event);
}

void DynamicsTab::OnPointDoubleClicked(const QModelIndex& index) {
  if (!index.isValid() || index.row() >= static_cast<int>(comparison_.points.size())) return;
  // A double-clicked point asks for its current reading: the survey and the row stored in
  // Current().
  const PointReading& current = comparison_.points[static_cast<size_t>(index.row())].Current();
  emit readingRequested(current.survey, current.row);
}

}  // namespace velk
