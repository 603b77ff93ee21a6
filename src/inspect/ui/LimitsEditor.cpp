/*
 * Edits the project's thickness limits in two line edits and a three-column material table, and
 * keeps them in step with the store. Finished edits (editingFinished, a table itemChanged, adding
 * or deleting a row) pass through EditFinished, which marks unknown materials and then either
 * applies at once or only checks. Collect reads every field into a ThicknessLimits and a
 * LimitsProblem; ShowProblem paints the message and the field or cell at fault; Apply hands sound
 * limits to the store. A limits listener on the store calls Reload. The reloading_ flag is raised
 * around every change made by code, so the table's itemChanged does not loop back into
 * EditFinished.
 */
#include "inspect/ui/LimitsEditor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <exception>

#include "project/MainDataModule.h"

namespace velk {

namespace {

enum MaterialColumn { cMaterial = 0, cNominal, cMinimum, kMaterialColumns };

// Red marks the value or name cell the current problem points to. It differs from the yellow of an
// unknown material, so both marks can be told apart.
const QColor kWrongCell(255, 214, 214);

// Read from the system's regional settings on every call, so display and parsing always use the
// same decimal separator.
QChar Decimal() {
  return RegionalSeparators::System().decimal;
}

// An absent limit shows as an empty field, and ReadValue reads that back as absent.
QString ValueText(const std::optional<double>& value) {
  return value ? LimitText(*value, Decimal()) : QString();
}

// An empty text is no limit; anything else must be a number.
bool ReadValue(const QString& text, std::optional<double>& value) {
  // Blank or whitespace-only text clears the value and still counts as read.
  if (text.trimmed().isEmpty()) {
    value.reset();
    return true;
  }
  // On a parse failure the optional is left empty and false goes back, so the caller can name the
  // field at fault.
  value = ParseLimitText(text, Decimal());
  return value.has_value();
}

// A cell without an item reads as empty, the same as a blank one.
QString CellText(const QTableWidget* grid, int row, int column) {
  const QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

// The material cell is edited in a box that offers the project's materials and still takes any name typed.
class MaterialDelegate final : public QStyledItemDelegate {
 public:
  MaterialDelegate(const LimitsEditor& editor, QObject* parent) : QStyledItemDelegate(parent), editor_(editor) {}

  // A new box is made for every edit, so the project's material list is fetched afresh each time.
  // NoInsert keeps typed names out of the list, while currentText still returns them.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("MaterialBox"));
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(editor_.ProjectMaterials());
    return box;
  }
  void setEditorData(QWidget* widget, const QModelIndex& index) const override {
    static_cast<QComboBox*>(widget)->setCurrentText(index.data().toString());
  }
  void setModelData(QWidget* widget, QAbstractItemModel* model, const QModelIndex& index) const override {
    // Trimmed, so a name typed with stray blanks can still match a project material exactly in
    // MarkUnknownMaterials.
    model->setData(index, static_cast<QComboBox*>(widget)->currentText().trimmed());
  }

 private:
  const LimitsEditor& editor_;
};

}  // namespace

LimitsEditor::LimitsEditor(TMainDataModule& store, QWidget* parent) : QWidget(parent), store_(store) {
  setObjectName(QStringLiteral("LimitsEditor"));
  // The description box keeps the room; the editor takes only what it needs.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 4, 0, 0);

  NominalEdit = new QLineEdit(this);
  NominalEdit->setObjectName(QStringLiteral("NominalEdit"));
  MinimumEdit = new QLineEdit(this);
  MinimumEdit->setObjectName(QStringLiteral("MinimumEdit"));
  // Both fields get the same wiring: a finished edit goes to EditFinished, and each keystroke
  // re-checks only while a message is on show.
  for (QLineEdit* edit : {NominalEdit, MinimumEdit}) {
    edit->setMaximumWidth(100);
    connect(edit, &QLineEdit::editingFinished, this, &LimitsEditor::EditFinished);
    // A message shown goes as soon as the value typed is right (or says what is wrong now).
    connect(edit, &QLineEdit::textChanged, this, [this] {
      // Skipped during Reload's setText calls. It is also skipped while no message is shown, so
      // half-typed input is not flagged. Once a message is up, every keystroke re-runs
      // CheckFields.
      if (!reloading_ && !MessageLabel->text().isEmpty()) CheckFields();
    });
  }
  layout->addWidget(new QLabel(QStringLiteral("Номинальная толщина, мм"), this), 0, 0);
  layout->addWidget(NominalEdit, 0, 1);
  layout->addWidget(new QLabel(QStringLiteral("Минимально допустимая толщина, мм"), this), 1, 0);
  layout->addWidget(MinimumEdit, 1, 1);

  MessageLabel = new QLabel(this);
  MessageLabel->setObjectName(QStringLiteral("LimitsMessageLabel"));
  MessageLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
  MessageLabel->setWordWrap(true);
  MessageLabel->setTextFormat(Qt::PlainText);  // the messages name materials
  // The message spans both field rows in the third grid column, which takes all spare width
  // (column stretch below).
  layout->addWidget(MessageLabel, 0, 2, 2, 1);

  MaterialGrid = new QTableWidget(0, kMaterialColumns, this);
  MaterialGrid->setObjectName(QStringLiteral("MaterialLimitsGrid"));
  MaterialGrid->setHorizontalHeaderLabels(
      {QStringLiteral("Материал"), QStringLiteral("Номинальная, мм"), QStringLiteral("Минимальная, мм")});
  MaterialGrid->verticalHeader()->hide();
  MaterialGrid->setColumnWidth(cMaterial, 180);
  MaterialGrid->setColumnWidth(cNominal, 130);
  MaterialGrid->setColumnWidth(cMinimum, 130);
  // Fixed to the three column widths (180 + 130 + 130 = 440), plus both frame sides and 2 pixels.
  MaterialGrid->setFixedWidth(180 + 130 + 130 + 2 * MaterialGrid->frameWidth() + 2);
  MaterialGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  MaterialGrid->setFixedHeight(110);
  // Owned by the grid and used only in the material column; the value columns keep the default
  // editor.
  MaterialGrid->setItemDelegateForColumn(cMaterial, new MaterialDelegate(*this, MaterialGrid));
  // Every cell change counts as a finished edit, except those made by code while reloading_ is
  // raised.
  connect(MaterialGrid, &QTableWidget::itemChanged, this, [this] {
    if (!reloading_) EditFinished();
  });
  layout->addWidget(new QLabel(QStringLiteral("Допуски по материалам:"), this), 2, 0, 1, 3);
  layout->addWidget(MaterialGrid, 3, 0, 1, 3, Qt::AlignLeft);

  auto* buttons = new QHBoxLayout;
  AddMaterialButton = new QPushButton(QStringLiteral("Добавить материал"), this);
  AddMaterialButton->setObjectName(QStringLiteral("AddMaterialButton"));
  DeleteMaterialButton = new QPushButton(QStringLiteral("Удалить материал"), this);
  DeleteMaterialButton->setObjectName(QStringLiteral("DeleteMaterialButton"));
  buttons->addWidget(AddMaterialButton);
  buttons->addWidget(DeleteMaterialButton);
  buttons->addStretch();
  layout->addLayout(buttons, 4, 0, 1, 3);
  layout->setColumnStretch(2, 1);
  connect(AddMaterialButton, &QPushButton::clicked, this, [this] {
    // Raised so that creating the blank items fires no EditFinished; a row with no values is
    // skipped by Collect in any case.
    reloading_ = true;
    const int row = MaterialGrid->rowCount();
    MaterialGrid->insertRow(row);
    for (int c = 0; c < kMaterialColumns; ++c) MaterialGrid->setItem(row, c, new QTableWidgetItem);
    reloading_ = false;
    // Editing starts at once in the new row's material cell, whose delegate offers the project's
    // materials.
    MaterialGrid->setCurrentCell(row, cMaterial);
    MaterialGrid->editItem(MaterialGrid->item(row, cMaterial));
  });
  connect(DeleteMaterialButton, &QPushButton::clicked, this, [this] {
    const int row = MaterialGrid->currentRow();
    // With no current row there is nothing to delete.
    if (row < 0) return;
    MaterialGrid->removeRow(row);
    // Removing a row emits no itemChanged, so the edit is finished here by hand. With
    // apply-on-edit, the store loses the row at once.
    EditFinished();
  });

  // Any change to the store's limits, from elsewhere or from this editor's own Apply, calls Reload
  // for as long as the registration lives.
  limitsListener_ = store_.Details().AddLimitsListener([this] { Reload(); });
  Reload();
}

LimitsEditor::~LimitsEditor() = default;

void LimitsEditor::Reload() {
  // Reads what the fields would give and compares it with the store. A message on show forces the
  // full rewrite below, so that the message is cleared.
  ThicknessLimits shown;
  LimitsProblem problem;
  // The fields already say this (the change came from them): leave the typing alone.
  if (Collect(shown, problem) && shown == store_.Details().Limits() && MessageLabel->text().isEmpty()) return;
  // From here on, setText and item changes must not come back as edits.
  reloading_ = true;
  const ThicknessLimits& limits = store_.Details().Limits();
  NominalEdit->setText(ValueText(limits.project.nominal));
  MinimumEdit->setText(ValueText(limits.project.minimum));
  // The table is rebuilt from scratch in the order of the store's materials. Rows still being
  // filled in, which the store never received, are dropped.
  MaterialGrid->setRowCount(0);
  for (const MaterialLimits& m : limits.materials) {
    const int row = MaterialGrid->rowCount();
    MaterialGrid->insertRow(row);
    MaterialGrid->setItem(row, cMaterial, new QTableWidgetItem(m.material));
    MaterialGrid->setItem(row, cNominal, new QTableWidgetItem(ValueText(m.limits.nominal)));
    MaterialGrid->setItem(row, cMinimum, new QTableWidgetItem(ValueText(m.limits.minimum)));
  }
  MarkUnknownMaterials();
  // Clears the message and every mark, since the values now come from the store and not from
  // typing.
  ShowProblem({});
  reloading_ = false;
}

void LimitsEditor::EditFinished() {
  // Marks are refreshed first, so a row with an unknown name is flagged even when Apply rejects
  // the limits.
  MarkUnknownMaterials();
  if (applyOnEdit_) {
    Apply();
    return;
  }
  // In dialog mode only the message and marks change; the store waits for Apply().
  CheckFields();
}

// The fields as they stand, checked; the message (or none) and the mark on the field at fault follow.
void LimitsEditor::CheckFields() {
  ThicknessLimits limits;
  LimitsProblem problem;
  // The result is not needed: ShowProblem with an empty problem clears the message and marks.
  Collect(limits, problem);
  ShowProblem(problem);
}

QStringList LimitsEditor::ProjectMaterials() const {
  // Without an open project the list is empty, and every named row then counts as unknown.
  if (!store_.IsProjectOpen()) return {};
  std::vector<QString> distinct;
  // Fills the list with the distinct values of the column cdsVELKStuffName; empty names are left
  // out below.
  store_.cdsVELK().TextIndexColumn(cdsVELKStuffName, distinct);
  QStringList names;
  for (const QString& name : distinct)
    if (!name.isEmpty()) names << name;
  return names;
}

bool LimitsEditor::IsUnknownMaterial(int row) const {
  const QString name = CellText(MaterialGrid, row, cMaterial);
  // Fetches the material list anew on each call. A blank name is never unknown.
  return !name.isEmpty() && !ProjectMaterials().contains(name);
}

// A name that matches no measurement sets no limit for any reading ("медь" where the rows say "Медь"): the
// row says so before the limits are taken.
void LimitsEditor::MarkUnknownMaterials() {
  const QStringList materials = ProjectMaterials();
  // Setting icons, tool tips and backgrounds emits itemChanged, and the raised flag keeps those
  // from counting as edits. The previous value is restored rather than cleared, because this also
  // runs inside Reload and ShowProblem, which raise the flag themselves.
  const bool wasReloading = std::exchange(reloading_, true);
  for (int row = 0; row < MaterialGrid->rowCount(); ++row) {
    QTableWidgetItem* item = MaterialGrid->item(row, cMaterial);
    if (!item) continue;
    // contains is an exact, case-sensitive match here.
    const bool unknown = !item->text().isEmpty() && !materials.contains(item->text());
    item->setIcon(unknown ? style()->standardIcon(QStyle::SP_MessageBoxWarning) : QIcon());
    item->setToolTip(unknown ? QStringLiteral("В проекте нет измерений из материала «%1»: допуски этой строки "
                                              "ни к одному измерению не относятся")
                                   .arg(item->text())
                             : QString());
    // ShowProblem may paint red over this yellow afterwards, for a problem in the name itself.
    item->setBackground(unknown ? QBrush(QColor(255, 244, 180)) : QBrush());
  }
  reloading_ = wasReloading;
}

bool LimitsEditor::Collect(ThicknessLimits& limits, LimitsProblem& problem) const {
  const QString notANumber = QStringLiteral(" указывается числом в миллиметрах");
  const QString nominalName = QStringLiteral("Номинальная толщина");
  const QString minimumName = QStringLiteral("Минимально допустимая толщина");
  // Reset first, so a success leaves an empty problem behind.
  problem = {};
  // Checked in a fixed order and stopped at the first failure: the nominal field, then the
  // minimum, then the table row by row.
  if (!ReadValue(NominalEdit->text(), limits.project.nominal)) {
    // A material index of -1 marks a problem in the project fields; ShowProblem then outlines the
    // line edit.
    problem = {nominalName + notANumber, -1, LimitField::Nominal};
    return false;
  }
  if (!ReadValue(MinimumEdit->text(), limits.project.minimum)) {
    problem = {minimumName + notANumber, -1, LimitField::Minimum};
    return false;
  }
  // Maps each entry pushed into limits.materials back to its table row.
  std::vector<int> rowOfEntry;
  for (int row = 0; row < MaterialGrid->rowCount(); ++row) {
    MaterialLimits m;
    m.material = CellText(MaterialGrid, row, cMaterial);
    const bool nominalRead = ReadValue(CellText(MaterialGrid, row, cNominal), m.limits.nominal);
    // The minimum is read only after the nominal succeeds, so a row with both cells wrong reports
    // the nominal.
    if (!nominalRead || !ReadValue(CellText(MaterialGrid, row, cMinimum), m.limits.minimum)) {
      const QString field = nominalRead ? minimumName : nominalName;
      // For example, row "Сталь" with nominal "abc" gives "Сталь: Номинальная толщина указывается
      // числом в миллиметрах", that row's index and the Nominal field.
      problem = {QStringLiteral("%1: %2").arg(m.material, field + notANumber), row,
                 nominalRead ? LimitField::Minimum : LimitField::Nominal};
      return false;
    }
    // A row being filled in (no values yet) is not a limit.
    if (m.limits.nominal || m.limits.minimum) {
      // Kept even when the name is empty; judging it is left to FindLimitsProblem.
      limits.materials.push_back(m);
      rowOfEntry.push_back(row);
    }
  }
  // Checks the limits as a whole; its materialIndex counts entries, not table rows. For example,
  // with row 0 still blank and row 1 "Медь", entry 0 maps back to row 1.
  problem = FindLimitsProblem(limits);
  // The table's row of the entry, which skips the rows being filled in.
  if (problem.materialIndex >= 0) problem.materialIndex = rowOfEntry[static_cast<size_t>(problem.materialIndex)];
  return problem.IsEmpty();
}

bool LimitsEditor::Apply() {
  // Refused while code is rewriting the fields and when no project is open, so the dialog stays
  // open in those cases.
  if (reloading_ || !store_.IsProjectOpen()) return false;
  ThicknessLimits limits;
  LimitsProblem problem;
  if (!Collect(limits, problem)) {
    ShowProblem(problem);
    return false;
  }
  try {
    store_.Details().SetLimits(limits);
  } catch (const std::exception& e) {
    // The store's refusal is shown as the message, with the nominal field outlined.
    ShowProblem({QString::fromUtf8(e.what()), -1, LimitField::Nominal});
    return false;
  }
  // Only a successful store update clears the message here.
  ShowProblem({});
  return true;
}

QString LimitsEditor::Message() const {
  return MessageLabel->text();
}

void LimitsEditor::ShowProblem(const LimitsProblem& problem) {
  MessageLabel->setText(problem.message);
  const bool shown = !problem.IsEmpty();
  const auto markEdit = [](QLineEdit* edit, bool wrong) {
    edit->setStyleSheet(wrong ? QStringLiteral("QLineEdit { border: 1px solid #c00000; }") : QString());
  };
  // A line edit is outlined only for a project-level problem (materialIndex < 0) in its own field.
  markEdit(NominalEdit, shown && problem.materialIndex < 0 && problem.field == LimitField::Nominal);
  markEdit(MinimumEdit, shown && problem.materialIndex < 0 && problem.field == LimitField::Minimum);
  // Background changes emit itemChanged, and the raised flag keeps them from counting as edits.
  const bool wasReloading = std::exchange(reloading_, true);
  // Any field other than Material or Minimum is painted in the nominal column.
  const int column = problem.field == LimitField::Material  ? cMaterial
                     : problem.field == LimitField::Minimum ? cMinimum
                                                            : cNominal;
  for (int row = 0; row < MaterialGrid->rowCount(); ++row) {
    // Only the value cells are painted here. The material column's background belongs to
    // MarkUnknownMaterials, which runs next and resets it.
    for (const int c : {cNominal, cMinimum}) {
      QTableWidgetItem* item = MaterialGrid->item(row, c);
      if (item)
        item->setBackground(shown && row == problem.materialIndex && c == column ? QBrush(kWrongCell) : QBrush());
    }
  }
  MarkUnknownMaterials();
  // A problem in a material's name paints its name cell after the unknown mark, so the red shows
  // over the yellow.
  if (shown && problem.materialIndex >= 0 && column == cMaterial) {
    if (QTableWidgetItem* item = MaterialGrid->item(problem.materialIndex, cMaterial)) item->setBackground(kWrongCell);
  }
  reloading_ = wasReloading;
}

}  // namespace velk
