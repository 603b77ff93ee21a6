#pragma once
// The window's questions about the survey history: what to add the open project as, and which object's
// surveys to compare.
#include <QDialog>
#include <vector>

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

// "Отправить в общую историю": the history the surveys go to (the office's server, or a file) and, for a server
// that asks for a password libpq finds nowhere (~/.pgpass, PGPASSFILE, a service file), the password for this
// one connection. The password is never kept.
class HistoryPushDialog : public QDialog {
  Q_OBJECT
 public:
  // `where` names this computer's history, `target` is offered as the history to send to.
  HistoryPushDialog(const QString& where, const QString& target, QWidget* parent = nullptr);

  QString Target() const;  // blanks around it removed
  QString Password() const;

  QLineEdit* TargetEdit = nullptr;
  QLineEdit* PasswordEdit = nullptr;
  QPushButton* SendButton = nullptr;

 private:
  void TargetChanged();
};

}  // namespace velk
