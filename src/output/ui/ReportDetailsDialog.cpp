/*
 * Builds and runs the dialog that edits a project's report details. The constructor fills one line
 * edit per detail from the given values, each made by AddField with the same length limit and
 * sizing rule, and Details reads them back through NormalisedReportDetails.
 * ReportDetailsActionExecute ties the dialog to the store: it seeds the dialog from the open
 * project's details and writes the result back only after OK. The edits are public members, each
 * with an object name equal to its member's name.
 */
#include "output/ui/ReportDetailsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "base/ui/MainContext.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// Makes one labelled row of the form. The edit is owned by parent, capped at
// kReportDetailMaxLength characters, and shows the hint while empty; an empty hint shows no
// placeholder.
QLineEdit* AddField(QFormLayout* form, QWidget* parent, const QString& name, const QString& caption,
                    const QString& value, const QString& hint) {
  auto* edit = new QLineEdit(value, parent);
  edit->setObjectName(name);
  edit->setMaxLength(kReportDetailMaxLength);
  edit->setPlaceholderText(hint);
  // Wide enough for 48 average characters and for the whole hint: the frame and the text's margins
  // take a few characters' room besides.
  const int frame = edit->fontMetrics().averageCharWidth() * 3;
  // The width is the larger of 48 average characters and the hint plus the frame. For example,
  // with an average width of 7 pixels, 48 × 7 = 336; a hint 300 pixels wide needs 300 + 21 = 321,
  // so the edit gets 336.
  edit->setMinimumWidth(
      std::max(edit->fontMetrics().averageCharWidth() * 48, edit->fontMetrics().horizontalAdvance(hint) + frame));
  form->addRow(caption, edit);
  return edit;
}

}  // namespace

// Every widget is created with this dialog, or a layout set on it, as its parent, so the dialog
// owns them all. The rows appear in the order of the AddField calls, which differs from the member
// order.
ReportDetailsDialog::ReportDetailsDialog(const ReportDetailValues& details, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ReportDetailsDialog"));
  setWindowTitle(QStringLiteral("Реквизиты отчёта"));
  auto* layout = new QVBoxLayout(this);
  auto* note = new QLabel(QStringLiteral("Печатаются в заголовке сводного отчёта и в книге Excel. "
                                         "Пустое поле не печатается."),
                          this);
  note->setWordWrap(true);
  layout->addWidget(note);
  auto* form = new QFormLayout;
  OrganisationEdit = AddField(form, this, QStringLiteral("OrganisationEdit"), QStringLiteral("Организация:"),
                              details.organisation, QStringLiteral("кто проводит контроль"));
  ObjectEdit = AddField(form, this, QStringLiteral("ObjectEdit"), QStringLiteral("Объект:"), details.object,
                        QStringLiteral("что обследовано: сосуд, трубопровод, участок"));
  StandardEdit = AddField(form, this, QStringLiteral("StandardEdit"), QStringLiteral("НД на контроль:"),
                          details.standard, QStringLiteral("документ, по которому выполнен контроль"));
  InspectorEdit = AddField(form, this, QStringLiteral("InspectorEdit"), QStringLiteral("Исполнитель:"),
                           details.inspector, QStringLiteral("фамилия и инициалы"));
  InspectorLevelEdit =
      AddField(form, this, QStringLiteral("InspectorLevelEdit"), QStringLiteral("Уровень квалификации исполнителя:"),
               details.inspectorLevel, QStringLiteral("например, II"));
  InspectorCertificateEdit =
      AddField(form, this, QStringLiteral("InspectorCertificateEdit"), QStringLiteral("Удостоверение исполнителя №:"),
               details.inspectorCertificate, QString());
  CheckerLevelEdit = AddField(form, this, QStringLiteral("CheckerLevelEdit"),
                              QStringLiteral("Уровень квалификации проверившего:"), details.checkerLevel, QString());
  CheckerCertificateEdit =
      AddField(form, this, QStringLiteral("CheckerCertificateEdit"), QStringLiteral("Удостоверение проверившего №:"),
               details.checkerCertificate, QString());
  GaugeSerialEdit = AddField(form, this, QStringLiteral("GaugeSerialEdit"), QStringLiteral("Заводской номер прибора:"),
                             details.gaugeSerial, QString());
  layout->addLayout(form);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("ОК"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // The grip lets the user widen the dialog beyond the minimum widths set by AddField.
  setSizeGripEnabled(true);
}

// Each value is read from its own edit, so the order of these assignments does not matter. The
// result is always normalised before it leaves the dialog.
ReportDetailValues ReportDetailsDialog::Details() const {
  ReportDetailValues details;
  details.organisation = OrganisationEdit->text();
  details.object = ObjectEdit->text();
  details.inspector = InspectorEdit->text();
  details.gaugeSerial = GaugeSerialEdit->text();
  details.standard = StandardEdit->text();
  details.inspectorLevel = InspectorLevelEdit->text();
  details.inspectorCertificate = InspectorCertificateEdit->text();
  details.checkerLevel = CheckerLevelEdit->text();
  details.checkerCertificate = CheckerCertificateEdit->text();
  return NormalisedReportDetails(details);
}

void ReportDetailsActionExecute(MainContext& context) {
  TMainDataModule& store = context.DataModule();
  // Without an open project the command does nothing.
  if (!store.IsProjectOpen()) return;
  ReportDetailsDialog dialog(store.Details().ReportDetails(), context.Window());
  // Cancel, or closing the dialog, leaves the project's details untouched.
  if (dialog.exec() != QDialog::Accepted) return;
  // Accepting hands all the values to the store in one call, whether or not any of them was
  // edited.
  store.Details().SetReportDetails(dialog.Details());
}

}  // namespace velk
