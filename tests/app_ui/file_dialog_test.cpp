// The program's real file dialogs, typed into as a user types: a name with a dot of its own ("зав.4512") is
// written, replaced and opened with the dialog's extension.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app_ui/ShellFixture.h"
#include "common/CaseNames.h"
#include "common/SpinUntil.h"

namespace velk::testing {
namespace {

const QString kObjectName = QStringLiteral("ДКВР-10 зав.4512 барабан");

class RealFileDialogTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    SetPrompts(nullptr);  // the real dialogs
  }

  // Once the file dialog is up: the name typed into its name box and Enter pressed. A question the dialog asks
  // then (a file to replace) is recorded and answered Yes.
  void TypeIntoTheNextFileDialog(const QString& typed) {
    QTimer::singleShot(0, [this, typed] {
      QFileDialog* dialog = nullptr;
      if (!SpinUntil([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); })) {
        ADD_FAILURE() << "no file dialog";
        return;
      }
      dialogTitle_ = dialog->windowTitle();
      auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->setFocus();
      name->clear();
      for (const QChar c : typed) {  // as the keyboard types it, Cyrillic included
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(name, &press);
      }
      QTimer::singleShot(0, [this] {
        if (SpinUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; }, 3000)) {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            questions_ << box->text();
            yes->click();
          } else {
            box->button(QMessageBox::Ok)->click();  // the export's report of success
          }
        }
      });
      QTest::keyClick(name, Qt::Key_Return);
    });
  }

  QString ProjectFolder() {
    const QString folder = Path(QStringLiteral("objects"));
    QDir().mkpath(folder);
    return folder;
  }
  // The window on a project in that folder, where its dialogs start.
  TMainForm& WindowInTheFolder(int rows) {
    ProjectFolder();
    return WindowWithProject(MakeProject(QStringLiteral("objects/start.cdsm"), rows));
  }

  QString dialogTitle_;
  QStringList questions_;
};

TEST_F(RealFileDialogTest, ANewProjectNamedWithADotIsWrittenWithTheExtensionAndOpensAgain) {
  TMainForm& window = WindowInTheFolder(1);
  const QString expected = QDir(ProjectFolder()).filePath(kObjectName + QStringLiteral(".cdsm"));

  TypeIntoTheNextFileDialog(kObjectName);
  Find("CreateNewProjectAction")->trigger();
  EXPECT_EQ(dialogTitle_, QStringLiteral("Новый проект"));
  EXPECT_TRUE(QFileInfo::exists(expected));
  EXPECT_FALSE(QFileInfo::exists(QDir(ProjectFolder()).filePath(kObjectName)));
  EXPECT_EQ(window.GetProjectName(), expected);
  EXPECT_TRUE(questions_.isEmpty());

  // The same name again: the dialog asks about the file it would replace, the one with the extension.
  TypeIntoTheNextFileDialog(kObjectName);
  Find("CreateNewProjectAction")->trigger();
  ASSERT_EQ(questions_.size(), 1);
  EXPECT_TRUE(questions_.front().contains(kObjectName + QStringLiteral(".cdsm"))) << questions_.front().toStdString();
  EXPECT_EQ(window.GetProjectName(), expected);

  // Typed without the extension in "Открыть", the project is found.
  TypeIntoTheNextFileDialog(kObjectName);
  Find("OpenProjectAction")->trigger();
  EXPECT_EQ(dialogTitle_, QStringLiteral("Открыть проект"));
  EXPECT_EQ(window.GetProjectName(), expected);
  EXPECT_TRUE(Store().IsProjectOpen());
}

// A file that was written without the extension still opens by its name as typed.
TEST_F(RealFileDialogTest, AProjectWithoutTheExtensionOpensByItsNameAsTyped) {
  TMainForm& window = WindowInTheFolder(1);
  const QString bare = QDir(ProjectFolder()).filePath(kObjectName);
  ASSERT_TRUE(QFile::copy(MakeProject(QStringLiteral("old.cdsm"), 3), bare));

  TypeIntoTheNextFileDialog(kObjectName);
  Find("OpenProjectAction")->trigger();
  EXPECT_EQ(window.GetProjectName(), bare);
  EXPECT_EQ(Store().MeasurementCount(), 3);
}

struct ExportCase {
  const char* label;
  const char* typed;
  const char* written;
};
void PrintTo(const ExportCase& c, std::ostream* os) {
  *os << c.label;
}

class RealExportDialogTest : public RealFileDialogTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(RealExportDialogTest, WritesTheFileUnderTheNameWithItsExtension) {
  const ExportCase& c = GetParam();
  WindowInTheFolder(2);
  Idle();
  TypeIntoTheNextFileDialog(QString::fromUtf8(c.typed));
  Find("ExportAction")->trigger();
  Idle();
  EXPECT_TRUE(QFileInfo::exists(QDir(ProjectFolder()).filePath(QString::fromUtf8(c.written))));
  if (qstrcmp(c.typed, c.written) != 0) {
    EXPECT_FALSE(QFileInfo::exists(QDir(ProjectFolder()).filePath(QString::fromUtf8(c.typed))));
  }
}

INSTANTIATE_TEST_SUITE_P(Names, RealExportDialogTest,
                         ::testing::Values(ExportCase{"a dot in the name", "отчёт зав.4512", "отчёт зав.4512.csv"},
                                           ExportCase{"the extension typed", "отчёт.csv", "отчёт.csv"}),
                         NameFromLabel<&ExportCase::label>());

}  // namespace
}  // namespace velk::testing
