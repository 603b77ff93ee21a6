#include "app/ui/GridPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/ui/ActionIcons.h"
#include "app/ui/Application.h"
#include "app/ui/MemoFieldLink.h"
#include "app/ui/RowIndicatorHeader.h"
#include "base/ui/Prompts.h"
#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"

namespace velk {

namespace {

constexpr int kCommentPanelHeight = 80;
constexpr int kSplitterHandle = 10;
constexpr int kSizingRows = 200;  // rows looked at when widening a column to its contents

}  // namespace

GridPage::GridPage(TMainDataModule& store, QWidget* parent) : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("DataTabSheet"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  // A borderless panel holds the grid, the splitter and the comment panel.
  GridPanel = new QWidget(this);
  GridPanel->setObjectName(QStringLiteral("GridPanel"));
  auto* panelLayout = new QVBoxLayout(GridPanel);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Vertical, GridPanel);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitterHandle);
  Splitter1->setChildrenCollapsible(false);

  MainDBGrid = new QTableView(Splitter1);
  MainDBGrid->setObjectName(QStringLiteral("MainDBGrid"));
  MainDBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  MainDBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  MainDBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MainDBGrid->setAlternatingRowColors(false);
  MainDBGrid->setTabKeyNavigation(true);
  MainDBGrid->setShowGrid(true);
  MainDBGrid->setWordWrap(false);
  rowIndicator_ = new RowIndicatorHeader(MainDBGrid);
  MainDBGrid->setVerticalHeader(rowIndicator_);
  KeepTopRowWhole(MainDBGrid);
  MainDBGrid->horizontalHeader()->setHighlightSections(false);
  MainDBGrid->horizontalHeader()->setSectionsClickable(false);
  MainDBGrid->verticalHeader()->setDefaultSectionSize(MainDBGrid->fontMetrics().height() + 4);
  Splitter1->addWidget(MainDBGrid);
  Splitter1->addWidget(CreateCommentPanel(Splitter1));
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  Splitter1->setSizes({400, kCommentPanelHeight});
  panelLayout->addWidget(Splitter1);
  layout->addWidget(GridPanel);
  BindStore();
}

GridPage::~GridPage() = default;

QWidget* GridPage::CreateCommentPanel(QWidget* parent) {
  CommentPanel = new QWidget(parent);
  CommentPanel->setObjectName(QStringLiteral("CommentPanel"));
  CommentPanel->setMinimumHeight(kCommentPanelHeight / 2);
  auto* layout = new QVBoxLayout(CommentPanel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto* top = new QHBoxLayout;
  CommentLabel = new QLabel(QStringLiteral("Комментарий:"), CommentPanel);
  CommentLabel->setObjectName(QStringLiteral("CommentLabel"));
  top->addWidget(CommentLabel);
  top->addStretch(1);
  top->addWidget(CreateNavigator(CommentPanel));
  layout->addLayout(top);

  CommentDBMemo = new QPlainTextEdit(CommentPanel);
  CommentDBMemo->setObjectName(QStringLiteral("CommentDBMemo"));
  layout->addWidget(CommentDBMemo, 1);
  return CommentPanel;
}

QWidget* GridPage::CreateNavigator(QWidget* parent) {
  ResultDBNavigator = new QWidget(parent);
  ResultDBNavigator->setObjectName(QStringLiteral("ResultDBNavigator"));
  auto* layout = new QHBoxLayout(ResultDBNavigator);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // Hints without a short part: they show in the status bar only, never as tooltips.
  const QStringList hints = {QStringLiteral("Первая запись"), QStringLiteral("Предыдущая запись"),
                             QStringLiteral("Следующая запись"), QStringLiteral("Последняя запись"),
                             QStringLiteral("Удалить запись")};
  const char* names[] = {"NavFirstButton", "NavPriorButton", "NavNextButton", "NavLastButton", "NavDeleteButton"};
  for (int i = 0; i < hints.size(); ++i) {
    auto* button = new QToolButton(ResultDBNavigator);
    button->setObjectName(QLatin1String(names[i]));
    button->setAutoRaise(true);
    button->setIcon(NavigatorIcon(static_cast<NavigatorButton>(i)));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 20);
    button->setStatusTip(hints[i]);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [this, i] { NavigatorClick(i); });
    layout->addWidget(button);
    navigatorButtons_.append(button);
  }
  return ResultDBNavigator;
}

void GridPage::BindStore() {
  dsVELK = new MeasurementTableModel(store_, this);
  dsVELK->setLimitBackgrounds(QColor::fromRgb(kBelowMinimumFill), QColor::fromRgb(kBelowNominalFill));
  MainDBGrid->setModel(dsVELK);
  SizeGridColumns();
  connect(dsVELK, &QAbstractItemModel::modelReset, this, &GridPage::SizeGridColumns);
  connect(dsVELK, &QAbstractItemModel::columnsInserted, this, &GridPage::SizeGridColumns);
  connect(dsVELK, &QAbstractItemModel::columnsInserted, this, &GridPage::UpdateEditTriggers);
  connect(dsVELK, &QAbstractItemModel::columnsRemoved, this, &GridPage::UpdateEditTriggers);
  UpdateEditTriggers();
  connect(dsVELK, &MeasurementTableModel::currentRowChanged, this, &GridPage::OnStoreRowChanged);
  connect(MainDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { OnGridRowChanged(current.row()); });
  commentLink_ = new MemoFieldLink(CommentDBMemo, store_.cdsVELK(), cdsVELKComment, this);
  connect(commentLink_, &MemoFieldLink::editFailed, this, [this](const QString& text) { ShowError(window(), text); });
}

// The point labels are the only cells typed into; without their column the grid is read-only as ever.
void GridPage::UpdateEditTriggers() {
  MainDBGrid->setEditTriggers(dsVELK->pointColumn() < 0
                                  ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
}

void GridPage::SelectMeasurement(int position) {
  // Moving the cursor finishes a comment edit of the row that is left.
  RunGuarded(window(), [this, position] { dsVELK->setCurrentRow(position); });
}

void GridPage::SizeGridColumns() {
  // A column is as wide as its display width in average characters, and wider only when its title
  // or the rows in view would be clipped otherwise (digits are wider than the average character).
  const int charWidth = MainDBGrid->fontMetrics().averageCharWidth();
  const int cellPadding = 2 * (MainDBGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MainDBGrid) + 1);
  for (int column = 0; column < dsVELK->columnCount(); ++column) {
    const int byDisplayWidth = MeasurementTableModel::DisplayWidth(column) * charWidth + cellPadding;
    int byContents = MainDBGrid->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < qMin(dsVELK->rowCount(), kSizingRows); ++row) {
      const QString text = dsVELK->index(row, column).data().toString();
      byContents = qMax(byContents, MainDBGrid->fontMetrics().horizontalAdvance(text) + cellPadding + 2);
    }
    MainDBGrid->setColumnWidth(column, qMax(byDisplayWidth, byContents));
  }
}

void GridPage::UpdateControls() {
  CommentDBMemo->setEnabled(!store_.IsEmpty());
  UpdateNavigator();
}

void GridPage::UpdateNavigator() {
  const TDataSet& ds = store_.cdsVELK();
  const bool rows = ds.Active() && ds.RecordCount() > 0;
  const int row = ds.RecNo();
  navigatorButtons_[0]->setEnabled(rows && row > 1);
  navigatorButtons_[1]->setEnabled(rows && row > 1);
  navigatorButtons_[2]->setEnabled(rows && row < ds.RecordCount());
  navigatorButtons_[3]->setEnabled(rows && row < ds.RecordCount());
  navigatorButtons_[4]->setEnabled(rows);
}

void GridPage::OnStoreRowChanged(int row) {
  rowIndicator_->SetCurrentRow(row);
  UpdateNavigator();
  if (syncingRow_) return;
  QItemSelectionModel* selection = MainDBGrid->selectionModel();
  if (row < 0) {
    selection->clear();
    return;
  }
  if (selection->currentIndex().row() == row) return;
  syncingRow_ = true;
  const int column = qMax(0, selection->currentIndex().column());
  const QModelIndex index = dsVELK->index(row, column);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  MainDBGrid->scrollTo(index);
  syncingRow_ = false;
}

void GridPage::OnGridRowChanged(int row) {
  if (syncingRow_ || row < 0 || row == dsVELK->currentRow()) return;
  syncingRow_ = true;
  // Moving the cursor finishes a comment edit of the row that is left.
  RunGuarded(window(), [this, row] { dsVELK->setCurrentRow(row); });
  syncingRow_ = false;
  rowIndicator_->SetCurrentRow(dsVELK->currentRow());
}

void GridPage::NavigatorClick(int button) {
  RunGuarded(window(), [this, button] {
    TDataSet& ds = store_.cdsVELK();
    if (!ds.Active()) return;
    switch (static_cast<NavigatorButton>(button)) {
      case NavigatorButton::First:
        ds.First();
        break;
      case NavigatorButton::Prior:
        ds.Prior();
        break;
      case NavigatorButton::Next:
        ds.Next();
        break;
      case NavigatorButton::Last:
        ds.Last();
        break;
      case NavigatorButton::Delete:
        // At once, without asking: the store keeps the row for undo.
        if (ds.RecordCount() > 0) ds.Delete();
        break;
    }
  });
}

}  // namespace velk
