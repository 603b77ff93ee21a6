#include "import/ui/ImportDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/ui/MainContext.h"
#include "base/ui/Prompts.h"

namespace velk {

namespace {

constexpr ImportColumn kChoices[] = {
    ImportColumn::Skip,   ImportColumn::DateTime, ImportColumn::Date,     ImportColumn::Time,  ImportColumn::Thickness,
    ImportColumn::Number, ImportColumn::Material, ImportColumn::Velocity, ImportColumn::Label, ImportColumn::Comment};

// At most this many refused lines are listed in the question; the summary after the import lists them all.
constexpr int kListedRefusals = 15;

QString SeparatorName(QChar separator) {
  if (separator == QLatin1Char('\t')) return QStringLiteral("табуляция");
  return QStringLiteral("«%1»").arg(separator);
}

}  // namespace

ImportDialog::ImportDialog(const QString& path, QByteArray bytes, QWidget* parent)
    : QDialog(parent), bytes_(std::move(bytes)) {
  setObjectName(QStringLiteral("ImportDialog"));
  setWindowTitle(QStringLiteral("Импорт измерений"));
  auto* layout = new QVBoxLayout(this);
  auto* fileLabel = new QLabel(QStringLiteral("Файл: %1").arg(QDir::toNativeSeparators(path)), this);
  fileLabel->setObjectName(QStringLiteral("FileLabel"));
  fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(fileLabel);

  const std::vector<QStringList> preview = ImportPreviewCells(bytes_, kPreviewLines);
  int columns = 0;
  for (const QStringList& line : preview) columns = std::max(columns, static_cast<int>(line.size()));
  PreviewTable = new QTableWidget(static_cast<int>(preview.size()) + 1, columns, this);
  PreviewTable->setObjectName(QStringLiteral("PreviewTable"));
  PreviewTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  PreviewTable->verticalHeader()->setVisible(false);
  for (int c = 0; c < columns; ++c) {
    auto* box = new QComboBox(PreviewTable);
    box->setObjectName(QStringLiteral("ColumnBox%1").arg(c));
    for (ImportColumn choice : kChoices) box->addItem(ColumnTitle(choice), static_cast<int>(choice));
    PreviewTable->setCellWidget(0, c, box);
    ColumnBoxes.push_back(box);
  }
  for (int r = 0; r < static_cast<int>(preview.size()); ++r)
    for (int c = 0; c < static_cast<int>(preview[static_cast<size_t>(r)].size()); ++c)
      PreviewTable->setItem(r + 1, c, new QTableWidgetItem(preview[static_cast<size_t>(r)][c]));
  PreviewTable->resizeColumnsToContents();
  layout->addWidget(PreviewTable, 1);

  auto* form = new QFormLayout;
  MaterialEdit = new QLineEdit(this);
  MaterialEdit->setObjectName(QStringLiteral("MaterialEdit"));
  MaterialEdit->setMaxLength(16);
  form->addRow(QStringLiteral("Материал строк, для которых файл его не называет:"), MaterialEdit);
  layout->addLayout(form);

  SummaryLabel = new QLabel(this);
  SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
  SummaryLabel->setWordWrap(true);
  layout->addWidget(SummaryLabel);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  importButton_ = buttons->button(QDialogButtonBox::Ok);
  importButton_->setText(QStringLiteral("Импортировать"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  Reread(false);
  for (QComboBox* box : ColumnBoxes) connect(box, &QComboBox::currentIndexChanged, this, [this] { Reread(true); });
  connect(MaterialEdit, &QLineEdit::textChanged, this, [this] { Reread(true); });
  resize(760, 460);
}

void ImportDialog::ShowMapping(const ColumnMapping& mapping) {
  for (size_t c = 0; c < ColumnBoxes.size(); ++c) {
    const ImportColumn column = c < mapping.columns.size() ? mapping.columns[c] : ImportColumn::Skip;
    QSignalBlocker block(ColumnBoxes[c]);
    ColumnBoxes[c]->setCurrentIndex(ColumnBoxes[c]->findData(static_cast<int>(column)));
  }
}

void ImportDialog::Reread(bool fromBoxes) {
  ImportOptions options;
  options.material = MaterialEdit->text().trimmed();
  readable_ = false;
  try {
    if (fromBoxes && !ownExport_) {
      ColumnMapping mapping;
      for (QComboBox* box : ColumnBoxes)
        mapping.columns.push_back(static_cast<ImportColumn>(box->currentData().toInt()));
      while (!mapping.columns.empty() && mapping.columns.back() == ImportColumn::Skip) mapping.columns.pop_back();
      options.columns = mapping;
    }
    reading_ = ReadImportBytes(bytes_, options);
    readable_ = true;
  } catch (const ImportError& e) {
    reading_ = {};
    SummaryLabel->setText(e.Message());
  }
  if (readable_) {
    if (!fromBoxes) {
      ShowMapping(reading_.mapping);
      ownExport_ = reading_.format == ImportFormat::OwnExport;
    }
    const QString kind = reading_.format == ImportFormat::OwnExport
                             ? QStringLiteral("Экспорт этой программы")
                             : QStringLiteral("Столбцы через %1").arg(SeparatorName(reading_.separator));
    QString text =
        QStringLiteral("%1, %2. Строк с измерениями: %3").arg(kind, reading_.encoding).arg(reading_.rows.size());
    if (!reading_.refused.empty()) text += QStringLiteral(", с ошибками: %1").arg(reading_.refused.size());
    SummaryLabel->setText(text + QLatin1Char('.'));
    // The program's own export has fixed columns.
    for (QComboBox* box : ColumnBoxes) box->setEnabled(reading_.format == ImportFormat::Delimited);
  }
  importButton_->setEnabled(readable_ && !reading_.rows.empty());
}

void ImportMeasurementsActionExecute(MainContext& context) {
  QWidget* window = context.Window();
  FileDialogRequest request;
  request.title = QStringLiteral("Импорт измерений");
  request.filterLabel = QStringLiteral("Текстовые файлы (*.csv *.txt *.tsv)");
  request.filterPattern = QStringLiteral("*.csv *.txt *.tsv");
  request.initialFolder = context.GetProjectPath();
  request.confirmOverwrite = false;
  request.fileMustExist = true;
  const QString path = Prompts().OpenFileName(window, request);
  if (path.isEmpty()) return;
  QByteArray bytes;
  try {
    bytes = ReadImportFileBytes(path);
    ImportPreviewCells(bytes, 1);  // a file that is no text is told before any dialog
  } catch (const ImportError& e) {
    ShowError(window, e.Message());
    return;
  }
  ImportDialog dialog(path, std::move(bytes), window);
  if (dialog.exec() != QDialog::Accepted || !dialog.Readable()) return;
  ImportReading reading = dialog.Reading();
  if (!reading.refused.empty()) {
    const std::vector<RefusedLine> listed(
        reading.refused.begin(), reading.refused.begin() + std::min<size_t>(reading.refused.size(), kListedRefusals));
    QString question =
        QStringLiteral("В файле строк с ошибками: %1.\n\n").arg(reading.refused.size()) + RefusedLinesText(listed);
    if (listed.size() < reading.refused.size()) question += QStringLiteral("…\n");
    question += QStringLiteral("\nДобавить верные строки (%1)? «Нет» — не добавлять ничего.").arg(reading.rows.size());
    if (Prompts().Message(window, QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No) !=
        QMessageBox::Yes)
      return;
  }
  const AddedRows added = AddImportedRows(context.DataModule(), reading);
  reading.refused.clear();  // told already
  ShowInformation(window, ImportSummaryText(reading, added));
  context.FocusGrid();
}

}  // namespace velk
