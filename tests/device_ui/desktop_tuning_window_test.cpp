// "Наладка прибора" on a desktop. Also run on an X server with a window manager
// (tests/run_with_window_manager.sh, ctest label window_manager): the tuning window comes to the front over
// the main window with the keyboard, and gives both back to it when it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "DeviceUiSupport.h"
#include "service/ui/DeviceDebugForm.h"
#include "sim/Backend.h"

namespace velk {
namespace {

using testing::WaitUntil;

bool HoldsTheKeyboard(QWidget& window) {
  return WaitUntil([&] { return QApplication::activeWindow() == &window; }, 20000) &&
         QGuiApplication::focusWindow() == window.windowHandle();
}

TEST(DesktopTuningWindowTest, OnADesktopTheTuningWindowComesToTheFrontAndGivesTheKeyboardBack) {
  // Activation is the window manager's: without one (the offscreen platform) there is nothing to check.
  if (qEnvironmentVariableIsEmpty("VELK_WINDOW_MANAGER")) GTEST_SKIP() << "runs under tests/run_with_window_manager.sh";
  testing::TemporaryProgramDir programDir;
  QString error;
  ASSERT_TRUE(sim::InstallSimulator(R"({"timing":"instant"})", &error)) << error.toStdString();
  QWidget main;
  main.setObjectName(QStringLiteral("main"));
  auto* edit = new QLineEdit(&main);
  main.resize(600, 400);
  main.show();
  main.activateWindow();
  edit->setFocus();
  ASSERT_TRUE(HoldsTheKeyboard(main));
  {
    TDeviceDebugForm form(&main);
    form.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(HoldsTheKeyboard(form));
    EXPECT_TRUE(form.isActiveWindow());
    form.CloseButtonClick();
    EXPECT_FALSE(form.isVisible());
  }
  EXPECT_TRUE(HoldsTheKeyboard(main));
  EXPECT_EQ(QApplication::focusWidget(), edit);
  sim::UninstallSimulator();
}

}  // namespace
}  // namespace velk
