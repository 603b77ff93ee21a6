// What the main window adds after the program's own items: the limits dialog, the description tab that is the
// description's, Ctrl+E from any field.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app_ui/ShellFixture.h"
#include "inspect/ui/LimitsDialog.h"
#include "inspect/ui/LimitsEditor.h"
#include "project/ProjectUndo.h"

namespace velk::testing {
namespace {

// Adds a way to drive the modal limits dialog, and to add material rows to its editor, on top of
// the shell fixture.
class WindowAdditionsTest : public ShellTest {
 protected:
  // Chooses "Допуски толщины…" and lets `fill` work in the dialog while it is shown.
  void InLimitsDialog(const std::function<void(LimitsDialog&)>& fill) {
    // trigger() blocks in the modal dialog's own event loop. The zero-delay timer runs inside that
    // loop, finds the dialog as the active modal widget, lets fill act, and rejects the dialog if
    // fill left it open so that trigger returns. shown stays false when no dialog appeared, which
    // fails the test.
    bool shown = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<LimitsDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      shown = true;
      fill(*dialog);
      if (dialog->isVisible()) dialog->reject();
    });
    Find("LimitsAction")->trigger();
    EXPECT_TRUE(shown);
  }
  // Adds a row with the editor's button and closes any persistent editor on the new name cell. It
  // then writes the name into column 0 and the minimum into column 2 straight through the items.
  static void AddMaterial(LimitsEditor& editor, const QString& name, const QString& minimum) {
    editor.AddMaterialButton->click();
    const int row = editor.MaterialGrid->rowCount() - 1;
    editor.MaterialGrid->closePersistentEditor(editor.MaterialGrid->item(row, 0));
    editor.MaterialGrid->item(row, 0)->setText(name);
    editor.MaterialGrid->item(row, 2)->setText(minimum);
  }
};

TEST_F(WindowAdditionsTest, LimitsAreSetInTheirDialogAsOneStep) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 5));  // 1 mm to 5 mm
  Idle();
  ASSERT_TRUE(Find("LimitsAction")->isEnabled());
  EXPECT_EQ(Find("LimitsAction")->text(), QStringLiteral("Допуски толщины…"));
  // editingFinished is emitted by hand because setText alone does not emit it. Both values are
  // entered before accept, and a stack count of 1 shows they land as one step.
  InLimitsDialog([](LimitsDialog& dialog) {
    dialog.Editor()->MinimumEdit->setText(QStringLiteral("2"));
    emit dialog.Editor()->MinimumEdit->editingFinished();
    dialog.Editor()->NominalEdit->setText(QStringLiteral("4"));
    emit dialog.Editor()->NominalEdit->editingFinished();
    dialog.accept();
  });
  EXPECT_EQ(Store().Details().Limits().project.minimum, 2.0);
  EXPECT_EQ(Store().Details().Limits().project.nominal, 4.0);
  EXPECT_EQ(Window().Undo().Stack().count(), 1) << "both values are one change";
  auto* grid = Find<QTableView>("MainDBGrid");
  // The rows start at 1 mm, so with a minimum of 2 the first row's cell gets the background (255,
  // 150, 150).
  EXPECT_EQ(grid->model()->index(0, 0).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 150, 150));

  // Cancel keeps the project's limits whatever was typed.
  InLimitsDialog([](LimitsDialog& dialog) {
    // The reopened dialog starts from the stored values, 2 from the accept before; typing 3 and
    // rejecting leaves the stored minimum at 2.
    EXPECT_EQ(dialog.Editor()->MinimumEdit->text(), QStringLiteral("2")) << "the project's values";
    dialog.Editor()->MinimumEdit->setText(QStringLiteral("3"));
    emit dialog.Editor()->MinimumEdit->editingFinished();
    dialog.reject();
  });
  EXPECT_EQ(Store().Details().Limits().project.minimum, 2.0);
}

TEST_F(WindowAdditionsTest, LimitsThatDoNotPassKeepTheDialogOpen) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 2));
  Idle();
  // A minimum of 5 above a nominal of 4 fails the check: accept leaves the dialog visible with a
  // message, the helper's reject closes it, and the project keeps no limits.
  InLimitsDialog([](LimitsDialog& dialog) {
    dialog.Editor()->MinimumEdit->setText(QStringLiteral("5"));
    dialog.Editor()->NominalEdit->setText(QStringLiteral("4"));
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.Editor()->Message().isEmpty());
  });
  EXPECT_TRUE(Store().Details().Limits().IsEmpty());
}

TEST_F(WindowAdditionsTest, MaterialNamesComeFromTheProjectAndAnUnknownOneIsMarked) {
  WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 2));  // rows of "Сталь"
  Idle();
  InLimitsDialog([](LimitsDialog& dialog) {
    LimitsEditor& editor = *dialog.Editor();
    // The editor offers only the project's spelling, "Сталь". The lower-case row 0 matches
    // nothing, so it is marked unknown with an icon and a tooltip; row 1 uses the exact spelling
    // and gets no icon.
    EXPECT_EQ(editor.ProjectMaterials(), QStringList{QStringLiteral("Сталь")});
    AddMaterial(editor, QStringLiteral("сталь"), QStringLiteral("1"));
    AddMaterial(editor, QStringLiteral("Сталь"), QStringLiteral("1,5"));
    EXPECT_TRUE(editor.IsUnknownMaterial(0)) << "another spelling matches no row";
    EXPECT_FALSE(editor.MaterialGrid->item(0, 0)->icon().isNull());
    EXPECT_FALSE(editor.MaterialGrid->item(0, 0)->toolTip().isEmpty());
    EXPECT_FALSE(editor.IsUnknownMaterial(1));
    EXPECT_TRUE(editor.MaterialGrid->item(1, 0)->icon().isNull());
  });
}

TEST_F(WindowAdditionsTest, TheDescriptionTabHoldsTheDescriptionAndTakesTheTyping) {
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 2));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // The description page holds no line edits. Switching to it must put focus in its memo, so
  // typing into whatever has focus reaches that memo.
  auto* description = Find<QWidget>("DescriptionTabSheet");
  EXPECT_EQ(description->findChildren<QLineEdit*>().size(), 0) << "no limit fields under the description";
  auto* pages = Find<QTabWidget>("PageControl");
  pages->setCurrentWidget(description);
  auto* memo = Find<QPlainTextEdit>("DescriptionDBMemo");
  EXPECT_EQ(QApplication::focusWidget(), memo);
  QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("boiler 4"));
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("boiler 4"));
}

TEST_F(WindowAdditionsTest, CtrlEClosesTheWindowFromATextField) {
  TMainForm& window = WindowWithProject(MakeProject(QStringLiteral("p.cdsm"), 2));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* comment = Find<QPlainTextEdit>("CommentDBMemo");
  comment->setFocus();
  // Ctrl+E pressed inside the comment memo must still hide the window rather than being taken by
  // the text field.
  QTest::keyClick(comment, Qt::Key_E, Qt::ControlModifier);
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace velk::testing
