#pragma once
// "Импорт измерений…": the file's first lines as they will be read, the value each column holds (which the user
// may change), the material for rows whose file names none, and what the import will read.
#include <QDialog>
#include <QString>
#include <vector>

#include "import/MeasurementImport.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velk {

class MainContext;

class ImportDialog : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kPreviewLines = 12;

  // `bytes` are the file's (ReadImportFileBytes); `path` names it.
  ImportDialog(const QString& path, QByteArray bytes, QWidget* parent = nullptr);

  // The file read with the columns and the material chosen; valid when Readable().
  const ImportReading& Reading() const { return reading_; }
  bool Readable() const { return readable_; }

  QTableWidget* PreviewTable;
  std::vector<QComboBox*> ColumnBoxes;  // one per column of the preview, above it
  QLineEdit* MaterialEdit;
  QLabel* SummaryLabel;

 private:
  void Reread(bool fromBoxes);
  void ShowMapping(const ColumnMapping& mapping);

  QByteArray bytes_;
  ImportReading reading_;
  bool readable_ = false;
  bool ownExport_ = false;  // the program's own export: its columns are fixed
  QPushButton* importButton_ = nullptr;
};

// The command of the "Файл" menu: chooses the file, shows the dialog, asks about lines with errors, adds the
// rows to the open project as one undo step and tells what was done.
void ImportMeasurementsActionExecute(MainContext& context);

}  // namespace velk
