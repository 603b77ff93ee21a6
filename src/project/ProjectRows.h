#pragma once
// The rows of a project read at once, column by column, in the grid's order (date-time, then number), with
// what the project keeps beside them (limits, report details, point labels, file name): the one read of a
// project that the inspector's readings, the surveys of a comparison and the surveys of the history are built
// from, so that they agree on every value, every null and every default.
#include <QString>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "project/DateTimeValue.h"
#include "project/ReportDetails.h"
#include "project/ThicknessLimits.h"

namespace velk {

class TMainDataModule;

// The decimals of a row that holds no "Accuracy": what the grid shows it with.
constexpr int32_t kMissingAccuracy = 0;

// An integer column with its nulls.
struct IntegerRowColumn {
  std::vector<int32_t> values;  // 0 where null
  std::vector<uint8_t> isNull;  // 1: the row holds no value

  std::optional<int32_t> At(size_t row) const {
    return isNull[row] ? std::nullopt : std::optional<int32_t>(values[row]);
  }
  int32_t ValueOr(size_t row, int32_t fallback) const { return isNull[row] ? fallback : values[row]; }
};

struct ProjectRows {
  static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

  QString fileName;     // full path of the project's file; empty for a project read from no file
  QString description;  // the text of the tab "Описание"
  ThicknessLimits limits;
  ReportDetailValues details;
  bool hasLabels = false;  // some row has a point label

  // Per row, 0-based in the grid's order.
  std::vector<TDateTime> DateTime;  // NaN where null
  std::vector<double> H;            // metres, as stored; NaN where null
  // 1 where the row holds no "DateTime", no "H": a stored NaN is not a null, and is written as one.
  std::vector<uint8_t> dateTimeNull;
  std::vector<uint8_t> hNull;
  IntegerRowColumn Number;
  IntegerRowColumn StuffVelocity;
  IntegerRowColumn PECType;
  IntegerRowColumn Accuracy;
  std::vector<int32_t> material;   // index into materials
  std::vector<QString> materials;  // in the order of their first row; a row without a name has ""
  std::vector<QString> labels;     // point label of every row; "" for a row without one
  std::vector<QString> comments;   // of every row ("" for none); empty unless asked for

  int size() const { return static_cast<int>(DateTime.size()); }
  // The decimals the row's thickness is shown with: its "Accuracy", or kMissingAccuracy.
  int32_t ShownAccuracy(size_t row) const { return Accuracy.ValueOr(row, kMissingAccuracy); }
  const QString& MaterialOf(size_t row) const { return materials[static_cast<size_t>(material[row])]; }
  // The stored thickness in millimetres; NaN where null or not finite.
  double Millimetres(size_t row) const;
  bool HasDateTime(size_t row) const { return !dateTimeNull[row]; }
  bool HasH(size_t row) const { return !hNull[row]; }
};

// Whether the comments are read too: they are the costliest column, and only the history keeps them.
enum class RowComments { Without, With };

// The open project's rows; no rows (and the store's file name) while no project is open.
ProjectRows ReadProjectRows(const TMainDataModule& store, RowComments comments = RowComments::Without);

// A project file that could not be read; the message (Russian, UTF-8) names the file.
class ProjectReadError : public std::runtime_error {
 public:
  ProjectReadError(const QString& path, const QString& reason);
  QString Message() const { return QString::fromUtf8(what()); }
};

// The project at `path` read as the window would open it, but without its lock and without writing
// anything: a file that another program holds or that lies on a read-only medium is read and left as it
// is. Throws ProjectReadError when it cannot be read.
ProjectRows ReadProjectRowsFile(const QString& path, RowComments comments = RowComments::Without);

}  // namespace velk
