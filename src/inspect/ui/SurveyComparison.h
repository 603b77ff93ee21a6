#pragma once
// The window's comparison with earlier surveys: the surveys read from earlier project files, and the
// open project as one more survey, compared again whenever its rows, point labels or limits change.
// It belongs to the window's state, not to the project file: nothing of it is saved.
#include <QObject>
#include <QPointer>
#include <optional>
#include <vector>

#include "base/ListenerList.h"
#include "inspect/Corrosion.h"
#include "project/DataSet.h"

namespace velk {

class DynamicsTab;
class MainContext;

class SurveyComparison : public QObject, private DataSetObserver {
  Q_OBJECT
 public:
  // The store must outlive the comparison.
  explicit SurveyComparison(TMainDataModule& store, QObject* parent = nullptr);
  ~SurveyComparison() override;

  bool IsActive() const { return !earlier_.empty(); }
  // Compares the open project with these surveys from now on.
  void Start(std::vector<Survey> earlier);
  // Compares these surveys alone, without the open project: an object's survey history, which may hold
  // the open project already.
  void StartAlone(std::vector<Survey> surveys);
  // Whether the open project is the comparison's last survey.
  bool IncludesOpenProject() const { return withOpenProject_; }
  void Stop();
  // The maximum interval of the next comparison (a sound one: see CheckMaxInterval).
  void SetSettings(const CorrosionSettings& settings);
  const CorrosionSettings& Settings() const { return settings_; }

  // The comparison as it stands, computed again when something changed since; nullptr while none is
  // active. Throws nothing: a project that cannot be compared gives an empty comparison.
  const ComparedSurveys* Current();

  // The tab that shows the comparison; it is filled when it is shown and the comparison changed.
  void AttachTab(DynamicsTab* tab);

 signals:
  // The comparison started, stopped or must be computed again; posted once per turn of the event loop.
  void changed();

 private:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void Invalidate();
  void ProjectChanged();
  void FillTab();
  void RowsReset() override { ProjectChanged(); }
  void RowInserted(int) override { ProjectChanged(); }
  void RowRemoved(int) override { ProjectChanged(); }
  void RowChanged(int) override { ProjectChanged(); }
  void CurrentRowChanged(int) override {}

  TMainDataModule& store_;
  std::vector<Survey> earlier_;
  bool withOpenProject_ = true;
  CorrosionSettings settings_;
  std::optional<ComparedSurveys> current_;
  QPointer<DynamicsTab> tab_;
  bool tabStale_ = true;
  bool signalPosted_ = false;
  ListenerRegistration limitsListener_;
  ListenerRegistration labelsListener_;
  ObserverRegistration registration_;
};

// "Сравнить с обследованиями…": asks for one or more earlier project files, reads them (only reads:
// no lock is taken and nothing is written) and starts the comparison with them. A file that cannot be
// read is named in an error box and nothing changes. Returns whether a comparison was started.
bool CompareWithSurveysActionExecute(MainContext& context, SurveyComparison& comparison);

}  // namespace velk
