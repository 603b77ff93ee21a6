// The window's side of measurement points, the comparison with earlier surveys and the survey history: the
// "Точка" column and its edits, point numbering, the "Динамика" tab filled from project files and from the
// history with the figures velk-r7-cli prints, adding to the history, and the workbook of an active comparison.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

#include "app/ui/DynamicsPage.h"
#include "app_ui/ShellFixture.h"
#include "base/AppSettings.h"
#include "download/ui/DownloadSummaryForm.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryDsn.h"
#include "history/HistoryStore.h"
#include "history/ui/HistoryDialogs.h"
#include "history/ui/HistoryWindow.h"
#include "inspect/Corrosion.h"
#include "inspect/CorrosionTable.h"
#include "inspect/ui/DynamicsTab.h"
#include "project/MeasurementTableModel.h"
#include "project/ProjectUndo.h"
#include "sim/Backend.h"

namespace velk::testing {
namespace {

const QString kSteel = QStringLiteral("Сталь 20");
const QString kCopper = QStringLiteral("Медь");
const QString kObject = QStringLiteral("Трубопровод К-3");

// One measurement place of the object: its label ("" = matched by position), material, and the thickness
// of the earlier and the current survey (NaN: not measured then).
struct PlaceRow {
  const char* label;
  const QString& material;
  double earlier;
  double current;
};
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
// Two years apart, against 6 mm for the steel and 5 mm for the rest: У-1 loses 0.5 mm a year with 6 years
// left, У-2 0.7 mm a year with under a year left (red), У-3 0.6 mm a year with 3 years left (yellow); the
// copper row is matched by its position; У-9 is new and has no partner.
const PlaceRow kPlaces[] = {
    {"У-1", kSteel, 10.0, 9.0}, {"У-2", kSteel, 8.0, 6.6},   {"", kCopper, 7.0, 6.9},
    {"У-3", kSteel, 9.0, 7.8},  {"У-9", kSteel, kNone, 8.0},
};

class DynamicsWindowTest : public ShellTest {
 protected:
  void SetUp() override {
    // The history's default file and the program's per-user folders stay inside the test.
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME"}) {
      saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
      const QString folder = xdg_.filePath(QLatin1String(name));
      ASSERT_TRUE(QDir().mkpath(folder));
      qputenv(name, QFile::encodeName(folder));
    }
    ShellTest::SetUp();
  }
  void TearDown() override {
    ShellTest::TearDown();
    for (const SavedVariable& v : saved_) {
      if (v.wasSet)
        qputenv(v.name, v.value);
      else
        qunsetenv(v.name);
    }
  }

  // A survey of the object as a project file, saved and closed.
  QString MakeSurvey(const QString& name, bool current) {
    const QString path = Path(name);
    TMainDataModule store;
    EXPECT_TRUE(CreateAndOpenProject(store, path));
    const TDateTime day = current ? At(2026, 3, 2, 10) : At(2024, 3, 2, 10);
    std::vector<std::pair<int, QString>> labels;
    int row = 0;
    for (const PlaceRow& place : kPlaces) {
      const double mm = current ? place.current : place.earlier;
      if (std::isnan(mm)) continue;
      TMeasurement m;
      m.DateTime = day + row / 1440.0;
      m.Number = row + 1;
      m.Accuracy = 2;
      m.StuffName = place.material;
      m.StuffVelocity = 5920;
      m.H = mm / 1000.0;
      EXPECT_TRUE(store.AddMeasurement(m));
      if (*place.label) labels.emplace_back(row, QString::fromUtf8(place.label));
      ++row;
    }
    store.Details().SetPointLabels(labels);
    ThicknessLimits limits;
    limits.project.minimum = 5.0;
    limits.materials.push_back({kSteel, {std::nullopt, 6.0}});
    store.Details().SetLimits(limits);
    store.SaveProject();
    store.DiscardProject();
    return path;
  }

  DynamicsPage& Page() {
    auto* page = Window().findChild<DynamicsPage*>();
    EXPECT_NE(page, nullptr);
    return *page;
  }
  QTabWidget* Pages() { return Find<QTabWidget>("PageControl"); }
  QStringList TabTitles() {
    QStringList titles;
    for (int i = 0; i < Pages()->count(); ++i) titles << Pages()->tabText(i);
    return titles;
  }

  // Runs `work` on the dialog of type T as soon as it is the active modal window (it may come after the
  // database was read on a worker), then lets the command go on.
  template <typename T>
  bool WhenShown(QAction* action, const std::function<void(T&)>& work) {
    bool shown = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
      if (!dialog || shown) return;
      shown = true;
      poll.stop();
      work(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    poll.start();
    action->trigger();
    return shown;
  }

  // What the window told the user, without the questions after each add whether the project becomes the object's
  // template (left unanswered: the template stays as it is).
  std::vector<PromptCall> Told() const {
    std::vector<PromptCall> told;
    for (const PromptCall& c : prompts_.Messages())
      if (!(c.icon == QMessageBox::Question && c.text.contains(QStringLiteral("шаблон объекта")))) told.push_back(c);
    return told;
  }

  bool AddToHistory(const QString& object) {
    return WhenShown<HistoryAddDialog>(Find("AddToHistoryAction"), [&](HistoryAddDialog& dialog) {
      dialog.ObjectBox->setEditText(object);
      dialog.InspectorEdit->setText(QStringLiteral("Петров И. С."));
      dialog.AddButton->click();
    });
  }

  // The lines velk-r7-cli prints for the arguments, without the header.
  QStringList CliLines(const QStringList& arguments) {
    QProcess cli;
    cli.start(QStringLiteral(VELK_CLI_PATH), arguments);
    EXPECT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty()) lines.removeFirst();
    return lines;
  }
  static QStringList PointLines(const QStringList& lines) {
    QStringList points;
    for (const QString& line : lines)
      if (!line.startsWith(QLatin1Char('#'))) points << line;
    return points;
  }
  // Lines as one text, so that a difference shows readably.
  static std::string Text(const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); }
  // What the tab shows, in the words of velk-r7-cli.
  QStringList TabPointLines() {
    QStringList lines;
    for (const CorrosionPoint& point : Page().Tab()->Comparison().points) lines << CorrosionLine(point);
    return lines;
  }
  QColor RowColour(const QString& label) {
    const QAbstractItemModel* model = Page().Tab()->PointsView->model();
    for (int row = 0; row < model->rowCount(); ++row) {
      if (model->index(row, 0).data().toString() == label)
        return model->index(row, 0).data(Qt::BackgroundRole).value<QColor>();
    }
    ADD_FAILURE() << "no point " << label.toStdString();
    return {};
  }
  QString HistoryFile() const { return xdg_.filePath(QStringLiteral("XDG_DATA_HOME/velk-r7/history.sqlite")); }

  struct SavedVariable {
    const char* name;
    QByteArray value;
    bool wasSet;
  };
  std::vector<SavedVariable> saved_;
  QTemporaryDir xdg_;
};

// ------------------------------------------------------------------------------------------------
// Points

TEST_F(DynamicsWindowTest, PointColumnShowsWithLabelsOrWhenTurnedOnAndTakesUndoableEdits) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  Idle();
  auto* grid = Find<QTableView>("MainDBGrid");
  auto* model = qobject_cast<MeasurementTableModel*>(grid->model());
  QAction* column = Find("PointColumnAction");
  const int columns = model->columnCount();
  ASSERT_EQ(model->pointColumn(), -1) << "a project without labels has no such column";
  EXPECT_EQ(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  ASSERT_TRUE(column->isEnabled());
  EXPECT_FALSE(column->isChecked());

  column->trigger();
  ASSERT_EQ(model->columnCount(), columns + 1);
  EXPECT_NE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
  const int point = model->pointColumn();
  EXPECT_EQ(model->headerData(point, Qt::Horizontal).toString(), QStringLiteral("Точка"));
  column->trigger();
  EXPECT_EQ(model->pointColumn(), -1) << "turned off again";
  column->trigger();

  // Typed into the grid's cell like a user does: F2 opens its editor, Enter stores it.
  grid->setCurrentIndex(model->index(1, point));
  QTest::keyClick(grid, Qt::Key_F2);
  auto* editor = grid->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr) << "the column's cells are edited in the grid";
  editor->insert(QStringLiteral("У-7"));  // QTest types Latin keys only
  QTest::keyClick(editor, Qt::Key_Return);
  Idle();  // the grid stores what was typed once the editor has taken the key
  EXPECT_EQ(Store().Details().PointLabel(1), QStringLiteral("У-7"));
  Idle();
  EXPECT_TRUE(column->isChecked());
  EXPECT_FALSE(column->isEnabled()) << "a project with labels always shows them";

  // A label the project cannot take is refused with the reason, and nothing changes.
  EXPECT_FALSE(model->setData(model->index(2, point), QString(33, QLatin1Char('x'))));
  ASSERT_FALSE(prompts_.Messages().empty());
  EXPECT_EQ(prompts_.Messages().back().icon, QMessageBox::Critical);
  EXPECT_TRUE(Store().Details().PointLabel(2).isEmpty());

  Idle();
  Find("UndoAction")->trigger();
  EXPECT_TRUE(Store().Details().PointLabel(1).isEmpty()) << "the edit is one step";
  EXPECT_FALSE(Store().Details().HasPointLabels());
  Idle();
  Find("RedoAction")->trigger();
  EXPECT_EQ(Store().Details().PointLabel(1), QStringLiteral("У-7"));
}

TEST_F(DynamicsWindowTest, NumberingLabelsEveryUnlabelledRowInOneStep) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 4);
  {
    TMainDataModule store;
    ASSERT_TRUE(store.OpenProject(path));
    store.Details().SetPointLabels({{1, QStringLiteral("1")}});
    store.SaveProject();
    store.DiscardProject();
  }
  WindowWithProject(path);
  Idle();
  const int steps = Window().Undo().Stack().count();
  ASSERT_TRUE(Find("NumberPointsAction")->isEnabled());
  Find("NumberPointsAction")->trigger();
  EXPECT_EQ(Store().Details().PointLabelColumn(),
            (std::vector<QString>{QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("4")}));
  EXPECT_EQ(Window().Undo().Stack().count(), steps + 1);
  Idle();
  Find("UndoAction")->trigger();
  EXPECT_EQ(Store().Details().PointLabelColumn(), (std::vector<QString>{{}, QStringLiteral("1"), {}, {}}));

  // Nothing left to number: the user is told so and no step is added.
  Idle();
  Find("RedoAction")->trigger();
  Find("NumberPointsAction")->trigger();
  EXPECT_EQ(prompts_.Messages().back().text, QStringLiteral("У всех измерений уже есть метки точек."));
  EXPECT_EQ(Window().Undo().Stack().count(), steps + 1);
}

// ------------------------------------------------------------------------------------------------
// Comparison with earlier project files

TEST_F(DynamicsWindowTest, ComparisonWithAFileShowsTheFiguresOfTheCliAndFollowsTheProject) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  const QString current = MakeSurvey(QStringLiteral("2026.cdsm"), true);
  const QByteArray earlierBytes = [&] {
    QFile f(earlier);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }();
  WindowWithProject(current).show();  // the tab is filled when it is in view
  Idle();
  const QStringList before = TabTitles();
  EXPECT_FALSE(before.contains(QStringLiteral("Динамика"))) << "no tab without a comparison";
  EXPECT_EQ(Page().Compared(), nullptr);

  prompts_.fileNames = {earlier};
  Find("CompareWithSurveysAction")->trigger();
  EXPECT_EQ(TabTitles(), before + QStringList{QStringLiteral("Динамика")});
  EXPECT_EQ(Pages()->currentWidget()->objectName(), QStringLiteral("DynamicsPage"));
  Idle();

  const QStringList cli =
      CliLines({QStringLiteral("compare"), earlier, current, QStringLiteral("--max-interval"), QStringLiteral("10")});
  ASSERT_EQ(PointLines(cli).size(), 4);
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(cli)));
  EXPECT_EQ(Page().Tab()->Comparison().unmatched.size(), static_cast<size_t>(cli.size() - 4));
  EXPECT_EQ(Page().Tab()->PointsView->model()->rowCount(), 4);
  EXPECT_EQ(RowColour(QStringLiteral("У-2")), QColor(255, 150, 150)) << "under 2 years";
  EXPECT_EQ(RowColour(QStringLiteral("У-3")), QColor(255, 244, 180)) << "under 5 years";
  EXPECT_FALSE(RowColour(QStringLiteral("У-1")).isValid());
  ASSERT_NE(Page().Compared(), nullptr);

  // The open project changes: the tab shows the comparison with the change.
  Store().Details().SetPointLabels({{2, QStringLiteral("У-3")}});  // the copper row: a label its earlier row lacks
  Idle();
  EXPECT_NE(Text(TabPointLines()), Text(PointLines(cli)));
  Find("UndoAction")->trigger();
  Idle();
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(cli)));

  // The workbook carries the comparison.
  prompts_.fileNames = {Path(QStringLiteral("out.xlsx"))};
  Find("ExportAction")->trigger();
  QProcess python;
  python.start(
      QStringLiteral(VELK_PYTHON3),
      {QStringLiteral("-c"),
       QStringLiteral("import openpyxl,sys\nb=openpyxl.load_workbook(sys.argv[1])\nprint('|'.join(b.sheetnames))\n"
                      "print('|'.join(str(r[0].value) for r in b['Динамика'].iter_rows()))"),
       Path(QStringLiteral("out.xlsx"))});
  ASSERT_TRUE(python.waitForFinished(60000));
  const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
  ASSERT_GE(out.size(), 2) << python.readAllStandardError().toStdString();
  EXPECT_TRUE(out[0].split(QLatin1Char('|')).contains(QStringLiteral("Динамика"))) << out[0].toStdString();
  for (const char* label : {"У-1", "У-2", "У-3"}) EXPECT_TRUE(out[1].contains(QString::fromUtf8(label))) << label;

  // Ending the comparison, or closing the project, takes the tab away; the earlier file was only read.
  Find<QPushButton>("StopComparisonButton")->click();
  EXPECT_EQ(TabTitles(), before);
  EXPECT_EQ(Page().Compared(), nullptr);
  prompts_.fileNames = {earlier};
  Find("CompareWithSurveysAction")->trigger();
  ASSERT_NE(Page().Compared(), nullptr);
  prompts_.answers = {QMessageBox::No};  // the labels edited above are not saved
  Find("CloseProjectAction")->trigger();
  EXPECT_EQ(Page().Compared(), nullptr);
  EXPECT_FALSE(TabTitles().contains(QStringLiteral("Динамика")));
  QFile again(earlier);
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), earlierBytes);
}

// The assumed smallest rate and the gauge's error of the settings give one set of figures and notes: in the
// tab, in velk-r7-cli compare and history rates (which read the same settings), and in the workbook.
TEST_F(DynamicsWindowTest, TheAssumedRateAndTheGaugesErrorGiveTheSameFiguresEverywhere) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  const QString current = MakeSurvey(QStringLiteral("2026.cdsm"), true);
  const QString history = QStringLiteral("sqlite:") + Path(QStringLiteral("history.sqlite"));
  for (const QString& path : {earlier, current}) {
    CliLines({QStringLiteral("history"), QStringLiteral("add"), path, QStringLiteral("--object"), kObject,
              QStringLiteral("--database"), history});
  }
  WindowWithProject(current).show();
  Idle();
  // The settings file the window reads and the one velk-r7-cli reads, with the same settings.
  const QByteArray settings = "[Corrosion]\nMinRate=0.3\nGaugeError=0.06\n";
  for (const QString& path :
       {SettingsReadPath(), xdg_.filePath(QStringLiteral("XDG_CONFIG_HOME/VELK-R7/velk-r7.ini"))}) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append)) << path.toStdString();
    file.write(settings);
  }
  prompts_.fileNames = {earlier};
  Find("CompareWithSurveysAction")->trigger();
  Idle();

  const QStringList files = CliLines({QStringLiteral("compare"), earlier, current});
  const QStringList rates =
      CliLines({QStringLiteral("history"), QStringLiteral("rates"), kObject, QStringLiteral("--database"), history});
  ASSERT_EQ(PointLines(files).size(), 4);
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(files)));
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(rates)));

  // The copper row lost 0.1 mm in two years, within twice the error of 0.06: its life is that of the assumed
  // 0.3 mm/year, (6.9 − 5) / 0.3, not the 38 years of the 0.05 measured.
  const QAbstractItemModel* model = Page().Tab()->PointsView->model();
  int copper = -1;
  for (int row = 0; row < model->rowCount(); ++row)
    if (model->index(row, ccPoint).data().toString() == QStringLiteral("поз. 1")) copper = row;
  ASSERT_GE(copper, 0);
  const CorrosionPoint& point = Page().Tab()->Comparison().points[static_cast<size_t>(copper)];
  ASSERT_TRUE(point.remainingLife.has_value());
  EXPECT_NEAR(*point.remainingLife, 1.9 / 0.3, 1e-9);
  EXPECT_EQ(model->index(copper, ccNote).data().toString(), QStringLiteral("в пределах погрешности"));
  EXPECT_TRUE(PointLines(files)
                  .filter(QStringLiteral("поз. 1\t"))
                  .value(0)
                  .endsWith(QStringLiteral("\tв пределах погрешности")))
      << Text(PointLines(files));
  for (int row = 0; row < model->rowCount(); ++row) {
    if (row != copper) EXPECT_EQ(model->index(row, ccNote).data().toString(), QString()) << row;
  }

  // The workbook's sheet "Динамика" has the note in its last column.
  prompts_.fileNames = {Path(QStringLiteral("out.xlsx"))};
  Find("ExportAction")->trigger();
  QProcess python;
  python.start(QStringLiteral(VELK_PYTHON3),
               {QStringLiteral("-c"),
                QStringLiteral("import openpyxl,sys\nb=openpyxl.load_workbook(sys.argv[1])\ns=b['Динамика']\n"
                               "print(s.cell(1,15).value)\n"
                               "print([r[14].value for r in s.iter_rows(min_row=2) if r[0].value=='поз. 1'][0])"),
                Path(QStringLiteral("out.xlsx"))});
  ASSERT_TRUE(python.waitForFinished(60000));
  const QStringList out = QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n'));
  ASSERT_GE(out.size(), 2) << python.readAllStandardError().toStdString();
  EXPECT_EQ(out[0], QStringLiteral("Примечание"));
  EXPECT_EQ(out[1], QStringLiteral("в пределах погрешности"));
}

// ------------------------------------------------------------------------------------------------
// The survey history

TEST_F(DynamicsWindowTest, SurveysAddedToTheHistoryCompareAsTheirFilesDo) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  const QString current = MakeSurvey(QStringLiteral("2026.cdsm"), true);
  WindowWithProject(earlier).show();
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(Window().ProjectOpenSequence(current));
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(QFileInfo::exists(HistoryFile())) << "the default history of this user";
  const std::vector<PromptCall> messages = Told();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].icon, QMessageBox::Information);
  EXPECT_TRUE(messages[1].text.contains(kObject)) << messages[1].text.toStdString();

  {
    HistoryDatabase database(ParseHistoryDsn(QString()));
    const std::vector<HistorySurveyInfo> surveys = HistoryStore(database).Surveys(kObject);
    ASSERT_EQ(surveys.size(), 2u);
    EXPECT_EQ(surveys[1].inspector, QStringLiteral("Петров И. С."));
    EXPECT_EQ(surveys[1].projectFile, current);
  }

  const bool picked = WhenShown<HistoryObjectDialog>(Find("CompareWithHistoryAction"), [](HistoryObjectDialog& d) {
    ASSERT_EQ(d.ObjectGrid->rowCount(), 1);
    EXPECT_EQ(d.ObjectGrid->item(0, 1)->text(), QStringLiteral("2"));
    d.ObjectGrid->selectRow(0);
    d.CompareButton->click();
  });
  ASSERT_TRUE(picked);
  ASSERT_TRUE(TabTitles().contains(QStringLiteral("Динамика")));
  Idle();
  const QStringList files =
      CliLines({QStringLiteral("compare"), earlier, current, QStringLiteral("--max-interval"), QStringLiteral("10")});
  const QStringList rates = CliLines({QStringLiteral("history"), QStringLiteral("rates"), kObject,
                                      QStringLiteral("--database"), QStringLiteral("sqlite:") + HistoryFile()});
  ASSERT_EQ(PointLines(files).size(), 4);
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(files)));
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(rates)));
  ASSERT_NE(Page().Compared(), nullptr);
  EXPECT_EQ(Page().Compared()->surveys.size(), 2u) << "the history's surveys alone";
  // Nor does an edit of the open project change it.
  Store().Details().SetPointLabels({{2, QStringLiteral("У-3")}});
  Idle();
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(files)));
}

TEST_F(DynamicsWindowTest, TheHistoryWindowRemovesASurveyAfterTheQuestionAndComparesAnObjectsSurveys) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  const QString current = MakeSurvey(QStringLiteral("2026.cdsm"), true);
  WindowWithProject(earlier).show();
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(Window().ProjectOpenSequence(current));
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  const auto surveys = [] {
    HistoryDatabase database(ParseHistoryDsn(QString()));
    return HistoryStore(database).Surveys(kObject);
  };
  const std::vector<HistorySurveyInfo> added = surveys();
  ASSERT_EQ(added.size(), 2u);
  const size_t before = prompts_.Messages().size();

  // "No" keeps the survey; "yes" removes it, and the window lists what is left.
  prompts_.answers = {QMessageBox::No, QMessageBox::Yes};
  ASSERT_TRUE(WhenShown<HistoryWindow>(Find("HistoryWindowAction"), [&](HistoryWindow& window) {
    ASSERT_EQ(window.SurveyTree->topLevelItemCount(), 1);
    QTreeWidgetItem* object = window.SurveyTree->topLevelItem(0);
    ASSERT_EQ(object->childCount(), 2);
    window.SurveyTree->setCurrentItem(object->child(0));
    window.RemoveButton->click();
    EXPECT_EQ(window.SurveyTree->topLevelItem(0)->childCount(), 2);
    window.RemoveButton->click();
    ASSERT_EQ(window.SurveyTree->topLevelItemCount(), 1);
    EXPECT_EQ(window.SurveyTree->topLevelItem(0)->childCount(), 1);
  }));
  const std::vector<PromptCall> messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), before + 2);
  for (size_t i = before; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].icon, QMessageBox::Question);
    EXPECT_EQ(messages[i].text.left(messages[i].text.indexOf(QLatin1Char('?'))),
              QStringLiteral("Удалить из истории объекта «%1» обследование %2").arg(kObject, SurveyTitle(added[0])));
  }
  ASSERT_EQ(surveys().size(), 1u);
  EXPECT_EQ(surveys()[0].id, added[1].id);

  // Added again, the object's surveys compare in the "Динамика" tab as their files do, under the object's name.
  ASSERT_TRUE(Window().ProjectOpenSequence(earlier));
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(WhenShown<HistoryWindow>(Find("HistoryWindowAction"), [&](HistoryWindow& window) {
    window.SurveyTree->setCurrentItem(window.SurveyTree->topLevelItem(0));
    window.CompareButton->click();
  }));
  ASSERT_TRUE(TabTitles().contains(QStringLiteral("Динамика")));
  Idle();
  EXPECT_TRUE(Page().Tab()->SourcesLabel->text().startsWith(QStringLiteral("Объект «%1»").arg(kObject)))
      << Page().Tab()->SourcesLabel->text().toStdString();
  const QStringList files =
      CliLines({QStringLiteral("compare"), earlier, current, QStringLiteral("--max-interval"), QStringLiteral("10")});
  EXPECT_EQ(Text(TabPointLines()), Text(PointLines(files)));
}

TEST_F(DynamicsWindowTest, SurveysGoToTheSharedHistoryOnceAndItsPlaceIsRememberedWithoutAPassword) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  const QString current = MakeSurvey(QStringLiteral("2026.cdsm"), true);
  WindowWithProject(earlier).show();
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(Window().ProjectOpenSequence(current));
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  const QString shared = Path(QStringLiteral("office.sqlite"));
  const QString target = QStringLiteral("sqlite:") + shared;
  QString problem;
  const auto push = [&](const QString& file) {
    problem.clear();
    return WhenShown<HistoryPushDialog>(Find("PushToSharedHistoryAction"), [&](HistoryPushDialog& dialog) {
      if (!file.isNull()) {
        dialog.KindBox->setCurrentIndex(1);
        dialog.FileEdit->setText(file);
      }
      EXPECT_FALSE(dialog.PasswordEdit->isEnabled()) << "a file needs no password";
      dialog.SendButton->click();
      if (!dialog.ProblemLabel->isHidden()) problem = dialog.ProblemLabel->text();
    });
  };
  ASSERT_TRUE(push(shared));
  ASSERT_TRUE(push(QString()));  // the target offered again
  const std::vector<PromptCall> messages = prompts_.Messages();
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages[messages.size() - 2].text, QStringLiteral("Отправлено обследований: 2, уже были: 0"));
  EXPECT_EQ(messages.back().text, QStringLiteral("Отправлено обследований: 0, уже были: 2"));
  {
    HistoryDatabase database(ParseHistoryDsn(target));
    ASSERT_EQ(HistoryStore(database).Surveys(kObject).size(), 2u);
  }
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("PushTarget=") + target)) << SettingsText().toStdString();

  // A server that refuses: the dialog says why and stays; the password typed is kept nowhere.
  const size_t shownBefore = prompts_.Messages().size();
  ASSERT_TRUE(WhenShown<HistoryPushDialog>(Find("PushToSharedHistoryAction"), [&](HistoryPushDialog& dialog) {
    dialog.KindBox->setCurrentIndex(0);
    dialog.HostEdit->setText(QStringLiteral("127.0.0.1"));
    dialog.PortEdit->setText(QStringLiteral("1"));
    dialog.DatabaseEdit->setText(QStringLiteral("h"));
    EXPECT_TRUE(dialog.PasswordEdit->isEnabled());
    dialog.PasswordEdit->setText(QStringLiteral("Секрет2"));
    dialog.SendButton->click();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.ProblemLabel->text().contains(QStringLiteral("сервер не отвечает")))
        << dialog.ProblemLabel->text().toStdString();
    EXPECT_FALSE(dialog.ProblemLabel->text().contains(QStringLiteral("Секрет")));
    EXPECT_EQ(dialog.PasswordEdit->text(), QStringLiteral("Секрет2"));
  }));
  EXPECT_EQ(prompts_.Messages().size(), shownBefore) << "said in the dialog, not in a box of its own";
  EXPECT_FALSE(SettingsText().contains(QStringLiteral("Секрет"))) << SettingsText().toStdString();
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("PushTarget=postgresql:host='127.0.0.1' port='1' dbname='h'")))
      << SettingsText().toStdString();

  // The history itself is no shared history.
  ASSERT_TRUE(push(HistoryFile()));
  EXPECT_TRUE(problem.startsWith(QStringLiteral("Общая история совпадает"))) << problem.toStdString();
}

// The next survey of an object from its template: the first survey added becomes the template when the inspector
// says so; "Новое обследование объекта…" creates a project holding its limits and details; a download of another
// job's 249 readings into it is said not to fit, after the download's own summary, in a message of its own; the
// template's labels then go to the rows in their order.
TEST_F(DynamicsWindowTest, OnADesktopAForeignDownloadIntoASurveyOfAnObjectSaysItDoesNotFit) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  WindowWithProject(earlier).show();
  Idle();
  prompts_.answers = {QMessageBox::Ok, QMessageBox::Yes};  // "added", then: keep it as the object's template
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(prompts_.Messages().back().text.startsWith(
      QStringLiteral("Сохранить точки, допуски и реквизиты этого проекта как шаблон объекта «%1»").arg(kObject)))
      << prompts_.Messages().back().text.toStdString();
  const ThicknessLimits limits = Store().Details().Limits();

  const QString next = Path(QStringLiteral("2026.cdsm"));
  prompts_.fileNames = {next};
  ASSERT_TRUE(WhenShown<HistoryObjectDialog>(Find("NewObjectSurveyAction"), [&](HistoryObjectDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Новое обследование объекта"));
    dialog.ObjectGrid->selectRow(0);
    dialog.CompareButton->click();
  }));
  Idle();
  ASSERT_EQ(Store().FileName(), next);
  EXPECT_EQ(Store().Details().Limits(), limits);
  EXPECT_EQ(Store().Details().ReportDetails().object, kObject);
  EXPECT_FALSE(Store().IsModified()) << "saved as it was made";
  EXPECT_TRUE(prompts_.Messages().back().text.startsWith(
      QStringLiteral("Проект создан по шаблону объекта «%1» (точек: 3").arg(kObject)))
      << prompts_.Messages().back().text.toStdString();

  // Another job's readings: 249 of other materials, a day apart.
  QString error;
  ASSERT_TRUE(sim::InstallSimulator(
      R"({"timing":"instant","generate":{"count":249,"start":"2026-03-02 09:00:00","step_s":86400}})", &error))
      << error.toStdString();
  const size_t before = prompts_.Messages().size();
  bool summaryShown = false;
  size_t messagesWhenSummaryShown = 0;
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* summary = qobject_cast<TDownloadSummaryForm*>(QApplication::activeModalWidget())) {
      summaryShown = true;
      messagesWhenSummaryShown = prompts_.Messages().size();
      summary->CloseButton->click();
    }
  });
  closer.start(20);
  Find("ReadFromDeviceAction")->trigger();
  Idle();
  closer.stop();
  ASSERT_EQ(Store().MeasurementCount(), 249);
  ASSERT_TRUE(summaryShown);
  EXPECT_EQ(messagesWhenSummaryShown, before) << "the summary comes first";
  const std::vector<PromptCall> messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), before + 1);
  EXPECT_EQ(messages.back().icon, QMessageBox::Warning);
  const QString said = messages.back().text;
  EXPECT_TRUE(
      said.startsWith(QStringLiteral("Считанные измерения (249) не подходят к шаблону объекта «%1»: ").arg(kObject)))
      << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("измерений в проекте 249, а точек у объекта 3"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("материалов нет в шаблоне объекта: «Сталь»"))) << said.toStdString();
  EXPECT_TRUE(said.contains(QStringLiteral("даты измерений расходятся на 248 дн."))) << said.toStdString();

  // The template's labels in their order, as one step; the readings left over are counted.
  Find("LabelsFromObjectAction")->trigger();
  Idle();
  const std::vector<QString> labels = Store().Details().PointLabelColumn();
  ASSERT_EQ(labels.size(), 249u);
  EXPECT_EQ(labels[0], QStringLiteral("У-1"));
  EXPECT_EQ(labels[1], QStringLiteral("У-2"));
  EXPECT_EQ(labels[2], QStringLiteral("У-3"));
  EXPECT_TRUE(labels[3].isEmpty());
  EXPECT_TRUE(prompts_.Messages().back().text.endsWith(
      QStringLiteral("даны измерениям: 3. Измерений без метки осталось: 246, меток шаблона осталось: 0.")))
      << prompts_.Messages().back().text.toStdString();
}

TEST_F(DynamicsWindowTest, ASurveyAddedTwiceIsRefusedWithTheReason) {
  WindowWithProject(MakeSurvey(QStringLiteral("2024.cdsm"), false));
  Idle();
  ASSERT_TRUE(AddToHistory(kObject));
  ASSERT_TRUE(AddToHistory(kObject));
  const std::vector<PromptCall> messages = Told();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1].icon, QMessageBox::Critical);
  EXPECT_TRUE(messages[1].text.startsWith(QStringLiteral("Это обследование уже добавлено ")))
      << messages[1].text.toStdString();
  EXPECT_TRUE(messages[1].text.contains(QStringLiteral("в историю объекта «%1»").arg(kObject)))
      << messages[1].text.toStdString();
  HistoryDatabase database(ParseHistoryDsn(QString()));
  EXPECT_EQ(HistoryStore(database).Surveys(kObject).size(), 1u);
}

TEST_F(DynamicsWindowTest, TheAddDialogOffersTheLastInspectorAndGaugeAgain) {
  const QString earlier = MakeSurvey(QStringLiteral("2024.cdsm"), false);
  const QString current = MakeSurvey(QStringLiteral("2026.cdsm"), true);
  WindowWithProject(earlier).show();
  Idle();
  ASSERT_TRUE(WhenShown<HistoryAddDialog>(Find("AddToHistoryAction"), [&](HistoryAddDialog& dialog) {
    EXPECT_TRUE(dialog.InspectorEdit->text().isEmpty());
    dialog.ObjectBox->setEditText(kObject);
    dialog.InspectorEdit->setText(QStringLiteral("  Петров И. С. "));
    dialog.GaugeSerialEdit->setText(QStringLiteral("R7-0042"));
    dialog.AddButton->click();
  }));
  EXPECT_TRUE(SettingsText().contains(QStringLiteral("Inspector=Петров И. С.\n"))) << SettingsText().toStdString();
  ASSERT_TRUE(Window().ProjectOpenSequence(current));
  Idle();
  ASSERT_TRUE(WhenShown<HistoryAddDialog>(Find("AddToHistoryAction"), [&](HistoryAddDialog& dialog) {
    EXPECT_EQ(dialog.InspectorEdit->text(), QStringLiteral("Петров И. С."));
    EXPECT_EQ(dialog.GaugeSerialEdit->text(), QStringLiteral("R7-0042"));
    dialog.reject();
  }));
}

TEST_F(DynamicsWindowTest, AHistoryThatCannotBeOpenedIsReportedAndLeftAlone) {
  ASSERT_TRUE(QDir().mkpath(QFileInfo(HistoryFile()).absolutePath()));
  QFile damaged(HistoryFile());
  ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
  const QByteArray junk(4096, 'x');
  damaged.write(junk);
  damaged.close();
  WindowWithProject(MakeSurvey(QStringLiteral("2024.cdsm"), false));
  Idle();
  EXPECT_FALSE(AddToHistory(kObject)) << "no dialog before the history was read";
  const std::vector<PromptCall> messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Critical);
  EXPECT_FALSE(messages[0].text.isEmpty());
  QFile again(HistoryFile());
  ASSERT_TRUE(again.open(QIODevice::ReadOnly));
  EXPECT_EQ(again.readAll(), junk) << "never recreated";
}

}  // namespace
}  // namespace velk::testing
