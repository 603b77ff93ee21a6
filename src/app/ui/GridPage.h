#pragma once
// The "Данные" tab: the measurement grid, the splitter and the comment panel with its label, the
// record navigator and the comment box. The grid, the navigator and the store's cursor always show
// the same row. A filter bar over the grid shows only the rows the user looks for; the page maps
// what the grid shows to the store's rows, and every view that selects a row comes through it.
#include <QList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolButton;

namespace velk {

class FilteredRowsModel;
class MeasurementTableModel;
class PointLabelDelegate;
class TMainDataModule;
class MemoFieldLink;
class RowIndicatorHeader;

class GridPage : public QWidget {
  Q_OBJECT
 public:
  // The store must outlive the page.
  explicit GridPage(TMainDataModule& store, QWidget* parent = nullptr);
  ~GridPage() override;

  QTableView* Grid() const { return MainDBGrid; }
  MeasurementTableModel* Model() const { return dsVELK; }
  QPlainTextEdit* CommentBox() const { return CommentDBMemo; }
  // What the grid shows: the rows the filter lets through (every row while it is off).
  FilteredRowsModel* ShownRows() const { return shownRows_; }

  // The store position a row of the grid shows (-1 outside the rows), and the grid's row of a store
  // position (-1 while the filter hides it).
  int StorePosition(int gridRow) const;
  int GridRow(int position) const;

  // Makes the measurement at a 0-based store position current (finishing a comment edit of the row
  // left); a row the filter hides is shown by clearing the filter's terms.
  void SelectMeasurement(int position);
  // Scrolls the grid to a cell of the measurement at a store position, when it is shown.
  void ScrollToCell(int position, int column);

  // The filter bar: shown with the focus in its search box; hidden, it clears the filter.
  void ShowFilterBar();
  void HideFilterBar();
  bool FilterBarShown() const;
  QWidget* FilterBar() const { return filterBar_; }
  // The enabling rules of the comment box and the navigator; the window runs them with its own.
  void UpdateControls();

 private:
  QWidget* CreateCommentPanel(QWidget* parent);
  QWidget* CreateNavigator(QWidget* parent);
  QWidget* CreateFilterBar(QWidget* parent);
  void ApplyFilter();
  void ClearFilterTerms();
  void RefreshMaterials();
  void AddMaterialsOf(int first, int last);
  void UpdateShownCount();
  void OnShownRowsChanged();
  void KeepCurrentRowShown();
  void SyncGridToStore();
  void PointLabelEntered(QWidget* editor);
  void BindStore();
  void ConnectSelection();
  void ShowModelInGrid();
  void SizeGridColumns();
  void UpdateEditTriggers();
  void UpdateNavigator();
  void OnGridRowChanged(int row);
  void OnStoreRowChanged(int row);
  void NavigatorClick(int button);

  TMainDataModule& store_;
  QWidget* GridPanel = nullptr;
  QSplitter* Splitter1 = nullptr;
  QTableView* MainDBGrid = nullptr;
  RowIndicatorHeader* rowIndicator_ = nullptr;
  QWidget* CommentPanel = nullptr;
  QLabel* CommentLabel = nullptr;
  QPlainTextEdit* CommentDBMemo = nullptr;
  QWidget* ResultDBNavigator = nullptr;
  QList<QToolButton*> navigatorButtons_;
  MeasurementTableModel* dsVELK = nullptr;
  MemoFieldLink* commentLink_ = nullptr;
  FilteredRowsModel* shownRows_ = nullptr;
  PointLabelDelegate* pointDelegate_ = nullptr;
  QWidget* filterBar_ = nullptr;
  QLineEdit* searchEdit_ = nullptr;
  QComboBox* choiceBox_ = nullptr;
  QComboBox* materialBox_ = nullptr;
  QLabel* shownCountLabel_ = nullptr;
  bool syncingRow_ = false;
  bool rowsChanging_ = false;  // the grid's rows are being inserted or removed under the filter
  bool keepShownPending_ = false;
  bool labelRefused_ = false;
};

}  // namespace velk
