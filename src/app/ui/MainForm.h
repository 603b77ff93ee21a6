#pragma once
// The program's main window: menu, tool bar, the project's description and measurement grid, the
// status bar; the actions with their enabling rules; the settings and the project sequences.
#include <QList>
#include <QMainWindow>
#include <memory>
#include <optional>

#include "base/AppSettings.h"
#include "base/ServiceAccess.h"
#include "base/ui/MainContext.h"

class QAction;
class QLabel;
class QMenuBar;
class QStatusBar;
class QPlainTextEdit;
class QTabWidget;
class QTableView;
class QToolBar;
class QFrame;
class QTimer;

namespace velk {

class ActionTable;
class ChartTab;
class ThicknessMapTab;
class DynamicsPage;
class GridPage;
class MemoFieldLink;
class ProjectUndo;
class ProjectWorkflow;
class ReadingsCache;
class RecoveryKeeper;
struct RestoredProject;
class StatisticsTab;
class WindowProjectQuestions;

class TMainForm : public QMainWindow, public MainContext {
  Q_OBJECT
 public:
  // Builds the window and runs the start-up steps (settings, actions, project folder, last project).
  // A `startProject` (full path) is opened at start-up instead of the last project.
  explicit TMainForm(QWidget* parent = nullptr, const QString& startProject = QString());
  ~TMainForm() override;

  // MainContext.
  QWidget* Window() override { return this; }
  TMainDataModule& DataModule() override { return *MainDataModule; }
  QString GetProjectPath() const override { return ProjectPath; }
  int32_t InkColor() const override { return InkColor_; }
  void SetInkColor(int32_t color) override { InkColor_ = color; }
  int32_t BackgroundColor() const override { return BackgroundColor_; }
  void SetBackgroundColor(int32_t color) override { BackgroundColor_ = color; }
  void FocusGrid() override;

  // The project's life cycle (lock, create, open, save, revert, close); connect to its signals to follow it.
  ProjectWorkflow& Workflow() { return *workflow_; }
  // Undo and redo of the user's changes to the open project.
  ProjectUndo& Undo() { return *undo_; }
  // The recovery copy of unsaved work and the questions about kept copies.
  RecoveryKeeper& Recovery() { return *recovery_; }

  // Settings and caption.
  void LoadSettings();
  void SaveSettings();
  void SetProjectName(const QString& name);
  QString GetProjectName() const { return ProjectName; }
  int32_t Psw() const { return PSW; }

  // Project sequences; true when the caller may go on.
  bool ProjectCloseSequence();
  bool ProjectOpenSequence(const QString& path);
  bool ProjectCreateSequence(const QString& path);
  // Opens kept content the user chose to bring back, after closing the open project.
  bool ProjectRestoreSequence(const RestoredProject& restored);
  // A project handed over from outside (a second copy of the program): the window comes to the front,
  // then the close sequence (with its question) and the open sequence run, as soon as no other window
  // of the program waits for an answer.
  void OpenProjectFromOutside(const QString& path);

  // The enabling rules; also run whenever the event loop is about to wait.
  void ActionListUpdate();
  // Shows the program's general error message for an error that reached the event loop.
  void ShowGeneralError(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Outer size and place: 720 × 572 with the window manager's frame, centred on the desktop.
  void PlaceWindow();
  void FitToFrameOnceKnown();
  void FormCreate();
  void CreateActions();
  void CreateMenu();
  void CreateToolBar();
  void CreateClientArea();
  QWidget* CreateDescriptionTab();
  void CreateInspectorTabs();
  void CreateStatusBar();
  void ConnectWorkflow();
  void SelectMeasurement(int position);
  void ApplyServiceVisibility();
  void ShowPageControl(bool shown);
  bool IsExitKeyInField(QObject* watched, QEvent* event) const;
  bool FormCloseQuery();
  void OpenPendingOutsideProject();

  // What the window shows of the project's life cycle.
  void OnProjectOpened(const QString& path);
  void OnProjectClosing();
  void OnProjectCloseFailed(const QString& path);
  void OnProjectClosed();

  // Action handlers.
  void CreateNewProjectActionExecute();
  void OpenProjectActionExecute();
  void SaveProjectActionExecute();
  void CloseProjectActionExecute();
  void CancelChangesActionExecute();
  void DeleteAllRecordsActionExecute();
  void ExitApplicationActionExecute();
  void PrintReportActionExecute();
  void SummaryReportActionExecute();
  void ExportActionExecute();
  void ReadFromDeviceActionExecute();
  void ScreenShotActionExecute();
  void DeviceDebugActionExecute();
  void BuildFirmwareActionExecute();
  void DeviceUpdateActionExecute();
  void ApplicationEventsHint(const QString& hint);
  void miHelpClick();
  void miAboutClick();
  void CommentDBMemoExit();
  void DescriptionDBMemoExit();
  void UndoActionExecute();
  void ReportDetailsActionExecute();
  void ImportActionExecute();
  void RedoActionExecute();
  void SupportInfoActionExecute();
  void LimitsActionExecute();
  void FilterActionExecute();
  void NewObjectSurveyActionExecute();

  // The store comes first, so that the members after it go before it. The child widgets go after it; what
  // they hold of it (observer and listener registrations) tolerates either order.
  std::unique_ptr<TMainDataModule> MainDataModule;
  std::unique_ptr<WindowProjectQuestions> questions_;
  std::unique_ptr<ProjectWorkflow> workflow_;
  std::unique_ptr<ProjectUndo> undo_;
  std::unique_ptr<ActionTable> ActionList;
  std::unique_ptr<RecoveryKeeper> recovery_;
  int32_t PSW = 0;
  QString ProjectName;
  QString ProjectPath;
  int32_t InkColor_ = 0;
  int32_t BackgroundColor_ = 0xFFFFFF;
  bool actionListActive_ = false;
  bool focusGridWhenShown_ = false;
  QTimer* frameWatch_ = nullptr;  // looks for the window manager's frame after the first show
  int frameChecks_ = 0;
  bool frameWatched_ = false;

  QAction* CreateNewProjectAction = nullptr;
  QAction* OpenProjectAction = nullptr;
  QAction* SaveProjectAction = nullptr;
  QAction* saveProjectKeyAction_ = nullptr;  // Ctrl+R: saves without showing anywhere
  QAction* SaveProjectAsAction = nullptr;
  QAction* CloseProjectAction = nullptr;
  QAction* ExitApplicationAction = nullptr;
  QAction* DeleteAllRecordsAction = nullptr;
  QAction* PrintReportAction = nullptr;
  QAction* summaryReportAction_ = nullptr;
  QAction* ExportAction = nullptr;
  QAction* CancelChangesAction = nullptr;
  QAction* ReadFromDeviceAction = nullptr;
  QAction* DeviceUpdateAction = nullptr;
  QAction* DeviceBebugAction = nullptr;
  QAction* ScreenShotAction = nullptr;
  QAction* BuildFirmwareAction = nullptr;
  QAction* miPrinterSetup = nullptr;
  QAction* miHelp = nullptr;
  QAction* miAbout = nullptr;
  // Additions after the program's own actions.
  QAction* undoAction_ = nullptr;
  QAction* reportDetailsAction_ = nullptr;
  QAction* importAction_ = nullptr;  // "Импорт измерений…"
  QAction* redoAction_ = nullptr;
  QAction* supportInfoAction_ = nullptr;  // "Сведения для поддержки..."
  QAction* limitsAction_ = nullptr;
  QAction* filterAction_ = nullptr;  // "Найти и отобрать…": the filter bar of "Данные"
  QAction* newObjectSurveyAction_ = nullptr;  // "Новое обследование объекта…": a project from an object's template

  QMenuBar* MainMenu = nullptr;
  QToolBar* ToolBar = nullptr;
  QStatusBar* StatusBar = nullptr;
  QFrame* MainBevel = nullptr;
  QTabWidget* PageControl = nullptr;
  QWidget* DescriptionTabSheet = nullptr;
  GridPage* DataTabSheet = nullptr;
  QPlainTextEdit* DescriptionDBMemo = nullptr;
  QList<QLabel*> statusPanels_;

  StatisticsTab* statisticsTab_ = nullptr;
  ChartTab* chartTab_ = nullptr;
  ThicknessMapTab* mapTab_ = nullptr;
  DynamicsPage* dynamics_ = nullptr;  // points, the comparison with earlier surveys, the survey history
  ReadingsCache* readingsCache_ = nullptr;
  MemoFieldLink* dsDesc = nullptr;

  QString startProject_;
  QString pendingOutsideProject_;
  QTimer* outsideProjectTimer_ = nullptr;
  bool openingOutsideProject_ = false;
};

}  // namespace velk
