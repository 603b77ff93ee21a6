// The main window on a desktop. These tests also run on an X server with a window manager
// (tests/run_with_window_manager.sh, ctest label window_manager), where a window reaches the front and the
// keyboard only when the window manager lets it: after start-up, around the save question on close and
// when another copy hands over a project, the main window is the active window and holds the focus.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "app_ui/ShellFixture.h"
#include "common/SpinUntil.h"

namespace velk::testing {
namespace {

// The window is in front and typing reaches it.
::testing::AssertionResult HoldsTheKeyboard(QWidget& window) {
  if (!SpinUntil([&] { return QApplication::activeWindow() == &window; }, 20000)) {
    return ::testing::AssertionFailure() << "active window: "
                                         << (QApplication::activeWindow()
                                                 ? QApplication::activeWindow()->objectName().toStdString()
                                                 : std::string("none"));
  }
  QWidget* focus = QApplication::focusWidget();
  if (!focus || focus->window() != &window) return ::testing::AssertionFailure() << "the keyboard focus is elsewhere";
  return ::testing::AssertionSuccess();
}

class DesktopTest : public ShellTest {
 protected:
  void SetUp() override {
    // Activation is the window manager's: without one (the offscreen platform) there is nothing to check.
    if (qEnvironmentVariableIsEmpty("VELK_WINDOW_MANAGER"))
      GTEST_SKIP() << "runs under tests/run_with_window_manager.sh";
    // The window of the test before must be gone for the window manager too: openbox keeps a window mapped while
    // another still holds the focus from taking it, and on a loaded machine it may not have seen the last one go.
    QTest::qWait(500);
    ShellTest::SetUp();
    // The real boxes: the window manager places and activates them.
    SetPrompts(nullptr);
  }
};

TEST_F(DesktopTest, OnADesktopTheWindowStartsInFrontWithTheKeyboard) {
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_TRUE(HoldsTheKeyboard(window));
}

// The window manager's frame counts: the whole window is 720 × 572 (at least 720 × 560) and its centre is the
// desktop's.
TEST_F(DesktopTest, OnADesktopTheWholeWindowIs720By572AndCentred) {
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(SpinUntil([&] { return window.frameGeometry() != window.geometry(); }, 20000)) << "no frame came";
  EXPECT_TRUE(SpinUntil([&] { return window.frameGeometry().size() == QSize(720, 572); }, 5000))
      << window.frameGeometry().width() << " x " << window.frameGeometry().height();
  const QPoint centre = window.screen()->availableGeometry().center();
  EXPECT_LE((window.frameGeometry().center() - centre).manhattanLength(), 1)
      << window.frameGeometry().center().x() << ", " << window.frameGeometry().center().y();
  const QSize frame = window.frameGeometry().size() - window.geometry().size();
  EXPECT_EQ(window.minimumSize() + frame, QSize(720, 560));
}

TEST_F(DesktopTest, OnADesktopTheSaveQuestionComesToTheFrontAndGivesTheKeyboardBack) {
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 3));
  window.show();
  ASSERT_TRUE(HoldsTheKeyboard(window));
  Store().DeleteAllMeasurements();
  bool questionInFront = false;
  QTimer::singleShot(0, [&] {
    SpinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 20000);
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    questionInFront = SpinUntil([&] { return QApplication::activeWindow() == box; }, 20000);
    box->button(QMessageBox::Cancel)->click();
  });
  EXPECT_FALSE(window.close()) << "Cancel keeps the window open";
  EXPECT_TRUE(questionInFront);
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(HoldsTheKeyboard(window));
  EXPECT_TRUE(Store().IsModified());
}

TEST_F(DesktopTest, OnADesktopAHandedOverProjectBringsTheWindowToTheFront) {
  const QString given = MakeProject(QStringLiteral("given.cdsm"), 5);
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("current.cdsm"), 2));
  window.show();
  ASSERT_TRUE(HoldsTheKeyboard(window));
  // Another window in front of it, with the keyboard: where the user works when the file manager hands over.
  QWidget other;
  other.setObjectName(QStringLiteral("other"));
  auto* edit = new QLineEdit(&other);
  other.resize(400, 200);
  other.show();
  other.activateWindow();
  edit->setFocus();
  ASSERT_TRUE(HoldsTheKeyboard(other));

  window.OpenProjectFromOutside(given);
  ASSERT_TRUE(SpinUntil([&] { return window.GetProjectName() == given; }));
  EXPECT_TRUE(HoldsTheKeyboard(window));
}

}  // namespace
}  // namespace velk::testing
