/*
 * Lets the user check and correct how a file will be read before importing it. The constructor
 * fills a preview table from the raw cells, with one combo box per shown column in its top row,
 * and then reads the bytes. Each later change to a column box, the unit, the date order, the date,
 * the material or a checkbox rereads the whole file. It then refreshes the rows table, the
 * problems pane, the settings line and the summary. The first reread takes its columns from the
 * file and records them in detected_. Once a column box has been set, every reread takes its
 * columns from the boxes instead. The caller reads back the last reading, its header key and the
 * choices worth remembering.
 */
#include "import/ui/ImportDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "import/ImportMemory.h"

namespace velk {

namespace {

// Every ImportColumn value, with Skip first, so a box that nothing sets shows Skip. Each box keeps
// the enum value as item data, which ShowMapping finds and Options casts back.
constexpr ImportColumn kChoices[] = {ImportColumn::Skip,     ImportColumn::DateTime,  ImportColumn::Date,
                                     ImportColumn::Time,     ImportColumn::Thickness, ImportColumn::Number,
                                     ImportColumn::Material, ImportColumn::Velocity,  ImportColumn::Label,
                                     ImportColumn::Comment,  ImportColumn::Unit};

// A tab gets a word because quoting it would show nothing visible.
QString SeparatorName(QChar separator) {
  if (separator == QLatin1Char('\t')) return QStringLiteral("табуляция");
  return QStringLiteral("«%1»").arg(separator);
}

// Cells cannot be edited; what a column holds is chosen only through the combo boxes in row 0.
QTableWidget* ReadOnlyTable(int rows, int columns, QWidget* parent, const QString& name) {
  auto* table = new QTableWidget(rows, columns, parent);
  table->setObjectName(name);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->verticalHeader()->setVisible(false);
  return table;
}

// "5.03.2024", "2024-03-05", "3/5/2024" (month first only when the day is above 12): the date of rows without one.
std::optional<QDate> TypedDate(const QString& text) {
  QString reason;
  const std::optional<DateParts> parts = ParseDateParts(text, reason);
  if (!parts) return std::nullopt;
  // The order that Evidence gives is used when there is one, and day first otherwise; DateOrderBox
  // plays no part here. A date that cannot exist in that order yields nothing, and Reread refuses
  // the typed text.
  const QDate date = parts->In(parts->Evidence().value_or(DateOrder::DayMonthYear));
  return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

}  // namespace

ImportDialog::ImportDialog(const QString& path, QByteArray bytes, const std::optional<ImportChoices>& remembered,
                           QWidget* parent)
    : QDialog(parent), bytes_(std::move(bytes)) {
  setObjectName(QStringLiteral("ImportDialog"));
  setWindowTitle(QStringLiteral("Импорт измерений"));
  auto* layout = new QVBoxLayout(this);
  auto* fileLabel = new QLabel(QStringLiteral("Файл: %1").arg(QDir::toNativeSeparators(path)), this);
  fileLabel->setObjectName(QStringLiteral("FileLabel"));
  fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(fileLabel);

  // Throws ImportError for bytes that are not text; ImportMeasurementsActionExecute checks this
  // before it builds the dialog. The cells are split as delimited text whatever kind the file is,
  // so they can differ from the columns the reading settles.
  const std::vector<QStringList> preview = ImportPreviewCells(bytes_, kPreviewLines);
  int columns = 0;
  for (const QStringList& line : preview) columns = std::max(columns, static_cast<int>(line.size()));
  // Only the first kShownColumns columns get a box. Table row 0 holds the boxes, so line r of the
  // preview goes to table row r + 1.
  const int shown = std::min(columns, kShownColumns);
  PreviewTable = ReadOnlyTable(static_cast<int>(preview.size()) + 1, shown, this, QStringLiteral("PreviewTable"));
  for (int c = 0; c < shown; ++c) {
    auto* box = new QComboBox(PreviewTable);
    box->setObjectName(QStringLiteral("ColumnBox%1").arg(c));
    for (ImportColumn choice : kChoices) box->addItem(ColumnTitle(choice), static_cast<int>(choice));
    PreviewTable->setCellWidget(0, c, box);
    ColumnBoxes.push_back(box);
  }
  for (int r = 0; r < static_cast<int>(preview.size()); ++r)
    for (int c = 0; c < std::min(shown, static_cast<int>(preview[static_cast<size_t>(r)].size())); ++c)
      PreviewTable->setItem(r + 1, c, new QTableWidgetItem(preview[static_cast<size_t>(r)][c].left(200)));
  PreviewTable->resizeColumnsToContents();
  MoreColumnsLabel = new QLabel(this);
  MoreColumnsLabel->setObjectName(QStringLiteral("MoreColumnsLabel"));
  MoreColumnsLabel->setVisible(columns > shown);
  // For example, with 30 columns in the file and 20 shown, the label reads 20 of 30 shown and 10
  // not shown.
  if (columns > shown)
    MoreColumnsLabel->setText(QStringLiteral("Показаны первые %1 столбцов из %2; ещё %3 не показаны.")
                                  .arg(shown)
                                  .arg(columns)
                                  .arg(columns - shown));

  // The titles are fixed; ShowRows fills the rows after each reread that succeeds.
  RowsTable = ReadOnlyTable(0, static_cast<int>(ImportRowTitles().size()), this, QStringLiteral("RowsTable"));
  RowsTable->setHorizontalHeaderLabels(ImportRowTitles());
  ProblemsText = new QPlainTextEdit(this);
  ProblemsText->setObjectName(QStringLiteral("ProblemsText"));
  ProblemsText->setReadOnly(true);
  ProblemsText->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* panes = new QSplitter(Qt::Vertical, this);
  auto* top = new QWidget(panes);
  auto* topLayout = new QVBoxLayout(top);
  topLayout->setContentsMargins(0, 0, 0, 0);
  topLayout->addWidget(new QLabel(QStringLiteral("Строки файла и что в каждом столбце:"), top));
  topLayout->addWidget(PreviewTable, 1);
  topLayout->addWidget(MoreColumnsLabel);
  auto* middle = new QWidget(panes);
  auto* middleLayout = new QVBoxLayout(middle);
  middleLayout->setContentsMargins(0, 0, 0, 0);
  middleLayout->addWidget(
      new QLabel(QStringLiteral("Первые измерения, как они будут записаны в проект (толщина в мм):"), middle));
  middleLayout->addWidget(RowsTable, 1);
  auto* bottom = new QWidget(panes);
  auto* bottomLayout = new QVBoxLayout(bottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  bottomLayout->addWidget(
      new QLabel(QStringLiteral("Строки, которые не будут добавлены, и неправдоподобные показания:"), bottom));
  bottomLayout->addWidget(ProblemsText, 1);
  panes->addWidget(top);
  panes->addWidget(middle);
  panes->addWidget(bottom);
  panes->setSizes({260, 220, 120});
  layout->addWidget(panes, 1);

  auto* form = new QFormLayout;
  UnitBox = new QComboBox(this);
  UnitBox->setObjectName(QStringLiteral("UnitBox"));
  for (ThicknessUnit unit : {ThicknessUnit::Millimetre, ThicknessUnit::Inch, ThicknessUnit::Mil})
    UnitBox->addItem(ThicknessUnitText(unit), static_cast<int>(unit));
  form->addRow(QStringLiteral("Единица толщины, если файл её не называет:"), UnitBox);
  DateOrderBox = new QComboBox(this);
  DateOrderBox->setObjectName(QStringLiteral("DateOrderBox"));
  for (DateOrder order : {DateOrder::DayMonthYear, DateOrder::MonthDayYear, DateOrder::YearMonthDay})
    DateOrderBox->addItem(DateOrderText(order), static_cast<int>(order));
  form->addRow(QStringLiteral("Порядок дат, если даты файла его не определяют:"), DateOrderBox);
  DateEdit = new QLineEdit(this);
  DateEdit->setObjectName(QStringLiteral("DateEdit"));
  DateEdit->setPlaceholderText(QStringLiteral("дд.мм.гггг"));
  form->addRow(QStringLiteral("Дата измерений для строк без даты (если файл её не даёт):"), DateEdit);
  MaterialEdit = new QLineEdit(this);
  MaterialEdit->setObjectName(QStringLiteral("MaterialEdit"));
  MaterialEdit->setMaxLength(16);
  form->addRow(QStringLiteral("Материал строк, для которых файл его не называет:"), MaterialEdit);
  StripFormulaBox = new QCheckBox(
      QStringLiteral("Убрать из материала, точки и комментария знаки формул («=», «+», «-», «@» в начале) и кавычки"),
      this);
  StripFormulaBox->setObjectName(QStringLiteral("StripFormulaBox"));
  form->addRow(StripFormulaBox);
  LeaveOutImplausibleBox = new QCheckBox(QStringLiteral("Не импортировать неправдоподобные показания"), this);
  LeaveOutImplausibleBox->setObjectName(QStringLiteral("LeaveOutImplausibleBox"));
  form->addRow(LeaveOutImplausibleBox);
  layout->addLayout(form);

  SettingsLabel = new QLabel(this);
  SettingsLabel->setObjectName(QStringLiteral("SettingsLabel"));
  SettingsLabel->setWordWrap(true);
  SettingsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(SettingsLabel);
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

  // Remembered settings only preset the boxes. Options always passes the boxes' unit and date
  // order, so when nothing was remembered, a file that settles neither is read in millimetres and
  // day first, the boxes' first items.
  if (remembered) {
    if (remembered->unit) UnitBox->setCurrentIndex(UnitBox->findData(static_cast<int>(*remembered->unit)));
    if (remembered->dateOrder)
      DateOrderBox->setCurrentIndex(DateOrderBox->findData(static_cast<int>(*remembered->dateOrder)));
  }
  // This first reread takes the columns from the file and sets detected_ and fixedColumns_, which
  // the check below depends on.
  Reread(false);
  // A remembered mapping is applied only when the file could be read, its kind lets columns be
  // chosen and the mapping fits the shown boxes. It then counts as a change to the boxes, so every
  // later reread takes its columns from them.
  if (remembered && remembered->columns && readable_ && !fixedColumns_ &&
      remembered->columns->columns.size() <= ColumnBoxes.size()) {
    ShowMapping(*remembered->columns);
    boxesChanged_ = true;
    Reread(true);
  }
  // Signals are connected only after the boxes are preset, so the setup above starts no extra
  // rereads.
  for (QComboBox* box : ColumnBoxes)
    connect(box, &QComboBox::currentIndexChanged, this, [this] {
      boxesChanged_ = true;
      Reread(true);
    });
  // Controls other than the column boxes keep the current source of the columns: the file until a
  // box was changed, the boxes after that.
  for (QComboBox* box : {UnitBox, DateOrderBox})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { Reread(boxesChanged_); });
  for (QLineEdit* edit : {DateEdit, MaterialEdit})
    connect(edit, &QLineEdit::textChanged, this, [this] { Reread(boxesChanged_); });
  for (QCheckBox* box : {StripFormulaBox, LeaveOutImplausibleBox})
    connect(box, &QCheckBox::toggled, this, [this] { Reread(boxesChanged_); });
  resize(920, 820);
}

// Boxes past the mapping's last column show Skip. Signals are blocked so that setting a box
// neither counts as the user's change nor starts a reread.
void ImportDialog::ShowMapping(const ColumnMapping& mapping) {
  for (size_t c = 0; c < ColumnBoxes.size(); ++c) {
    const ImportColumn column = c < mapping.columns.size() ? mapping.columns[c] : ImportColumn::Skip;
    QSignalBlocker block(ColumnBoxes[c]);
    ColumnBoxes[c]->setCurrentIndex(ColumnBoxes[c]->findData(static_cast<int>(column)));
  }
}

// With fromBoxes, the mapping is detected_ with the shown boxes written over it. Otherwise the
// columns are left to the file or its header.
ImportOptions ImportDialog::Options(bool fromBoxes) const {
  ImportOptions options;
  options.material = MaterialEdit->text().trimmed();
  options.unit = static_cast<ThicknessUnit>(UnitBox->currentData().toInt());
  options.dateOrder = static_cast<DateOrder>(DateOrderBox->currentData().toInt());
  // A date that cannot be read leaves options.date empty; Reread refuses the typed text instead of
  // reading the file without it.
  if (!DateEdit->text().trimmed().isEmpty()) options.date = TypedDate(DateEdit->text());
  options.stripFormulaMarks = StripFormulaBox->isChecked();
  if (fromBoxes && !fixedColumns_) {
    // Columns beyond the shown ones keep what the header named them.
    ColumnMapping mapping = detected_;
    // If detected_ has fewer columns than there are boxes, it is padded with Skip before the boxes
    // are written in.
    if (mapping.columns.size() < ColumnBoxes.size()) mapping.columns.resize(ColumnBoxes.size(), ImportColumn::Skip);
    for (size_t c = 0; c < ColumnBoxes.size(); ++c)
      mapping.columns[c] = static_cast<ImportColumn>(ColumnBoxes[c]->currentData().toInt());
    while (!mapping.columns.empty() && mapping.columns.back() == ImportColumn::Skip) mapping.columns.pop_back();
    // readings is cut or padded to the new length, which keeps ColumnMapping's rule that it is
    // empty or as long as columns.
    if (!mapping.readings.empty()) mapping.readings.resize(mapping.columns.size());
    options.columns = mapping;
  }
  return options;
}

void ImportDialog::Reread(bool fromBoxes) {
  // readable_ stays false unless the whole reading succeeds, and that keeps the import button off
  // and Choices empty.
  readable_ = false;
  try {
    const ImportOptions options = Options(fromBoxes);
    if (!DateEdit->text().trimmed().isEmpty() && !options.date)
      throw ImportError(QStringLiteral("Дата измерений не распознана: «%1»").arg(DateEdit->text().trimmed()));
    // A mapping built from the boxes is not checked the way ColumnMapping::Parse checks a text, so
    // a missing thickness column is refused here.
    if (options.columns && !options.columns->Has(ImportColumn::Thickness))
      throw ImportError(QStringLiteral("Укажите столбец толщины"));
    reading_ = ReadImportBytes(bytes_, options);
    // Implausible rows are dropped before anything is shown, so the tables and counts match what
    // would be imported.
    if (LeaveOutImplausibleBox->isChecked()) DropImplausibleRows(reading_);
    readable_ = true;
  } catch (const ImportError& e) {
    // On failure, the reading and the outputs are cleared and the summary shows why. The preview
    // and the column boxes keep their state, so the user can correct them.
    reading_ = {};
    SettingsLabel->clear();
    ProblemsText->clear();
    RowsTable->setRowCount(0);
    SummaryLabel->setText(e.Message());
  }
  if (readable_) {
    // Only a reading whose columns came from the file sets detected_ and fixedColumns_ and puts
    // its mapping into the boxes. A reading from the boxes leaves the boxes as the user set them.
    if (!fromBoxes) {
      detected_ = reading_.mapping;
      fixedColumns_ = reading_.format != ImportFormat::Delimited;
      ShowMapping(reading_.mapping);
    }
    // The own export and the grid matrix fix their columns, so their boxes stay disabled.
    for (QComboBox* box : ColumnBoxes) box->setEnabled(!fixedColumns_);
    ShowRows();
    SettingsLabel->setText(ImportSettingsText(reading_).trimmed());
    QString problems = RefusedLinesText(reading_.refused);
    if (!reading_.skipped.empty()) problems += RefusedLinesText(reading_.skipped);
    if (!reading_.implausible.empty())
      problems += QStringLiteral("Неправдоподобные показания:\n") + RefusedLinesText(reading_.implausible);
    ProblemsText->setPlainText(problems.isEmpty() ? QStringLiteral("Нет.") : problems);
    const QString kind = reading_.format == ImportFormat::Delimited
                             ? QStringLiteral("Столбцы через %1").arg(SeparatorName(reading_.separator))
                         : reading_.format == ImportFormat::OwnExport ? QStringLiteral("Экспорт этой программы")
                                                                      : QStringLiteral("Сетка точек");
    QString text =
        QStringLiteral("%1, %2. Строк с измерениями: %3").arg(kind, reading_.encoding).arg(reading_.rows.size());
    if (!reading_.refused.empty()) text += QStringLiteral(", с ошибками: %1").arg(reading_.refused.size());
    if (!reading_.skipped.empty()) text += QStringLiteral(", пропущено: %1").arg(reading_.skipped.size());
    if (!reading_.implausible.empty())
      text += QStringLiteral(", неправдоподобных: %1").arg(reading_.implausible.size());
    SummaryLabel->setText(text + QLatin1Char('.'));
  }
  // Importing needs a successful reading with at least one row.
  importButton_->setEnabled(readable_ && !reading_.rows.empty());
}

void ImportDialog::ShowRows() {
  // At most kShownRows rows are shown, each as ImportRowCells renders it.
  const int count = std::min(kShownRows, static_cast<int>(reading_.rows.size()));
  RowsTable->setRowCount(count);
  for (int r = 0; r < count; ++r) {
    const QStringList cells = ImportRowCells(reading_.rows[static_cast<size_t>(r)]);
    for (int c = 0; c < cells.size(); ++c) RowsTable->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  RowsTable->resizeColumnsToContents();
}

// Empty when the last reading had no header, which is also the case in which Choices gives
// nothing.
QString ImportDialog::HeaderKey() const {
  return reading_.headerNames.isEmpty() ? QString() : ImportHeaderKey(reading_.headerNames);
}

// Only settings the user set away from the defaults are kept. These are a unit or date order that
// came from the boxes as options and differs from millimetres or day first, and a mapping set in
// the boxes. A unit named by the file's header has unitSource File, so it is not kept even if the
// box was changed. Without a header there is no key, so nothing is kept.
std::optional<ImportChoices> ImportDialog::Choices() const {
  if (!readable_ || reading_.headerNames.isEmpty()) return std::nullopt;
  ImportChoices choices;
  if (reading_.unitSource == SettingSource::Option && reading_.unit != ThicknessUnit::Millimetre)
    choices.unit = reading_.unit;
  if (reading_.dateOrderSource == SettingSource::Option && reading_.dateOrder != DateOrder::DayMonthYear)
    choices.dateOrder = reading_.dateOrder;
  if (boxesChanged_ && !fixedColumns_) choices.columns = reading_.mapping;
  if (!choices.unit && !choices.dateOrder && !choices.columns) return std::nullopt;
  return choices;
}

}  // namespace velk
