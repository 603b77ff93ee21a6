// "Помощь → Сведения для поддержки…" opens the support window over the main window, enabled before any project.
#include <QAction>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include "app_ui/ShellFixture.h"
#include "support/ui/SupportForm.h"

namespace velk::testing {
namespace {

TEST_F(ShellTest, SupportInfoOpensTheSupportWindowWithTheReport) {
  TMainForm& window = Window();
  auto* action = window.findChild<QAction*>(QStringLiteral("SupportInfoAction"));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), QStringLiteral("Сведения для поддержки…"));
  EXPECT_TRUE(action->isEnabled()) << "no project is needed";
  QString title;
  QString report;
  // The window is modal: it is read and closed from the event loop it runs.
  QTimer::singleShot(0, [&] {
    auto* form = qobject_cast<SupportForm*>(QApplication::activeModalWidget());
    if (!form) return;
    title = form->windowTitle();
    report = form->findChild<QPlainTextEdit*>()->toPlainText();
    form->reject();
  });
  action->trigger();
  EXPECT_EQ(title, QStringLiteral("Сведения для поддержки"));
  EXPECT_TRUE(report.startsWith(QStringLiteral("VELK-R7: сведения для поддержки\n"))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("Программа: velk-r7 ")));
}

}  // namespace
}  // namespace velk::testing
