// The dialogs of the history: their hints show whole at their first size; the shared history's form gives its
// target, and a refused send says why and keeps what was typed.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "common/WholeHints.h"
#include "history/HistoryError.h"
#include "history/ui/HistoryDialogs.h"

namespace velk {
namespace {

// Shown and given a turn of the event loop so the layout settles at the dialog's first size before
// each hint is measured against its field.
TEST(HistoryAddDialogLayout, EveryHintFitsItsField) {
  HistoryAddDialog dialog(QStringLiteral("Проект «труба.cdsm»"), QStringLiteral("история.sqlite"), {}, nullptr);
  dialog.show();
  QCoreApplication::processEvents();
  testing::ExpectEveryHintWhole(dialog);
}

TEST(HistoryPushDialogLayout, EveryHintFitsItsField) {
  HistoryPushDialog dialog(QStringLiteral("история.sqlite"), QString(), {}, nullptr);
  dialog.show();
  QCoreApplication::processEvents();
  testing::ExpectEveryHintWhole(dialog);
}

// The remembered target is parsed into the form's fields; Target() rebuilds it with every value
// single-quoted, so the round trip keeps the values, not the exact text.
TEST(HistoryPushDialogForm, TheRememberedTargetFillsTheFormAndTheFormGivesItBack) {
  const QString kept = QStringLiteral("postgresql:host=db.office port=5433 dbname=history user=ivanov sslmode=require");
  HistoryPushDialog server(QStringLiteral("история.sqlite"), kept, {}, nullptr);
  EXPECT_TRUE(server.ToServer());
  EXPECT_EQ(server.HostEdit->text(), QStringLiteral("db.office"));
  EXPECT_EQ(server.PortEdit->text(), QStringLiteral("5433"));
  EXPECT_EQ(server.DatabaseEdit->text(), QStringLiteral("history"));
  EXPECT_EQ(server.UserEdit->text(), QStringLiteral("ivanov"));
  EXPECT_EQ(server.Target(), QStringLiteral("postgresql:host='db.office' port='5433' dbname='history' "
                                            "user='ivanov' sslmode='require'"));
  // A server target enables the password and disables the file field; the file target below does
  // the reverse.
  EXPECT_TRUE(server.PasswordEdit->isEnabled());
  EXPECT_FALSE(server.FileEdit->isEnabled());
  // Emptying the database name alone is enough to disable sending.
  server.DatabaseEdit->clear();
  EXPECT_FALSE(server.SendButton->isEnabled()) << "a server's database has a name";

  // An sqlite: target selects the file mode and gives its path back unchanged.
  HistoryPushDialog file(QStringLiteral("история.sqlite"), QStringLiteral("sqlite:/srv/office.sqlite"), {}, nullptr);
  EXPECT_FALSE(file.ToServer());
  EXPECT_EQ(file.FileEdit->text(), QStringLiteral("/srv/office.sqlite"));
  EXPECT_EQ(file.Target(), QStringLiteral("sqlite:/srv/office.sqlite"));
  EXPECT_FALSE(file.PasswordEdit->isEnabled()) << "a file needs no password";
  EXPECT_TRUE(file.Password().isEmpty());
}

// The callback records each target it is given and refuses only the first, with a NoPassword
// refusal; the second send succeeds.
TEST(HistoryPushDialogForm, ARefusedSendSaysWhyKeepsWhatWasTypedAndAsksForThePassword) {
  std::vector<HistoryDsn> tried;
  const auto send = [&](const HistoryDsn& target) {
    tried.push_back(target);
    if (tried.size() == 1) {
      throw HistoryConnectionRefused(QStringLiteral("Не удалось подключиться к серверу истории: сервер просит пароль."),
                                     ServerRefusal::NoPassword);
    }
  };
  HistoryPushDialog dialog(QStringLiteral("история.sqlite"), QString(), send, nullptr);
  dialog.show();
  dialog.HostEdit->setText(QStringLiteral("db.office"));
  dialog.DatabaseEdit->setText(QStringLiteral("history"));
  dialog.UserEdit->setText(QStringLiteral("ivanov"));
  // Before any send, the note by the password field points to the ~/.pgpass file.
  EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("PasswordNote"))->text().contains(QStringLiteral("~/.pgpass")));
  // After the refused click the dialog must stay open and not accepted, show the refusal's
  // message, keep every typed field and move focus to the password field.
  dialog.SendButton->click();
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.ProblemLabel->isHidden());
  EXPECT_TRUE(dialog.ProblemLabel->text().contains(QStringLiteral("сервер просит пароль")));
  EXPECT_EQ(dialog.HostEdit->text(), QStringLiteral("db.office"));
  EXPECT_EQ(dialog.DatabaseEdit->text(), QStringLiteral("history"));
  EXPECT_EQ(dialog.UserEdit->text(), QStringLiteral("ivanov"));
  EXPECT_EQ(dialog.focusWidget(), dialog.PasswordEdit);
  // The first attempt went out as PostgreSQL with no password, since none was typed.
  EXPECT_EQ(tried[0].Engine, HistoryDsn::EngineKind::PostgreSQL);
  EXPECT_TRUE(tried[0].password.isEmpty());

  dialog.PasswordEdit->setText(QStringLiteral("Секрет"));
  dialog.SendButton->click();
  ASSERT_EQ(tried.size(), 2u);
  EXPECT_EQ(tried[1].password, QStringLiteral("Секрет"));
  // The password travels in its own field of the target, not inside the connection options text.
  EXPECT_FALSE(tried[1].connectOptions.contains(QStringLiteral("Секрет")));
  // A send the callback does not refuse accepts the dialog and hides the earlier problem.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(dialog.ProblemLabel->isHidden());
}

}  // namespace
}  // namespace velk
