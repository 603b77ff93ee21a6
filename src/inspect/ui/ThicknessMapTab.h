#pragma once
// The "Карта толщин" tab: the readings of points whose labels name grid places, laid out as that grid
// (see inspect/ThicknessMap.h). Each place shows its least reading with the row's decimals, on the fill
// the grid gives that reading against its limits; while a comparison with earlier surveys is active it
// may instead be coloured by the point's remaining life. A tooltip names the label, its readings and
// the material; a click asks for the row of the least reading. Labels that name no grid place are
// listed beside the map.
//
// Only the places in view are painted, so a map of 256 × 256 places paints as fast as a small one.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "base/ListenerList.h"
#include "inspect/Corrosion.h"
#include "inspect/ThicknessMap.h"

class QComboBox;
class QLabel;
class QListWidget;
class QScrollArea;

namespace velk {

class ReadingsCache;
class TMainDataModule;

// How the map colours its places.
enum class MapColouring { Limits, RemainingLife };

// The painted grid: row names down the left, column numbers along the top, a cell per place.
class ThicknessMapView : public QWidget {
  Q_OBJECT
 public:
  explicit ThicknessMapView(QWidget* parent = nullptr);

  void SetMap(ThicknessMap map);
  const ThicknessMap& Map() const { return map_; }
  // Remaining lives per cell of the map (NaN: none), for MapColouring::RemainingLife; empty to colour by limits.
  void SetLives(std::vector<double> lives, double redYears, double yellowYears);

  // The place under a point of the widget: (row, column), or nothing over a heading or outside.
  std::optional<std::pair<int, int>> PlaceAt(const QPoint& point) const;
  QRect CellRect(int row, int column) const;
  QString CellText(int row, int column) const;
  QString ToolTipOf(int row, int column) const;
  QColor CellFill(int row, int column) const;
  QSize sizeHint() const override;

 signals:
  // A place with a reading was clicked: the row (0-based, grid order) of its least reading.
  void rowClicked(int position);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int RowHeadingWidth() const;
  double LifeAt(int row, int column) const;  // NaN: none

  ThicknessMap map_;
  std::vector<double> lives_;
  double redYears_ = 2;
  double yellowYears_ = 5;
  int cellWidth_ = 0;
  int cellHeight_ = 0;
  int rowHeadingWidth_ = 0;
};

class ThicknessMapTab : public QWidget {
  Q_OBJECT
 public:
  // The cache and the store must outlive the tab.
  ThicknessMapTab(ReadingsCache& cache, TMainDataModule& store, QWidget* parent = nullptr);

  // Reads the readings and labels again and lays out the map.
  void Refresh();
  // nullopt: all materials.
  void SetMaterial(const std::optional<QString>& material);
  // Where the active comparison comes from (nullptr while none is active), asked only while the map
  // is coloured by remaining life, and the lives under which a place is red or yellow.
  using ComparisonSource = std::function<const ComparedSurveys*()>;
  void SetComparisonSource(ComparisonSource source, double redYears, double yellowYears);
  // A comparison started, stopped or changed: the choice of colouring follows.
  void ComparisonChanged(bool active);
  void SetColouring(MapColouring colouring);

  QComboBox* MaterialComboBox = nullptr;
  QComboBox* ColouringComboBox = nullptr;
  ThicknessMapView* MapView = nullptr;
  QListWidget* OtherLabelsList = nullptr;

 signals:
  void rowClicked(int position);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillMaterials();
  void ApplyLives();

  ReadingsCache& cache_;
  TMainDataModule& store_;
  ListenerRegistration labelsListener_;
  QScrollArea* scrollArea_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
  std::optional<QString> material_;
  ComparisonSource comparison_;
  bool comparisonActive_ = false;
  double redYears_ = 2;
  double yellowYears_ = 5;
  MapColouring colouring_ = MapColouring::Limits;
  bool stale_ = true;
};

}  // namespace velk
