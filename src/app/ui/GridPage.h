#pragma once
// The "Данные" tab: the measurement grid, the splitter and the comment panel with its label, the
// record navigator and the comment box. The grid, the navigator and the store's cursor always show
// the same row.
#include <QList>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QToolButton;

namespace velk {

class MeasurementTableModel;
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

  // Makes the measurement at a 0-based position current (finishing a comment edit of the row left).
  void SelectMeasurement(int position);
  // The enabling rules of the comment box and the navigator; the window runs them with its own.
  void UpdateControls();

 private:
  QWidget* CreateCommentPanel(QWidget* parent);
  QWidget* CreateNavigator(QWidget* parent);
  void BindStore();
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
  bool syncingRow_ = false;
};

}  // namespace velk
