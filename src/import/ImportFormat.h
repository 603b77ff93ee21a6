#pragma once
// The kinds of file the import reads, one reader each (a file of its own under import/), behind one interface:
// the driver (MeasurementImport.cpp) decodes the bytes, asks the readers in turn which one takes the text, lets
// it read the rows, and then settles what holds for the whole file (day and month order, the file's date,
// implausible readings). A new kind of file is a new reader added to ImportFormatReaders().
#include <QString>
#include <QStringView>
#include <vector>

#include "import/MeasurementImport.h"

namespace velk {

class ImportFormatReader {
 public:
  virtual ~ImportFormatReader() = default;
  virtual ImportFormat Kind() const = 0;
  // "Экспорт этой программы", …: what the dialog and --dry-run call the kind.
  virtual QString Title() const = 0;
  // Whether the decoded text is of this kind.
  virtual bool Recognises(QStringView text, const ImportOptions& options) const = 0;
  // Reads the rows into `reading`: their dates as written (DateParts), a date for the whole file when the file
  // gives one, the lines it refuses. Throws ImportError for a file it cannot read at all.
  virtual void Read(QStringView text, const ImportOptions& options, int previewLines, ImportReading& reading) const = 0;
};

// In the order they are asked; the delimited reader, which takes any text, is the last.
std::vector<const ImportFormatReader*> ImportFormatReaders();
const ImportFormatReader& ReaderOf(ImportFormat format);

// The separator of a delimited text: the one that splits its header (below any preamble) into named columns,
// else the one of its first line that is not blank.
QChar DelimitedSeparatorOf(QStringView text);

const ImportFormatReader& OwnCsvFormat();
const ImportFormatReader& GridMatrixFormat();
const ImportFormatReader& DelimitedFormat();

}  // namespace velk
