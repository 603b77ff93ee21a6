#pragma once
// The main window's side of measurement points and of the comparison with earlier surveys: the grid's
// "Точка" column and point numbering, the "Динамика" tab (shown while a comparison is active), the
// comparison with earlier project files or with an object's survey history, and adding the open project
// to that history. The main window only places the actions in its menus and hands the active comparison
// to its outputs.
#include <QList>
#include <QObject>

class QAction;
class QPushButton;
class QTabWidget;
class QWidget;

namespace velk {

class ActionTable;
class GridPage;
class MainContext;
class ProjectWorkflow;
class DynamicsTab;
class SurveyComparison;
struct ComparedSurveys;

class DynamicsPage : public QObject {
  Q_OBJECT
 public:
  // Adds its actions to `actions`. The context (the window and its store) must outlive the page.
  DynamicsPage(MainContext& context, ActionTable& actions, QObject* parent = nullptr);
  ~DynamicsPage() override;

  // The window's tabs (the "Динамика" tab goes after the others) and the "Данные" tab.
  void AttachPages(QTabWidget* pages, GridPage* grid);
  // A closed project takes its comparison with it.
  void Follow(ProjectWorkflow& workflow);

  // Items for the menus, each list starting with a separator.
  QList<QAction*> FileMenuItems() const;
  QList<QAction*> EditMenuItems() const;
  // The enabling rules; the window runs them with its own.
  void UpdateActions();

  // The comparison the report and the workbook carry; nullptr while none is active.
  const ComparedSurveys* Compared();

  DynamicsTab* Tab() const { return tab_; }
  SurveyComparison& Comparison() { return *comparison_; }

 private:
  void CreateActions(ActionTable& actions);
  QWidget* CreateTabPage();
  void ShowPointColumn(bool shown);
  void NumberPoints();
  void LabelsFromObject();
  void CompareWithSurveys();
  void CompareWithHistory();
  void AddToHistory();
  void ShowHistory();
  void PushToSharedHistory();
  void StopComparison();
  void ApplySettings();
  void ShowTab(bool shown);
  void ShowReading(int survey, int row);

  MainContext& context_;
  SurveyComparison* comparison_ = nullptr;
  QTabWidget* pages_ = nullptr;
  GridPage* grid_ = nullptr;
  QWidget* tabPage_ = nullptr;
  DynamicsTab* tab_ = nullptr;
  QAction* pointColumnAction_ = nullptr;
  QAction* numberPointsAction_ = nullptr;
  QAction* compareWithSurveysAction_ = nullptr;
  QAction* addToHistoryAction_ = nullptr;
  QAction* compareWithHistoryAction_ = nullptr;
  QAction* historyWindowAction_ = nullptr;
  QAction* pushAction_ = nullptr;
  QAction* labelsFromObjectAction_ = nullptr;
};

}  // namespace velk
