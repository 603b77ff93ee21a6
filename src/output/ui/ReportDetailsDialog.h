#pragma once
// "Реквизиты отчёта": who measured what, where and with which gauge, for the summary report's header
// and the workbook. The details belong to the project: accepting them is a change of the project.
#include <QDialog>

#include "project/ReportDetails.h"

class QLineEdit;

namespace velk {

class MainContext;

class ReportDetailsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ReportDetailsDialog(const ReportDetailValues& details, QWidget* parent = nullptr);

  // The details as typed, on one line each and without surrounding blanks.
  ReportDetailValues Details() const;

  QLineEdit* OrganisationEdit = nullptr;
  QLineEdit* ObjectEdit = nullptr;
  QLineEdit* InspectorEdit = nullptr;
  QLineEdit* GaugeSerialEdit = nullptr;
  QLineEdit* StandardEdit = nullptr;
  QLineEdit* InspectorLevelEdit = nullptr;
  QLineEdit* InspectorCertificateEdit = nullptr;
  QLineEdit* CheckerLevelEdit = nullptr;
  QLineEdit* CheckerCertificateEdit = nullptr;
};

// The command: shows the open project's details and, when the user accepts changed ones, gives them to
// the store (SetReportDetails: one change of the project).
void ReportDetailsActionExecute(MainContext& context);

}  // namespace velk
