/*
 * Builds the history dialogs: one to add the open project as a survey, one to choose an object
 * from a grid, and one to name a shared history to push to. Each is a QDialog built entirely in
 * its constructor from shared helpers for line edits, OK/Cancel boxes and wrapped notes. Its
 * widgets are members, for the caller to fill before exec or read after it. The add and push
 * dialogs re-check their form on every edit and enable OK only when it names something. The push
 * dialog's OK runs the given sender and stays open, with the reason shown, when that throws.
 */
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

#include "history/HistoryError.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// A line edit at least 48 average characters wide, added as a labelled row of the form. The hint
// shows while the edit is empty.
QLineEdit* AddField(QFormLayout* form, QWidget* parent, const QString& name, const QString& caption,
                    const QString& hint) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setPlaceholderText(hint);
  edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 48);
  form->addRow(caption, edit);
  return edit;
}

// OK takes the given text; the two buttons close the dialog through accept and reject.
QDialogButtonBox* Buttons(QDialog* dialog, const QString& okText) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  buttons->button(QDialogButtonBox::Ok)->setText(okText);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Plain text, so an object name or path holding markup characters is shown as typed rather than as
// rich text.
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
  // A missing first or last date gives the empty text.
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
  // NoInsert keeps a typed new name in the edit text without adding it to the list. Index -1
  // leaves nothing chosen until the caller sets the text.
  ObjectBox->setInsertPolicy(QComboBox::NoInsert);
  // The dialog's own copy of the objects serves ObjectChanged's description lookup.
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
  // Example: a hint 300 px wide at 7 px per average character asks the style for a box around 314
  // px of text, and the style adds frame, margins and arrow to that width.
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
  // Called once by hand, so the button and the placeholder match the empty box before any edit.
  ObjectChanged();
  setSizeGripEnabled(true);
}

// An object of the history keeps its description unless a new one is typed; the field shows it.
void HistoryAddDialog::ObjectChanged() {
  // A name of spaces only counts as empty and disables Add. When names repeat, the last one with a
  // description wins. The description goes only into the placeholder, so Fill reads an empty
  // description unless one is typed.
  const QString name = ObjectBox->currentText().trimmed();
  AddButton->setEnabled(!name.isEmpty());
  QString description = QStringLiteral("необязательно");
  for (const HistoryObject& object : objects_) {
    if (object.name == name && !object.description.isEmpty()) description = object.description;
  }
  DescriptionEdit->setPlaceholderText(description);
}

void HistoryAddDialog::Fill(NewSurvey& survey) const {
  // All four values are trimmed. The object is the box's edit text, whether typed or picked from
  // the list.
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
  // One row per object, four columns. Column 1, the survey count, is right-aligned below.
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
  // A double click compares only when a row is selected.
  connect(ObjectGrid, &QTableWidget::cellDoubleClicked, this, [this] {
    if (!Chosen().isEmpty()) accept();
  });
  // The first row is selected at once, so OK is enabled whenever there is an object.
  if (!objects.empty()) ObjectGrid->selectRow(0);
  UpdateButton();
  setSizeGripEnabled(true);
  // At least 320 px high, so several rows show even for a short list.
  resize(sizeHint().width(), qMax(sizeHint().height(), 320));
}

// With single row selection, all selected items lie in one row, whose column 0 holds the name.
// Nothing selected gives an empty string, which the callers take as no choice.
QString HistoryObjectDialog::Chosen() const {
  const QList<QTableWidgetItem*> selected = ObjectGrid->selectedItems();
  if (selected.isEmpty()) return {};
  return ObjectGrid->item(selected.front()->row(), 0)->text();
}

void HistoryObjectDialog::UpdateButton() {
  CompareButton->setEnabled(!Chosen().isEmpty());
}

// --- Sending to a shared history ------------------------------------------------------------------------

namespace {

// Marks a target text that names a SQLite file: Target writes the prefix and the constructor
// strips it.
const QString kSqlitePrefix = QStringLiteral("sqlite:");

}  // namespace

HistoryPushDialog::HistoryPushDialog(const QString& where, const QString& target, Sender send, QWidget* parent)
    : QDialog(parent), send_(std::move(send)) {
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
  KindBox = new QComboBox(this);
  KindBox->setObjectName(QStringLiteral("KindBox"));
  KindBox->addItems({QStringLiteral("на сервер PostgreSQL"), QStringLiteral("в файл SQLite")});
  form->addRow(QStringLiteral("Куда:"), KindBox);
  HostEdit = AddField(form, this, QStringLiteral("HostEdit"), QStringLiteral("Сервер:"),
                      QStringLiteral("имя или адрес; пусто: этот компьютер"));
  PortEdit = AddField(form, this, QStringLiteral("PortEdit"), QStringLiteral("Порт:"), QStringLiteral("пусто: 5432"));
  DatabaseEdit = AddField(form, this, QStringLiteral("DatabaseEdit"), QStringLiteral("База данных:"),
                          QStringLiteral("имя базы истории на сервере"));
  UserEdit = AddField(form, this, QStringLiteral("UserEdit"), QStringLiteral("Пользователь:"),
                      QStringLiteral("пусто: имя входа в систему"));
  PasswordEdit = AddField(form, this, QStringLiteral("PasswordEdit"), QStringLiteral("Пароль:"),
                          QStringLiteral("если сервер спросит; не сохраняется"));
  PasswordEdit->setEchoMode(QLineEdit::Password);
  QLabel* passwordNote = Note(QStringLiteral("Пароль нигде не записывается и нужен только для этой отправки. Если "
                                             "поле пусто, программа, как и psql, берёт пароль из файла ~/.pgpass "
                                             "(или из файла, названного в PGPASSFILE)."),
                              this);
  passwordNote->setObjectName(QStringLiteral("PasswordNote"));
  form->addRow(QString(), passwordNote);
  FileEdit = AddField(form, this, QStringLiteral("FileEdit"), QStringLiteral("Файл:"),
                      QStringLiteral("файл общей истории SQLite"));
  layout->addLayout(form);
  ProblemLabel = Note(QString(), this);
  ProblemLabel->setObjectName(QStringLiteral("ProblemLabel"));
  ProblemLabel->setStyleSheet(QStringLiteral("color: #aa0000"));
  ProblemLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  ProblemLabel->hide();
  layout->addWidget(ProblemLabel);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  SendButton = buttons->button(QDialogButtonBox::Ok);
  SendButton->setText(QStringLiteral("Отправить"));
  SendButton->setObjectName(QStringLiteral("SendButton"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // OK runs TrySend instead of accept, so a failed send leaves the dialog open with its reason.
  connect(buttons, &QDialogButtonBox::accepted, this, &HistoryPushDialog::TrySend);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // A remembered target with the prefix selects the file kind. Otherwise a server text that
  // ServerFormOf can split fills the server fields, and its other keywords are kept for Target to
  // write back. Any other text leaves the server kind with empty fields.
  if (target.trimmed().startsWith(kSqlitePrefix)) {
    KindBox->setCurrentIndex(1);
    FileEdit->setText(target.trimmed().mid(kSqlitePrefix.size()));
  } else if (const std::optional<HistoryServerForm> server = ServerFormOf(target)) {
    HostEdit->setText(server->host);
    PortEdit->setText(server->port);
    DatabaseEdit->setText(server->database);
    UserEdit->setText(server->user);
    otherKeywords_ = server->other;
  }
  // The password is left out because it takes no part in Target, so it cannot change whether Send
  // is enabled.
  for (QLineEdit* edit : {HostEdit, PortEdit, DatabaseEdit, UserEdit, FileEdit})
    connect(edit, &QLineEdit::textChanged, this, &HistoryPushDialog::FormChanged);
  connect(KindBox, &QComboBox::currentIndexChanged, this, &HistoryPushDialog::FormChanged);
  FormChanged();
  setSizeGripEnabled(true);
}

bool HistoryPushDialog::ToServer() const {
  // Index 0 is the first item added, the server.
  return KindBox->currentIndex() == 0;
}

// A file needs no password; a server may.
void HistoryPushDialog::FormChanged() {
  const bool server = ToServer();
  for (QLineEdit* edit : {HostEdit, PortEdit, DatabaseEdit, UserEdit, PasswordEdit}) edit->setEnabled(server);
  FileEdit->setEnabled(!server);
  SendButton->setEnabled(!Target().isEmpty());
}

// Empty when the chosen kind lacks its required part: the file path, or the database name for a
// server. Host, port and user may stay empty, as their hints say.
QString HistoryPushDialog::Target() const {
  if (!ToServer()) {
    const QString file = FileEdit->text().trimmed();
    return file.isEmpty() ? QString() : kSqlitePrefix + file;
  }
  if (DatabaseEdit->text().trimmed().isEmpty()) return {};
  return ServerFormTarget({HostEdit->text(), PortEdit->text(), DatabaseEdit->text(), UserEdit->text(), otherKeywords_});
}

QString HistoryPushDialog::Password() const {
  return ToServer() ? PasswordEdit->text() : QString();
}

// An empty text hides the label.
void HistoryPushDialog::ShowProblem(const QString& text) {
  ProblemLabel->setText(text);
  ProblemLabel->setVisible(!text.isEmpty());
  // The reason is read whole: the dialog grows to it rather than squeezing the notes above.
  if (!text.isEmpty()) resize(size().expandedTo(sizeHint()));
}

void HistoryPushDialog::TrySend() {
  // Returns quietly without a target. The previous problem is cleared before each new attempt.
  if (Target().isEmpty()) return;
  ShowProblem(QString());
  try {
    HistoryDsn target = ParseHistoryDsn(Target());
    // The password joins the parsed target only here, so it is not part of Target's text.
    target.password = Password();
    if (send_) send_(target);
    // accept runs only when send returns normally.
    accept();
  } catch (const HistoryConnectionRefused& refused) {
    ShowProblem(refused.Message());
    // A missing or wrong password focuses the password field, a missing database the database
    // field, and any other refusal the host field. The field's text is selected for retyping.
    const bool password =
        refused.Reason() == ServerRefusal::NoPassword || refused.Reason() == ServerRefusal::WrongPassword;
    QLineEdit* field = password                                        ? PasswordEdit
                       : refused.Reason() == ServerRefusal::NoDatabase ? DatabaseEdit
                                                                       : HostEdit;
    field->setFocus();
    field->selectAll();
  } catch (const std::exception& error) {
    // Any other failure is shown by its message in the same label.
    ShowProblem(QString::fromUtf8(error.what()));
  }
}

}  // namespace velk
