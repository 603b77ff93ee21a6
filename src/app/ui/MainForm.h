#pragma once
// The program's main window: menu, tool bar, the project's description and measurement grid, the
// status bar; the actions with their enabling rules; the settings and the project sequences.
#include <QMainWindow>
#include <QMessageBox>
#include <memory>

#include "base/ServiceAccess.h"
#include "base/ui/MainContext.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTableView;
class QToolBar;
class QToolButton;
class QFrame;
class QMenu;
class QTimer;

namespace velk {

class MeasurementTableModel;
class TProjectLock;
class TChartTab;
class TLimitsEditor;
class TMemoFieldLink;
class TReadingsCache;
class TStatisticsTab;
class TRowIndicatorHeader;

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
  void FormCreate();
  void CreateActions();
  void CreateMenu();
  void CreateToolBar();
  void CreateClientArea();
  QWidget* CreateDataTab();
  QWidget* CreateCommentPanel();
  void CreateStatusBar();
  void BindStore();
  void BindInspector();
  void SelectMeasurement(int position);
  void ApplyServiceVisibility();
  void SizeGridColumns();
  void ShowPageControl(bool shown);
  void UpdateNavigator();
  void OnGridRowChanged(int row);
  void OnStoreRowChanged(int row);
  bool FormCloseQuery();
  bool LockProject(const QString& path);
  void UnlockProject();
  // Asked before the open project is written over a file another program changed: Yes writes over
  // it, No keeps the file on disk, Cancel stops.
  QMessageBox::StandardButton AskOverwriteReplaced();
  void OpenPendingOutsideProject();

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
  void miHelpClick();
  void miAboutClick();
  void NavigatorClick(int button);

  QAction* MakeAction(const char* objectName, const QString& caption, const QString& shortHint, const QString& longHint,
                      int picture, void (TMainForm::*handler)());
  void Connect(QAction* action, void (TMainForm::*handler)());

  std::unique_ptr<TMainDataModule> MainDataModule;
  // Held while a project is open, so that no other program writes it meanwhile.
  std::unique_ptr<TProjectLock> projectLock_;
  QString lockedPath_;
  int32_t PSW = 0;
  QString ProjectName;
  QString ProjectPath;
  int32_t InkColor_ = 0;
  int32_t BackgroundColor_ = 0xFFFFFF;
  bool actionListActive_ = false;
  bool focusGridWhenShown_ = false;

  QAction* CreateNewProjectAction = nullptr;
  QAction* OpenProjectAction = nullptr;
  QAction* SaveProjectAction = nullptr;
  QAction* SaveProjectKeyAction = nullptr;  // Ctrl+R: saves without showing anywhere
  QAction* SaveProjectAsAction = nullptr;
  QAction* CloseProjectAction = nullptr;
  QAction* ExitApplicationAction = nullptr;
  QAction* DeleteAllRecordsAction = nullptr;
  QAction* PrintReportAction = nullptr;
  QAction* SummaryReportAction = nullptr;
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

  QToolBar* ToolBar = nullptr;
  QFrame* MainBevel = nullptr;
  QTabWidget* PageControl = nullptr;
  QWidget* DescriptionTabSheet = nullptr;
  QWidget* DataTabSheet = nullptr;
  QPlainTextEdit* DescriptionDBMemo = nullptr;
  QTableView* MainDBGrid = nullptr;
  TRowIndicatorHeader* rowIndicator_ = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* CommentPanel = nullptr;
  QPlainTextEdit* CommentDBMemo = nullptr;
  QWidget* ResultDBNavigator = nullptr;
  QList<QToolButton*> navigatorButtons_;
  QList<QLabel*> statusPanels_;

  TLimitsEditor* LimitsEditor = nullptr;
  TStatisticsTab* StatisticsTabSheet = nullptr;
  TChartTab* ChartTabSheet = nullptr;
  TReadingsCache* readingsCache_ = nullptr;

  MeasurementTableModel* gridModel_ = nullptr;
  TMemoFieldLink* descriptionLink_ = nullptr;
  TMemoFieldLink* commentLink_ = nullptr;
  bool syncingRow_ = false;

  QString startProject_;
  QString pendingOutsideProject_;
  QTimer* outsideProjectTimer_ = nullptr;
  bool openingOutsideProject_ = false;
};

}  // namespace velk
