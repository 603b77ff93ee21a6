#pragma once
// "Импорт измерений…": the file's first lines with the value each column holds (which the user may change), the
// choices for what the file does not say (unit, date order, date, material), the first rows as they will be
// stored, what was settled for the whole file, and every refused, skipped and implausible line with its reason.
#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "import/ImportMemory.h"
#include "import/MeasurementImport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace velk {

class ImportDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewLines = 12;
  // Rows shown as they will be stored.
  static constexpr int kShownRows = 20;
  // Columns the preview shows at most; a file with more says how many it has.
  static constexpr int kShownColumns = 50;

  // `bytes` are the file's (ReadImportFileBytes); `path` names it; `remembered` are the choices kept for a
  // file whose header reads the same.
  ImportDialog(const QString& path, QByteArray bytes, const std::optional<ImportChoices>& remembered = std::nullopt,
               QWidget* parent = nullptr);

  // The file read with the columns and the choices made; valid when Readable().
  const ImportReading& Reading() const { return reading_; }
  bool Readable() const { return readable_; }
  // What to remember for files with the same header; nothing when the user changed nothing.
  std::optional<ImportChoices> Choices() const;
  QString HeaderKey() const;

  QTableWidget* PreviewTable;
  std::vector<QComboBox*> ColumnBoxes;  // one per shown column of the preview, above it
  QLabel* MoreColumnsLabel;
  QComboBox* UnitBox;
  QComboBox* DateOrderBox;
  QLineEdit* DateEdit;
  QLineEdit* MaterialEdit;
  QCheckBox* StripFormulaBox;
  QCheckBox* LeaveOutImplausibleBox;
  QTableWidget* RowsTable;
  QLabel* SettingsLabel;
  QPlainTextEdit* ProblemsText;
  QLabel* SummaryLabel;

 private:
  void Reread(bool fromBoxes);
  void ShowMapping(const ColumnMapping& mapping);
  void ShowRows();
  ImportOptions Options(bool fromBoxes) const;

  QByteArray bytes_;
  ImportReading reading_;
  ColumnMapping detected_;  // as the file's header names the columns
  bool readable_ = false;
  bool fixedColumns_ = false;  // the program's own export and the grid matrix: their columns are fixed
  bool boxesChanged_ = false;
  QPushButton* importButton_ = nullptr;
};

}  // namespace velk
