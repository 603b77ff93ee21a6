#pragma once
// The "Динамика" tab: one line per measurement point matched over the surveys, shortest remaining
// life first, red under the red limit and yellow under the yellow one; below, the thickness of the
// selected point over the surveys with its minimum, and the rows that found no partner.
//
// The tab only shows: the surveys come from whoever has them (the open project and earlier project
// files, the survey history), through SetSurveys, or with their comparison already computed through
// ShowComparison.
#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

#include "inspect/Corrosion.h"
#include "project/MainDataModule.h"

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QSplitter;
class QTableView;
class QValueAxis;
class QCategoryAxis;

namespace velk {

// The points of a comparison as a table; the texts are made when a cell is painted, so a comparison
// of many thousand points is shown at once.
class CorrosionPointsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit CorrosionPointsModel(QObject* parent = nullptr);
  void SetPoints(const std::vector<CorrosionPoint>* points);  // not owned; nullptr shows nothing
  void SetLifeLimits(double redYears, double yellowYears);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const std::vector<CorrosionPoint>* points_ = nullptr;
  RegionalSeparators sep_;
  double red_ = 2;
  double yellow_ = 5;
};

class UnmatchedRowsModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit UnmatchedRowsModel(QObject* parent = nullptr);
  void SetRows(const std::vector<UnmatchedRow>* rows, const std::vector<Survey>* surveys);  // not owned

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const std::vector<UnmatchedRow>* rows_ = nullptr;
  const std::vector<Survey>* surveys_ = nullptr;
  RegionalSeparators sep_;
  QStringList titles_;
};

class DynamicsTab : public QWidget {
  Q_OBJECT
 public:
  explicit DynamicsTab(QWidget* parent = nullptr);

  // Compares the surveys (in any order) with the tab's settings and shows the result. Throws what
  // CompareSurveys throws.
  void SetSurveys(std::vector<Survey> surveys);
  // Shows a comparison computed elsewhere from these surveys.
  void ShowComparison(std::vector<Survey> surveys, CorrosionComparison comparison);
  void Clear();
  // The object whose surveys are compared, named in the heading; empty when files are compared.
  void SetSubject(const QString& object);
  const QString& Subject() const { return subject_; }

  // The maximum interval the next comparison uses; the lives under which a point is red or yellow.
  void SetSettings(const CorrosionSettings& settings);
  void SetLifeLimits(double redYears, double yellowYears);

  const std::vector<Survey>& Surveys() const { return surveys_; }
  const CorrosionComparison& Comparison() const { return comparison_; }
  const CorrosionSettings& Settings() const { return settings_; }

  QLabel* SourcesLabel = nullptr;
  QTableView* PointsView = nullptr;
  QChartView* PointChartView = nullptr;
  QTableView* UnmatchedView = nullptr;
  QLabel* UnmatchedLabel = nullptr;

 signals:
  // A reading the user double-clicked: its survey (index into Surveys()) and its 1-based row there.
  void readingRequested(int survey, int row);

 private:
  void Fill();
  void ShowPoint(int index);
  void OnPointDoubleClicked(const QModelIndex& index);
  bool eventFilter(QObject* watched, QEvent* event) override;
  void ShowHeading();
  void FitPointColumns();

  std::vector<Survey> surveys_;
  CorrosionComparison comparison_;
  CorrosionSettings settings_;
  QString subject_;
  QStringList pointSamples_;  // the longest text of each column, for the columns' widths
  int shownPoint_ = -1;
  CorrosionPointsModel* pointsModel_ = nullptr;
  UnmatchedRowsModel* unmatchedModel_ = nullptr;
  QChart* chart_ = nullptr;
  QLineSeries* thicknessSeries_ = nullptr;
  QScatterSeries* readingsSeries_ = nullptr;
  QLineSeries* minimumSeries_ = nullptr;
  QLineSeries* projectionSeries_ = nullptr;
  QCategoryAxis* timeAxis_ = nullptr;
  QValueAxis* thicknessAxis_ = nullptr;
};

}  // namespace velk
