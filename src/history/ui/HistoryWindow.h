#pragma once
// "История обследований": the history's objects with their surveys and each object's nearest inspection; a
// survey can be removed from it and an object's surveys compared in the "Динамика" tab.
#include <QDate>
#include <QDialog>
#include <optional>
#include <vector>

#include "history/HistoryStore.h"
#include "inspect/Corrosion.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace velk {

// One object as the window lists it.
struct HistoryOverviewObject {
  HistoryObject object;
  std::vector<HistorySurveyInfo> surveys;  // oldest first
  std::optional<QDate> nearestDue;         // the earliest next inspection of its points; none without one
  bool overdue = false;                    // that date lies before the day asked on
};

// Every object of the history with its surveys and its nearest inspection, the points compared as
// velk-r7-cli history due compares them. Throws HistoryError.
std::vector<HistoryOverviewObject> ReadHistoryOverview(const HistoryStore& store, const CorrosionSettings& settings,
                                                       QDate today = QDate::currentDate());

// How the window and its question name a survey: "№ 5 от 2.03.2026 (Петров И. С., измерений 120)".
QString SurveyTitle(const HistorySurveyInfo& survey);

class HistoryWindow : public QDialog {
  Q_OBJECT
 public:
  explicit HistoryWindow(const QString& where, QWidget* parent = nullptr);

  // Lists the objects; the object and the survey chosen before stay chosen when they are still there.
  void Show(std::vector<HistoryOverviewObject> overview);

  // The object of the chosen line (an object's or one of its surveys'); empty when none is chosen.
  QString ChosenObject() const;
  // The chosen survey; none when an object's line or nothing is chosen.
  std::optional<HistorySurveyInfo> ChosenSurvey() const;
  const std::vector<HistoryOverviewObject>& Overview() const { return overview_; }
  // As wide as the window would be with every column and every object's line in view.
  int PreferredWidth() const;
  // The window's first size: as large as its columns and lines want, within `available` (a screen's room).
  QSize FirstSize(const QSize& available) const;

  QLabel* DatabaseLabel = nullptr;
  QTreeWidget* SurveyTree = nullptr;
  QPushButton* CompareButton = nullptr;
  QPushButton* RemoveButton = nullptr;
  QPushButton* CloseButton = nullptr;

 signals:
  void compareRequested(const QString& object);
  void removeRequested(const velk::HistorySurveyInfo& survey);

 private:
  void UpdateButtons();
  const HistoryOverviewObject* ChosenEntry() const;
  int ObjectLinesWidth() const;

  std::vector<HistoryOverviewObject> overview_;
};

}  // namespace velk
