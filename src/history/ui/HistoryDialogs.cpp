#include "history/ui/HistoryDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "project/MainDataModule.h"

namespace velk {

namespace {

QLineEdit* AddField(QFormLayout* form, QWidget* parent, const QString& name, const QString& caption,
                    const QString& hint) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
  form->addRow(caption, edit);
  return edit;
}

QDialogButtonBox* Buttons(QDialog* dialog, const QString& okText) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(okText);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

QLabel* Note(const QString& text, QWidget* parent) {
  auto* note = new QLabel(text, parent);
  note->setObjectName(QStringLiteral("HistoryNote"));
  note->setWordWrap(true);
  note->setTextFormat(Qt::PlainText);
  return note;
}

// The dates as the grid shows them ("2.03.2024 – 2.03.2026"), one when they are the same day, "" without
// readings.
QString PeriodText(const std::optional<TDateTime>& first, const std::optional<TDateTime>& last) {
  if (!first || !last) return {};
  const QString from = TMainDataModule::DateText(*first);
  const QString to = TMainDataModule::DateText(*last);
  return from == to ? from : from + QStringLiteral(" – ") + to;
}

}  // namespace

// --- Adding ------------------------------------------------------------------------------------------

HistoryAddDialog::HistoryAddDialog(const QString& what, const QString& where, const std::vector<HistoryObject>& objects,
                                   QWidget* parent)
    : QDialog(parent), objects_(objects) {
  setObjectName(QStringLiteral("HistoryAddDialog"));
  setWindowTitle(QStringLiteral("Добавить в историю"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Note(what, this));
  auto* form = new QFormLayout;
  QLabel* database = Note(where, this);
  database->setObjectName(QStringLiteral("DatabaseLabel"));
  database->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("База истории:"), database);
  ObjectBox = new QComboBox(this);
  ObjectBox->setObjectName(QStringLiteral("ObjectBox"));
  ObjectBox->setEditable(true);
  ObjectBox->setInsertPolicy(QComboBox::NoInsert);
  for (const HistoryObject& object : objects_) ObjectBox->addItem(object.name);
  ObjectBox->setCurrentIndex(-1);
  const QString objectHint = QStringLiteral("трубопровод, сосуд, резервуар: новый или из списка");
  ObjectBox->lineEdit()->setPlaceholderText(objectHint);
  // Wide enough for its whole hint beside the list's arrow: the box's frame, margins and arrow as the style
  // draws them around a text of the hint's width.
  QStyleOptionComboBox boxOption;
  boxOption.initFrom(ObjectBox);
  boxOption.editable = true;
  const QFontMetrics metrics = ObjectBox->fontMetrics();
  ObjectBox->setMinimumWidth(
      ObjectBox->style()
          ->sizeFromContents(
              QStyle::CT_ComboBox, &boxOption,
              QSize(metrics.horizontalAdvance(objectHint) + 2 * metrics.averageCharWidth(), metrics.height()),
              ObjectBox)
          .width());
  form->addRow(QStringLiteral("Объект:"), ObjectBox);
  DescriptionEdit = AddField(form, this, QStringLiteral("DescriptionEdit"), QStringLiteral("Описание объекта:"),
                             QStringLiteral("необязательно"));
  InspectorEdit = AddField(form, this, QStringLiteral("InspectorEdit"), QStringLiteral("Исполнитель:"),
                           QStringLiteral("кто проводил обследование"));
  GaugeSerialEdit = AddField(form, this, QStringLiteral("GaugeSerialEdit"), QStringLiteral("Заводской номер прибора:"),
                             QStringLiteral("необязательно"));
  layout->addLayout(form);
  QDialogButtonBox* buttons = Buttons(this, QStringLiteral("Добавить"));
  AddButton = buttons->button(QDialogButtonBox::Ok);
  AddButton->setObjectName(QStringLiteral("AddButton"));
  layout->addWidget(buttons);
  connect(ObjectBox, &QComboBox::editTextChanged, this, &HistoryAddDialog::ObjectChanged);
  ObjectChanged();
  setSizeGripEnabled(true);
}

// An object of the history keeps its description unless a new one is typed; the field shows it.
void HistoryAddDialog::ObjectChanged() {
  const QString name = ObjectBox->currentText().trimmed();
  AddButton->setEnabled(!name.isEmpty());
  QString description = QStringLiteral("необязательно");
  for (const HistoryObject& object : objects_) {
    if (object.name == name && !object.description.isEmpty()) description = object.description;
  }
  DescriptionEdit->setPlaceholderText(description);
}

void HistoryAddDialog::Fill(NewSurvey& survey) const {
  survey.object = ObjectBox->currentText().trimmed();
  survey.objectDescription = DescriptionEdit->text().trimmed();
  survey.inspector = InspectorEdit->text().trimmed();
  survey.gaugeSerial = GaugeSerialEdit->text().trimmed();
}

// --- Choosing an object ------------------------------------------------------------------------------

HistoryObjectDialog::HistoryObjectDialog(const QString& where, const std::vector<HistoryObject>& objects,
                                         QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("HistoryObjectDialog"));
  setWindowTitle(QStringLiteral("Сравнить с историей объекта"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Note(where, this));
  ObjectGrid = new QTableWidget(static_cast<int>(objects.size()), 4, this);
  ObjectGrid->setObjectName(QStringLiteral("ObjectGrid"));
  ObjectGrid->setHorizontalHeaderLabels(
      {QStringLiteral("Объект"), QStringLiteral("Обследований"), QStringLiteral("Период"), QStringLiteral("Описание")});
  ObjectGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ObjectGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  ObjectGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  ObjectGrid->verticalHeader()->hide();
  ObjectGrid->setWordWrap(false);
  ObjectGrid->horizontalHeader()->setStretchLastSection(true);
  ObjectGrid->horizontalHeader()->setHighlightSections(false);
  for (int row = 0; row < static_cast<int>(objects.size()); ++row) {
    const HistoryObject& object = objects[static_cast<size_t>(row)];
    const QStringList cells = {object.name, QString::number(object.surveyCount),
                               PeriodText(object.firstReading, object.lastReading), object.description};
    for (int column = 0; column < cells.size(); ++column) {
      auto* item = new QTableWidgetItem(cells[column]);
      if (column == 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      ObjectGrid->setItem(row, column, item);
    }
  }
  ObjectGrid->resizeColumnsToContents();
  // As wide as the columns want, within reason: a long description is cut, not the dialog widened off screen.
  int columns = 2 * ObjectGrid->frameWidth() + 4;
  for (int column = 0; column < ObjectGrid->columnCount(); ++column) columns += ObjectGrid->columnWidth(column);
  const int chars = ObjectGrid->fontMetrics().averageCharWidth();
  ObjectGrid->setMinimumWidth(qBound(chars * 70, columns, chars * 140));
  layout->addWidget(ObjectGrid, 1);
  QDialogButtonBox* buttons = Buttons(this, QStringLiteral("Сравнить"));
  CompareButton = buttons->button(QDialogButtonBox::Ok);
  CompareButton->setObjectName(QStringLiteral("CompareButton"));
  layout->addWidget(buttons);
  connect(ObjectGrid, &QTableWidget::itemSelectionChanged, this, &HistoryObjectDialog::UpdateButton);
  connect(ObjectGrid, &QTableWidget::cellDoubleClicked, this, [this] {
    if (!Chosen().isEmpty()) accept();
  });
  if (!objects.empty()) ObjectGrid->selectRow(0);
  UpdateButton();
  setSizeGripEnabled(true);
  resize(sizeHint().width(), qMax(sizeHint().height(), 320));
}

QString HistoryObjectDialog::Chosen() const {
  const QList<QTableWidgetItem*> selected = ObjectGrid->selectedItems();
  if (selected.isEmpty()) return {};
  return ObjectGrid->item(selected.front()->row(), 0)->text();
}

void HistoryObjectDialog::UpdateButton() {
  CompareButton->setEnabled(!Chosen().isEmpty());
}

// --- Sending to a shared history ------------------------------------------------------------------------

HistoryPushDialog::HistoryPushDialog(const QString& where, const QString& target, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HistoryPushDialog"));
  setWindowTitle(QStringLiteral("Отправить в общую историю"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Note(QStringLiteral("Обследования этой истории, которых нет в общей, будут отправлены в неё, "
                                        "каждое целиком. Уже отправленные повторно не отправляются."),
                         this));
  auto* form = new QFormLayout;
  QLabel* database = Note(where, this);
  database->setObjectName(QStringLiteral("DatabaseLabel"));
  database->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Отсюда:"), database);
  TargetEdit = AddField(form, this, QStringLiteral("TargetEdit"), QStringLiteral("Куда:"),
                        QStringLiteral("postgresql:host=… dbname=… user=…  или  sqlite:ФАЙЛ"));
  TargetEdit->setText(target);
  PasswordEdit = AddField(form, this, QStringLiteral("PasswordEdit"), QStringLiteral("Пароль:"),
                          QStringLiteral("если сервер спросит, а в ~/.pgpass его нет; не сохраняется"));
  PasswordEdit->setEchoMode(QLineEdit::Password);
  layout->addLayout(form);
  QDialogButtonBox* buttons = Buttons(this, QStringLiteral("Отправить"));
  SendButton = buttons->button(QDialogButtonBox::Ok);
  SendButton->setObjectName(QStringLiteral("SendButton"));
  layout->addWidget(buttons);
  connect(TargetEdit, &QLineEdit::textChanged, this, &HistoryPushDialog::TargetChanged);
  TargetChanged();
  setSizeGripEnabled(true);
}

// A file needs no password; a server may.
void HistoryPushDialog::TargetChanged() {
  const QString target = Target();
  SendButton->setEnabled(!target.isEmpty());
  PasswordEdit->setEnabled(target.startsWith(QLatin1String("postgresql:")));
}

QString HistoryPushDialog::Target() const {
  return TargetEdit->text().trimmed();
}

QString HistoryPushDialog::Password() const {
  return PasswordEdit->isEnabled() ? PasswordEdit->text() : QString();
}

}  // namespace velk
