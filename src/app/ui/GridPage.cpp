/*
 * Shows the store's measurements in a table over MeasurementTableModel, with a comment editor
 * bound to the current record, a record navigator and a filter bar. The store's cursor is the one
 * current row. A selection change in the grid moves the cursor through OnGridRowChanged, and the
 * model's currentRowChanged moves the grid back through SyncGridToStore; syncingRow_ keeps the two
 * from feeding each other. While the filter has terms, the grid shows FilteredRowsModel instead,
 * and every row number passes through StorePosition and GridRow. KeepCurrentRowShown moves the
 * cursor off rows the filter hides, once the store has finished its change.
 */
#include "app/ui/GridPage.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "app/ui/ActionIcons.h"
#include "app/ui/Application.h"
#include "app/ui/MemoFieldLink.h"
#include "app/ui/RowIndicatorHeader.h"
#include "base/ui/Prompts.h"
#include "project/FilteredRowsModel.h"
#include "project/MainDataModule.h"
#include "project/MeasurementTableModel.h"

namespace velk {

namespace {

// This is the comment panel's starting height in the splitter; half of it is the panel's minimum
// height.
constexpr int kCommentPanelHeight = 80;
constexpr int kSplitterHandle = 10;
constexpr int kSizingRows = 200;  // rows looked at when widening a column to its contents

// The order must match RowChoice, since ApplyFilter casts the box's current index straight to
// RowChoice.
const char* const kChoiceTexts[] = {"Все строки", "Ниже минимума", "Ниже номинала", "С комментарием"};

}  // namespace

// The editor of a point label: Enter stores the label and hands the editor to the page, which moves on to
// the next row shown.
class PointLabelDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The page sets this callback. While it is empty, Enter gets the base class's handling.
  std::function<void(QWidget*)> enterPressed;

 protected:
  // The base delegate installs itself as the event filter of the editors it creates. Returning
  // true for Enter keeps the base class from also committing and closing the editor, because
  // PointLabelEntered does both itself.
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && enterPressed && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        enterPressed(editor);
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }
};

// Widgets are created before BindStore runs last, because binding needs MainDBGrid and
// CommentDBMemo to exist.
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

  MainDBGrid = new WholeTopRowTableView(Splitter1);
  MainDBGrid->setObjectName(QStringLiteral("MainDBGrid"));
  MainDBGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  MainDBGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  MainDBGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  MainDBGrid->setAlternatingRowColors(false);
  MainDBGrid->setTabKeyNavigation(true);
  MainDBGrid->setShowGrid(true);
  MainDBGrid->setWordWrap(false);
  // The custom vertical header marks the store's current row, which can differ from the grid's
  // selection while the filter hides it.
  rowIndicator_ = new RowIndicatorHeader(MainDBGrid);
  MainDBGrid->setVerticalHeader(rowIndicator_);
  MainDBGrid->horizontalHeader()->setHighlightSections(false);
  MainDBGrid->horizontalHeader()->setSectionsClickable(false);
  MainDBGrid->verticalHeader()->setDefaultSectionSize(MainDBGrid->fontMetrics().height() + 4);
  Splitter1->addWidget(MainDBGrid);
  Splitter1->addWidget(CreateCommentPanel(Splitter1));
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  // The grid stretches and the comment panel keeps its height when the page is resized.
  Splitter1->setSizes({400, kCommentPanelHeight});
  panelLayout->addWidget(Splitter1);
  // The filter bar sits above the grid panel and is created hidden.
  layout->addWidget(CreateFilterBar(this));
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
  // Names and hints are in NavigatorButton order. Each index is cast to NavigatorButton for the
  // icon and the click, and UpdateNavigator addresses navigatorButtons_ by the same indices.
  const char* names[] = {"NavFirstButton", "NavPriorButton", "NavNextButton", "NavLastButton", "NavDeleteButton"};
  for (int i = 0; i < hints.size(); ++i) {
    auto* button = new QToolButton(ResultDBNavigator);
    button->setObjectName(QLatin1String(names[i]));
    button->setAutoRaise(true);
    button->setIcon(NavigatorIcon(static_cast<NavigatorButton>(i)));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(24, 20);
    button->setStatusTip(hints[i]);
    // NoFocus keeps keyboard focus in the grid or the comment box when a button is clicked.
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
  // The filtered model wraps the same store and model. The grid is switched to it only while the
  // filter has terms.
  shownRows_ = new FilteredRowsModel(store_, *dsVELK, this);
  MainDBGrid->setModel(dsVELK);
  pointDelegate_ = new PointLabelDelegate(MainDBGrid);
  pointDelegate_->enterPressed = [this](QWidget* editor) { PointLabelEntered(editor); };
  MainDBGrid->setItemDelegate(pointDelegate_);
  // Columns are sized now and again on every reset or column insertion.
  SizeGridColumns();
  connect(dsVELK, &QAbstractItemModel::modelReset, this, &GridPage::SizeGridColumns);
  connect(dsVELK, &QAbstractItemModel::columnsInserted, this, &GridPage::SizeGridColumns);
  // Inserted or removed columns may add or drop the point column, which decides whether the grid
  // can be edited at all.
  connect(dsVELK, &QAbstractItemModel::columnsInserted, this, &GridPage::UpdateEditTriggers);
  connect(dsVELK, &QAbstractItemModel::columnsRemoved, this, &GridPage::UpdateEditTriggers);
  UpdateEditTriggers();
  connect(dsVELK, &MeasurementTableModel::currentRowChanged, this, &GridPage::OnStoreRowChanged);
  // This only records the refusal. PointLabelEntered clears the flag, commits, and reads it
  // straight afterwards to stay on the row.
  connect(dsVELK, &MeasurementTableModel::editRefused, this, [this] { labelRefused_ = true; });
  // New rows may bring a material the filter's list does not hold yet.
  connect(dsVELK, &QAbstractItemModel::modelReset, this, [this] {
    if (FilterBarShown()) RefreshMaterials();
  });
  connect(dsVELK, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    if (FilterBarShown()) AddMaterialsOf(first, last);
  });
  // While the filter is on, the grid's current cell moves with rows it loses; the store's cursor decides.
  const auto changing = [this] { rowsChanging_ = shownRows_->IsFiltering(); };
  const auto changed = [this] {
    if (!std::exchange(rowsChanging_, false)) return;
    UpdateShownCount();
    KeepCurrentRowShown();
  };
  connect(shownRows_, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
  connect(shownRows_, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
  connect(shownRows_, &QAbstractItemModel::rowsRemoved, this, changed);
  connect(shownRows_, &QAbstractItemModel::rowsInserted, this, changed);
  connect(shownRows_, &FilteredRowsModel::shownRowsChanged, this, &GridPage::OnShownRowsChanged);
  ConnectSelection();
  // The link ties the comment box to the Comment field of the store's dataset, and a failed edit
  // is shown as an error.
  commentLink_ = new MemoFieldLink(CommentDBMemo, store_.cdsVELK(), cdsVELKComment, this);
  connect(commentLink_, &MemoFieldLink::editFailed, this, [this](const QString& text) { ShowError(window(), text); });
}

// This must be repeated after every setModel, because the view then has a new selection model
// without the old connection.
void GridPage::ConnectSelection() {
  connect(MainDBGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { OnGridRowChanged(current.row()); });
}

// Without a filter the grid shows the store's model itself, as it always did; with one, the rows it lets
// through. The columns keep their widths.
void GridPage::ShowModelInGrid() {
  // The filtered model is shown only while it is filtering. Otherwise the store's own model is
  // shown.
  QAbstractItemModel* model = shownRows_->IsFiltering() ? static_cast<QAbstractItemModel*>(shownRows_) : dsVELK;
  if (MainDBGrid->model() == model) return;
  // Widths are read before setModel and written back after it.
  QList<int> widths;
  for (int column = 0; column < model->columnCount(); ++column) widths.append(MainDBGrid->columnWidth(column));
  QItemSelectionModel* previous = MainDBGrid->selectionModel();
  MainDBGrid->setModel(model);
  // The old selection model is deleted only when the view owns it, and deleteLater defers the
  // deletion to the event loop.
  if (previous && previous->parent() == MainDBGrid) previous->deleteLater();
  for (int column = 0; column < widths.size(); ++column) MainDBGrid->setColumnWidth(column, widths[column]);
  ConnectSelection();
}

// The point labels are the only cells typed into; without their column the grid is read-only as ever.
void GridPage::UpdateEditTriggers() {
  // With no point column (pointColumn() < 0), no edits are possible. Otherwise a double-click, the
  // edit key or any typed key opens the label editor.
  MainDBGrid->setEditTriggers(dsVELK->pointColumn() < 0
                                  ? QAbstractItemView::NoEditTriggers
                                  : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                        QAbstractItemView::AnyKeyPressed);
}

// A grid row maps to a store position. A negative result means no such row, as at the row after
// the last one shown.
int GridPage::StorePosition(int gridRow) const {
  return shownRows_->StorePosition(gridRow);
}

// A store position maps to a grid row, or to a negative value when the filter hides that row.
int GridPage::GridRow(int position) const {
  return shownRows_->ShownRow(position);
}

void GridPage::SelectMeasurement(int position) {
  // When the wanted row exists but is hidden, the filter is cleared first so the row can be
  // selected and seen. For example, a row chosen on the "Динамика" tab that does not match the
  // search brings back all rows.
  if (position >= 0 && position < dsVELK->rowCount() && GridRow(position) < 0) ClearFilterTerms();
  // Moving the cursor finishes a comment edit of the row that is left.
  RunGuarded(window(), [this, position] { dsVELK->setCurrentRow(position); });
}

void GridPage::ScrollToCell(int position, int column) {
  const int row = GridRow(position);
  // Rows the filter hides are not scrolled to.
  if (row >= 0) MainDBGrid->scrollTo(MainDBGrid->model()->index(row, column));
}

void GridPage::SizeGridColumns() {
  // A column is as wide as its display width in average characters, and wider only when its title
  // or the rows in view would be clipped otherwise (digits are wider than the average character).
  const int charWidth = MainDBGrid->fontMetrics().averageCharWidth();
  // The padding is the focus frame's horizontal margin plus one pixel, counted on both sides.
  const int cellPadding = 2 * (MainDBGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, MainDBGrid) + 1);
  for (int column = 0; column < dsVELK->columnCount(); ++column) {
    // Worked example: a display width of 10 characters at an average of 7 px, with 6 px of
    // padding, gives 76 px. A wider header hint or cell text, say 90 px, wins instead.
    const int byDisplayWidth = MeasurementTableModel::DisplayWidth(dsVELK->columnId(column)) * charWidth + cellPadding;
    int byContents = MainDBGrid->horizontalHeader()->sectionSizeHint(column);
    for (int row = 0; row < qMin(dsVELK->rowCount(), kSizingRows); ++row) {
      const QString text = dsVELK->index(row, column).data().toString();
      byContents = qMax(byContents, MainDBGrid->fontMetrics().horizontalAdvance(text) + cellPadding + 2);
    }
    MainDBGrid->setColumnWidth(column, qMax(byDisplayWidth, byContents));
  }
}

void GridPage::UpdateControls() {
  // Under the filter the box and the delete button act on the current row only while it is shown.
  const bool shown = !shownRows_->IsFiltering() || GridRow(dsVELK->currentRow()) >= 0;
  CommentDBMemo->setEnabled(!store_.IsEmpty() && shown);
  UpdateNavigator();
}

void GridPage::UpdateNavigator() {
  if (shownRows_ && shownRows_->IsFiltering()) {
    // Under the filter the buttons follow the shown rows, and `row` is -1 when the current row is
    // hidden. With 5 rows shown and the cursor on shown row 4, First and Prior are enabled while
    // Next and Last are disabled.
    const int count = shownRows_->ShownCount();
    const int row = GridRow(dsVELK->currentRow());
    navigatorButtons_[0]->setEnabled(count > 0 && row != 0);
    navigatorButtons_[1]->setEnabled(row > 0);
    // Next needs a shown current row. First and Last also work from a hidden one.
    navigatorButtons_[2]->setEnabled(row >= 0 && row < count - 1);
    navigatorButtons_[3]->setEnabled(count > 0 && row != count - 1);
    navigatorButtons_[4]->setEnabled(row >= 0);
    return;
  }
  const TDataSet& ds = store_.cdsVELK();
  const bool rows = ds.Active() && ds.RecordCount() > 0;
  // RecNo counts from 1. With 10 records and RecNo 10, Next and Last are disabled; with RecNo 1,
  // First and Prior are.
  const int row = ds.RecNo();
  navigatorButtons_[0]->setEnabled(rows && row > 1);
  navigatorButtons_[1]->setEnabled(rows && row > 1);
  navigatorButtons_[2]->setEnabled(rows && row < ds.RecordCount());
  navigatorButtons_[3]->setEnabled(rows && row < ds.RecordCount());
  navigatorButtons_[4]->setEnabled(rows);
}

void GridPage::OnStoreRowChanged(int row) {
  // The indicator and navigator follow every cursor move, even during a sync or a row change. Only
  // the grid's selection waits.
  rowIndicator_->SetCurrentRow(GridRow(row));
  UpdateNavigator();
  if (syncingRow_ || rowsChanging_) return;
  // The store moved to a row the filter hides. The selection is cleared, and KeepCurrentRowShown
  // then picks a shown row.
  if (row >= 0 && GridRow(row) < 0) {
    MainDBGrid->selectionModel()->clear();
    KeepCurrentRowShown();
    return;
  }
  SyncGridToStore();
}

// The grid's current cell on the store's current row, in the column it was in.
void GridPage::SyncGridToStore() {
  const int row = GridRow(dsVELK->currentRow());
  rowIndicator_->SetCurrentRow(row);
  QItemSelectionModel* selection = MainDBGrid->selectionModel();
  if (row < 0) {
    selection->clear();
    return;
  }
  // When the grid is already on the row, setCurrentIndex is skipped, since it would only emit a
  // row change back to the store.
  if (selection->currentIndex().row() == row) return;
  // The flag makes OnGridRowChanged ignore the selection change this block causes.
  syncingRow_ = true;
  // The current column is kept. When there is no current index (column -1), the first column is
  // used.
  const int column = qMax(0, selection->currentIndex().column());
  const QModelIndex index = MainDBGrid->model()->index(row, column);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  MainDBGrid->scrollTo(index);
  syncingRow_ = false;
}

void GridPage::OnGridRowChanged(int row) {
  if (syncingRow_ || rowsChanging_ || row < 0) return;
  const int position = StorePosition(row);
  // Rows that map to no store position are ignored, as is the row the cursor is already on.
  if (position < 0 || position == dsVELK->currentRow()) return;
  syncingRow_ = true;
  // Moving the cursor finishes a comment edit of the row that is left.
  RunGuarded(window(), [this, position] { dsVELK->setCurrentRow(position); });
  syncingRow_ = false;
  // The cursor is read after the guarded call, so the indicator shows where the store actually
  // ended up, even if the move threw.
  rowIndicator_->SetCurrentRow(GridRow(dsVELK->currentRow()));
}

// A current row the filter hides (a new filter, a row deleted, a comment cleared) gives way to the nearest
// row shown after it, or before it at the end. The cursor is moved once the store has finished its change.
void GridPage::KeepCurrentRowShown() {
  // Calls made before the timer fires collapse into one pending move.
  if (keepShownPending_) return;
  keepShownPending_ = true;
  // A zero-delay timer runs once the current event and the store's change are done.
  QTimer::singleShot(0, this, [this] {
    keepShownPending_ = false;
    const int current = dsVELK->currentRow();
    const int count = shownRows_->ShownCount();
    // Nothing moves when the filter is off, there is no cursor, no row is shown, or the current
    // row is shown; then only the grid and controls are brought up to date.
    if (!shownRows_->IsFiltering() || current < 0 || count == 0 || GridRow(current) >= 0) {
      SyncGridToStore();
      UpdateControls();
      return;
    }
    // `next` is the first shown row at or after the cursor. With shown positions {2, 5, 9} and the
    // cursor on 6, next is 2 and the cursor goes to 9. With the cursor on 10, next is 3, which is
    // clamped to 2, so the cursor goes back to 9.
    int next = 0;
    while (next < count && StorePosition(next) < current) ++next;
    const int position = StorePosition(qMin(next, count - 1));
    RunGuarded(window(), [this, position] { dsVELK->setCurrentRow(position); });
    SyncGridToStore();
    UpdateControls();
  });
}

void GridPage::NavigatorClick(int button) {
  RunGuarded(window(), [this, button] {
    TDataSet& ds = store_.cdsVELK();
    if (!ds.Active()) return;
    // Delete always takes the dataset path below, even under the filter.
    if (shownRows_->IsFiltering() && static_cast<NavigatorButton>(button) != NavigatorButton::Delete) {
      // Under the filter the navigator walks the rows shown.
      const int count = shownRows_->ShownCount();
      const int row = GridRow(dsVELK->currentRow());
      int target = -1;
      switch (static_cast<NavigatorButton>(button)) {
        case NavigatorButton::First:
          target = 0;
          break;
        case NavigatorButton::Prior:
          target = row - 1;
          break;
        case NavigatorButton::Next:
          // From a hidden row (-1), Next has no target. Prior from row 0 or from -1 gives a
          // negative target, which the range check drops.
          target = row < 0 ? -1 : row + 1;
          break;
        case NavigatorButton::Last:
          target = count - 1;
          break;
        default:
          break;
      }
      // A target outside 0..count-1 leaves the cursor where it is.
      if (target >= 0 && target < count) dsVELK->setCurrentRow(StorePosition(target));
      return;
    }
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
        // At once, without asking: the store keeps the row for undo. Under the filter only a row shown.
        if (ds.RecordCount() > 0 && (!shownRows_->IsFiltering() || GridRow(dsVELK->currentRow()) >= 0)) ds.Delete();
        break;
    }
  });
}

// --- The filter bar --------------------------------------------------------------------------------

QWidget* GridPage::CreateFilterBar(QWidget* parent) {
  filterBar_ = new QWidget(parent);
  filterBar_->setObjectName(QStringLiteral("FilterBar"));
  auto* layout = new QHBoxLayout(filterBar_);
  layout->setContentsMargins(0, 0, 0, 2);
  layout->setSpacing(6);
  searchEdit_ = new QLineEdit(filterBar_);
  searchEdit_->setObjectName(QStringLiteral("FilterSearchEdit"));
  searchEdit_->setPlaceholderText(QStringLiteral("Точка, материал, комментарий или №"));
  searchEdit_->setStatusTip(
      QStringLiteral("Показать строки, в метке точки, материале, комментарии или номере "
                     "которых есть этот текст"));
  searchEdit_->setClearButtonEnabled(true);
  layout->addWidget(searchEdit_, 1);
  choiceBox_ = new QComboBox(filterBar_);
  choiceBox_->setObjectName(QStringLiteral("FilterChoiceBox"));
  for (const char* text : kChoiceTexts) choiceBox_->addItem(QString::fromUtf8(text));
  choiceBox_->setStatusTip(QStringLiteral("Какие строки показать: все, ниже допусков толщины или с комментарием"));
  layout->addWidget(choiceBox_);
  materialBox_ = new QComboBox(filterBar_);
  materialBox_->setObjectName(QStringLiteral("FilterMaterialBox"));
  materialBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  materialBox_->addItem(QStringLiteral("Все материалы"));
  materialBox_->setStatusTip(QStringLiteral("Показать строки одного материала"));
  layout->addWidget(materialBox_);
  shownCountLabel_ = new QLabel(filterBar_);
  shownCountLabel_->setObjectName(QStringLiteral("FilterCountLabel"));
  shownCountLabel_->hide();
  layout->addWidget(shownCountLabel_);
  auto* close = new QToolButton(filterBar_);
  close->setObjectName(QStringLiteral("FilterCloseButton"));
  close->setAutoRaise(true);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  close->setToolTip(QStringLiteral("Закрыть (Esc)"));
  close->setStatusTip(QStringLiteral("Убрать отбор и показать все строки"));
  close->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(close);

  // Any change of text, choice or material reapplies the whole filter.
  connect(searchEdit_, &QLineEdit::textChanged, this, &GridPage::ApplyFilter);
  connect(choiceBox_, &QComboBox::currentIndexChanged, this, &GridPage::ApplyFilter);
  connect(materialBox_, &QComboBox::currentIndexChanged, this, &GridPage::ApplyFilter);
  connect(close, &QToolButton::clicked, this, &GridPage::HideFilterBar);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), filterBar_);
  // Esc closes the bar only while the focus is inside the bar.
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &GridPage::HideFilterBar);
  filterBar_->hide();
  return filterBar_;
}

bool GridPage::FilterBarShown() const {
  // isHidden reports the bar's own hidden state, even while the page itself is not visible.
  return !filterBar_->isHidden();
}

void GridPage::ShowFilterBar() {
  if (!FilterBarShown()) {
    // The material list is built when the bar opens. While the bar is shown, the model's reset and
    // insertion signals keep the list up to date.
    RefreshMaterials();
    filterBar_->show();
  }
  searchEdit_->setFocus(Qt::ShortcutFocusReason);
  searchEdit_->selectAll();
}

void GridPage::HideFilterBar() {
  // Focus is checked before hiding, because hiding the bar takes focus away from its children.
  const bool hadFocus = filterBar_->isAncestorOf(QApplication::focusWidget());
  ClearFilterTerms();
  filterBar_->hide();
  if (hadFocus) MainDBGrid->setFocus(Qt::OtherFocusReason);
}

// Back to every row, the bar as it was opened.
void GridPage::ClearFilterTerms() {
  // The blockers make the three resets cause a single ApplyFilter below instead of three.
  const QSignalBlocker blockSearch(searchEdit_);
  const QSignalBlocker blockChoice(choiceBox_);
  const QSignalBlocker blockMaterial(materialBox_);
  searchEdit_->clear();
  choiceBox_->setCurrentIndex(0);
  materialBox_->setCurrentIndex(0);
  ApplyFilter();
}

void GridPage::ApplyFilter() {
  RowFilterTerms terms;
  terms.text = searchEdit_->text();
  // A current index of -1 (nothing chosen) is treated as the first choice.
  terms.choice = static_cast<RowChoice>(qMax(0, choiceBox_->currentIndex()));
  const QVariant material = materialBox_->currentData();
  // The "Все материалы" item carries no data, so choosing it adds no material term.
  if (material.isValid()) terms.material = material.toString();
  shownRows_->SetTerms(terms);
  // The grid takes the right model first, so the syncing and the cursor check that follow work on
  // the rows the view shows.
  ShowModelInGrid();
  UpdateShownCount();
  UpdateNavigator();
  SyncGridToStore();
  KeepCurrentRowShown();
}

void GridPage::RefreshMaterials() {
  std::vector<QString> distinct;
  const TDataSet& ds = store_.cdsVELK();
  // TextIndexColumn fills `distinct` with the column's values; its return value is not used.
  if (ds.Active()) (void)ds.TextIndexColumn(cdsVELKStuffName, distinct);
  std::sort(distinct.begin(), distinct.end(),
            [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
  // The chosen material is read before the items are removed. Blocking signals keeps the rebuild
  // from reapplying the filter.
  const QVariant chosen = materialBox_->currentData();
  const QSignalBlocker block(materialBox_);
  while (materialBox_->count() > 1) materialBox_->removeItem(1);
  for (const QString& name : distinct)
    if (!name.isEmpty()) materialBox_->addItem(name, name);
  // A material chosen stays chosen, even when no row holds it any more.
  if (chosen.isValid()) {
    if (materialBox_->findData(chosen) < 0) materialBox_->addItem(chosen.toString(), chosen);
    materialBox_->setCurrentIndex(materialBox_->findData(chosen));
  }
}

void GridPage::AddMaterialsOf(int first, int last) {
  const TDataSet& ds = store_.cdsVELK();
  // Positions beyond the dataset's record count are skipped.
  for (int position = first; position <= last && position < ds.RecordCount(); ++position) {
    const TFieldValue value = ds.ValueAt(position, cdsVELKStuffName);
    const QString* name = std::get_if<QString>(&value);
    // Values that are not text, are empty, or are already listed are skipped.
    if (!name || name->isEmpty() || materialBox_->findData(*name) >= 0) continue;
    const QSignalBlocker block(materialBox_);
    // The new item goes in locale order after index 0, matching the order RefreshMaterials builds.
    int at = 1;
    while (at < materialBox_->count() && QString::localeAwareCompare(materialBox_->itemText(at), *name) < 0) ++at;
    materialBox_->insertItem(at, *name, *name);
  }
}

// "Показано N из M" in the bar while the filter is on; the status bar keeps its own panels.
void GridPage::UpdateShownCount() {
  // A search still running shows "Поиск…" in place of the count, even before the filter has turned
  // on.
  const bool filtering = shownRows_->IsFiltering() || shownRows_->IsWorking();
  shownCountLabel_->setVisible(filtering);
  if (shownRows_->IsWorking())
    shownCountLabel_->setText(QStringLiteral("Поиск…"));
  else if (filtering)
    shownCountLabel_->setText(
        QStringLiteral("Показано %1 из %2").arg(shownRows_->ShownCount()).arg(shownRows_->TotalCount()));
}

// The filtered rows were worked out anew while the grid shows them (a reset, a change of many rows).
void GridPage::OnShownRowsChanged() {
  // A search finished a slice at a time may turn the filter on only now.
  if (MainDBGrid->model() != shownRows_ && shownRows_->IsFiltering() && !shownRows_->IsWorking()) ShowModelInGrid();
  // While the grid shows the store's own model, nothing else depends on the recount.
  if (MainDBGrid->model() != shownRows_) return;
  UpdateShownCount();
  UpdateNavigator();
  KeepCurrentRowShown();
  if (GridRow(dsVELK->currentRow()) >= 0) SyncGridToStore();
}

// Enter in "Точка": the label is stored and the same column of the next row shown becomes current, so a
// route of points is labelled from the keyboard. A label refused keeps the editor's row current.
void GridPage::PointLabelEntered(QWidget* editor) {
  const QModelIndex edited = MainDBGrid->currentIndex();
  // Both positions are taken before the commit, which may change the rows the filter shows. On the
  // last shown row, `next` is negative and the editor's row stays current.
  const int position = StorePosition(edited.row());
  const int next = StorePosition(edited.row() + 1);
  labelRefused_ = false;
  // Emitting the delegate's own signals commits and closes the editor the way the view would on
  // Enter.
  emit pointDelegate_->commitData(editor);
  emit pointDelegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
  // A refused label leaves the cursor on the edited row, as does Enter on the last shown row.
  if (labelRefused_ || position < 0 || next < 0) return;
  RunGuarded(window(), [this, next] { dsVELK->setCurrentRow(next); });
  const int row = GridRow(next);
  if (row < 0) return;
  const QModelIndex target = MainDBGrid->model()->index(row, edited.column());
  // The flag keeps OnGridRowChanged from moving the store again for a row it has just been moved
  // to.
  syncingRow_ = true;
  MainDBGrid->selectionModel()->setCurrentIndex(target,
                                                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  syncingRow_ = false;
  MainDBGrid->scrollTo(target);
}

}  // namespace velk
