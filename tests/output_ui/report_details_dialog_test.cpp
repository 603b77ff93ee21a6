// "Реквизиты отчёта…": the dialog shows the project's details, and an accepted change is one change of
// the project; a cancelled one leaves it untouched.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/WholeHints.h"
#include "output/ui/ReportDetailsDialog.h"
#include "output_ui/OutputUiFixture.h"

namespace velk {
namespace {

using testing::FakeMainContext;
using testing::StoreFixture;
using testing::WhenWindowAppears;

// The fixture comes first, because context is built from its store and folder in member order.
class ReportDetailsCommand : public ::testing::Test {
 protected:
  StoreFixture f;
  FakeMainContext context{f.Store(), f.Dir()};
};

// Only the organisation is set and saved beforehand. The handler reads what the dialog shows,
// types values with leading or trailing spaces and accepts. The stored details must equal the
// typed values trimmed, and the store must be marked modified.
TEST_F(ReportDetailsCommand, AcceptedDetailsBecomeTheProjectsAndCancelledOnesDoNot) {
  f.Store().Details().SetReportDetails({QStringLiteral("ООО «Контроль»"), {}, {}, {}});
  f.Store().SaveProject();
  QString shown;
  WhenWindowAppears<ReportDetailsDialog> edit([&](ReportDetailsDialog* dialog) {
    shown = dialog->OrganisationEdit->text();
    dialog->ObjectEdit->setText(QStringLiteral("  Котёл №2 "));
    dialog->GaugeSerialEdit->setText(QStringLiteral("R7-77"));
    dialog->StandardEdit->setText(QStringLiteral("ГОСТ Р 55614-2013 "));
    dialog->InspectorLevelEdit->setText(QStringLiteral("II"));
    dialog->CheckerCertificateEdit->setText(QStringLiteral(" 0123"));
    dialog->accept();
  });
  ReportDetailsActionExecute(context);
  ASSERT_TRUE(edit.Seen());
  EXPECT_EQ(shown, QStringLiteral("ООО «Контроль»"));
  // The constructor fills the first four fields in order, with the third left empty; the remaining
  // fields are set one by one below.
  ReportDetailValues expected{QStringLiteral("ООО «Контроль»"), QStringLiteral("Котёл №2"), QString(),
                              QStringLiteral("R7-77")};
  expected.standard = QStringLiteral("ГОСТ Р 55614-2013");
  expected.inspectorLevel = QStringLiteral("II");
  expected.checkerCertificate = QStringLiteral("0123");
  EXPECT_EQ(f.Store().Details().ReportDetails(), expected);
  EXPECT_TRUE(f.Store().IsModified());

  // Saving clears the modified flag, so a false IsModified after the cancelled edit shows that the
  // rejected text changed nothing.
  f.Store().SaveProject();
  WhenWindowAppears<ReportDetailsDialog> cancel([](ReportDetailsDialog* dialog) {
    dialog->InspectorEdit->setText(QStringLiteral("Иванов"));
    dialog->reject();
  });
  ReportDetailsActionExecute(context);
  ASSERT_TRUE(cancel.Seen());
  EXPECT_EQ(f.Store().Details().ReportDetails(), expected);
  EXPECT_FALSE(f.Store().IsModified());
}

// Each field shows its whole hint when the dialog opens at its own size.
TEST(ReportDetailsDialogLayout, EveryHintFitsItsField) {
  // Built with empty details and shown, so layout runs at the dialog's own size before the hints
  // are measured.
  ReportDetailsDialog dialog({});
  dialog.show();
  QCoreApplication::processEvents();
  testing::ExpectEveryHintWhole(dialog);
}

}  // namespace
}  // namespace velk
