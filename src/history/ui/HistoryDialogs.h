#pragma once
// The window's questions about the survey history: what to add the open project as, and which object's
// surveys to compare.
#include <QDialog>
#include <functional>
#include <vector>

#include "history/HistoryDsn.h"
#include "history/HistoryStore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace velk {

// "Добавить в историю": the object the project is a survey of (one of the history's or a new one), the
// object's description, who measured and with which gauge.
class HistoryAddDialog : public QDialog {
  Q_OBJECT
 public:
  // `what` says what is added, `where` names the history; `objects` are offered in the object's list.
  HistoryAddDialog(const QString& what, const QString& where, const std::vector<HistoryObject>& objects,
                   QWidget* parent = nullptr);

  // The survey's object, description, inspector and gauge serial as typed (blanks around them removed).
  void Fill(NewSurvey& survey) const;

  QComboBox* ObjectBox = nullptr;
  QLineEdit* DescriptionEdit = nullptr;
  QLineEdit* InspectorEdit = nullptr;
  QLineEdit* GaugeSerialEdit = nullptr;
  QPushButton* AddButton = nullptr;

 private:
  void ObjectChanged();
  std::vector<HistoryObject> objects_;
};

// "Сравнить с историей объекта": one of the history's objects, with its number of surveys and their period.
class HistoryObjectDialog : public QDialog {
  Q_OBJECT
 public:
  HistoryObjectDialog(const QString& where, const std::vector<HistoryObject>& objects, QWidget* parent = nullptr);

  // The chosen object's name; empty while none is chosen.
  QString Chosen() const;

  QTableWidget* ObjectGrid = nullptr;
  QPushButton* CompareButton = nullptr;

 private:
  void UpdateButton();
};

// "Отправить в общую историю": the history the surveys go to, the team's server as a form (server, port, database,
// user) or a file, and for a server that asks for a password libpq finds nowhere (~/.pgpass, PGPASSFILE, a
// service file) the password for this one connection. The password is never kept. Sending runs while the dialog
// is open: when the target refuses, the dialog says why and keeps everything typed.
class HistoryPushDialog : public QDialog {
  Q_OBJECT
 public:
  // Sends to the target; throws HistoryError (HistoryConnectionRefused when the server refused) to be shown.
  using Sender = std::function<void(const HistoryDsn& target)>;
  // `where` names this computer's history, `target` (as Target() gives it) is offered as the history to send to.
  HistoryPushDialog(const QString& where, const QString& target, Sender send, QWidget* parent = nullptr);

  // "postgresql:host=… port=… dbname=… user=…" or "sqlite:ФАЙЛ"; empty while the form lacks the database or file.
  QString Target() const;
  QString Password() const;
  bool ToServer() const;

  QComboBox* KindBox = nullptr;
  QLineEdit* HostEdit = nullptr;
  QLineEdit* PortEdit = nullptr;
  QLineEdit* DatabaseEdit = nullptr;
  QLineEdit* UserEdit = nullptr;
  QLineEdit* PasswordEdit = nullptr;
  QLineEdit* FileEdit = nullptr;
  QLabel* ProblemLabel = nullptr;
  QPushButton* SendButton = nullptr;

 private:
  void FormChanged();
  void TrySend();
  void ShowProblem(const QString& text);

  Sender send_;
  QString otherKeywords_;  // keywords of the offered target that the form has no field for
};

}  // namespace velk
