// The main window's recovery copy of unsaved work: written after a change, removed when the work is saved
// or given up, offered when the project opens again (at start-up too), and written when the program is
// killed, hung up or logged out before anyone could answer. Backups of interrupted writes are offered the
// same way.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <csignal>
#include <cstdlib>
#include <optional>

#include "ShellFixture.h"
#include "app/ui/RecoveryKeeper.h"
#include "app/ui/TerminationSignal.h"
#include "base/InPlaceBackup.h"
#include "base/KeptCopy.h"
#include "common/CaseNames.h"
#include "common/SpinUntil.h"
#include "output/ui/ReportLanguage.h"
#include "project/ProjectWorkflow.h"
#include "project/RecoveryCopy.h"

namespace velk::testing {
namespace {

const QString kTypedComment = QStringLiteral("коррозия у шва, повторить");

QString CommentOf(const TMainDataModule& store) {
  if (store.MeasurementCount() == 0) return {};
  const TFieldValue value = store.cdsVELK().ValueAt(0, cdsVELKComment);
  const QString* text = std::get_if<QString>(&value);
  return text ? *text : QString();
}

// What the user does in the grid: a comment typed on the first row and posted.
void TypeComment(TMainDataModule& store, const QString& text) {
  store.cdsVELK().First();
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, text);
  store.cdsVELK().Post();
}

// The first row's comment and the row count of a project file as the project reader sees it.
struct FileContent {
  int rows = -1;
  QString comment;
};

FileContent ContentOfImage(const QByteArray& image) {
  TMainDataModule store;
  ReadProjectImage(store, image);
  store.cdsDesc().Open();
  store.cdsVELK().Open();
  return {store.MeasurementCount(), CommentOf(store)};
}

FileContent ContentOfFile(const QString& path) {
  TMainDataModule store;
  if (!store.OpenProject(path)) return {};
  return {store.MeasurementCount(), CommentOf(store)};
}

// The question about the copy of work on a project whose file opens and is as the work found it.
QString QuestionFor(const QString& project, const QString& copyPath) {
  const QDateTime written = ReadKeptCopyInfo(copyPath).written;
  return QStringLiteral("Восстановить несохранённые изменения проекта «%1» от %2?\n\n«Нет» удалит копию безвозвратно.")
      .arg(QDir::toNativeSeparators(project), QLocale::system().toString(written.toLocalTime(), QLocale::ShortFormat));
}

QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct CliOutput {
  int exitCode = -1;
  QString out;
};

CliOutput RunCliList(const QString& project) {
  QProcess cli;
  cli.start(QStringLiteral(VELK_CLI_PATH), {QStringLiteral("list"), project});
  if (!cli.waitForFinished(30000)) return {};
  return {cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1,
          QString::fromUtf8(cli.readAllStandardOutput())};
}

class RecoveryWindowTest : public ShellTest {
 protected:
  // A window on `path`, its copies written a few milliseconds after a change instead of seconds.
  TMainForm& QuickWindow(const QString& path) {
    TMainForm& window = WindowWithProject(path);
    window.Recovery().Writer().SetTiming(20, 100, 10);
    return window;
  }
  QString CopyOf(const QString& project) const { return RecoveryCopyPath(project); }
  bool CopyWritten(const QString& project) {
    return SpinUntil([&] { return QFileInfo::exists(CopyOf(project)) && !Window().Recovery().Writer().Busy(); });
  }
  // The window ends as a killed program does: nothing of its close sequence runs.
  void Vanish() { window_.reset(); }
  // What an earlier run killed with unsaved changes to `path` leaves behind, made by a window of its own.
  void LeaveCopyOfAKilledRun(const QString& path) {
    TMainForm earlier(nullptr, path);
    earlier.Recovery().Writer().SetTiming(20, 100, 10);
    TypeComment(earlier.DataModule(), kTypedComment);
    ASSERT_TRUE(SpinUntil([&] { return QFileInfo::exists(CopyOf(path)) && !earlier.Recovery().Writer().Busy(); }));
  }
  // The backup taken before a write in place, and the file cut short by the write: the writer died before
  // it finished.
  void LeaveBackupOfADiedWrite(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    InPlaceBackup backup;
    QString reason;
    EXPECT_TRUE(backup.Take(fd, path, &reason)) << reason.toStdString();
    EXPECT_EQ(::ftruncate(fd, 7), 0);
    ::close(fd);
    ASSERT_EQ(FilesIn(BackupFolder()).size(), 1);
  }
  QStringList FilesIn(const QString& folder) const {
    QStringList files;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) files << file.fileName();
    return files;
  }
  QStringList KeptFiles() const { return FilesIn(RecoveryFolder()) + FilesIn(BackupFolder()); }
};

TEST_F(RecoveryWindowTest, AChangeLeavesACopyThatReadsAsTheChangedProject) {
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 3);
  QuickWindow(path).show();
  TypeComment(Store(), kTypedComment);
  ASSERT_TRUE(CopyWritten(path));

  const QString copy = CopyOf(path);
  EXPECT_TRUE(copy.startsWith(StateHome() + QStringLiteral("/velk-r7/recovery/")));
  const KeptCopy kept = ReadKeptCopy(copy);
  EXPECT_EQ(kept.info.origin, QFileInfo(path).canonicalFilePath());
  const FileContent inCopy = ContentOfImage(kept.body);
  EXPECT_EQ(inCopy.rows, 3);
  EXPECT_EQ(inCopy.comment, kTypedComment);
  // The command-line program reads the copy as the project it is.
  const CliOutput listed = RunCliList(copy);
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_TRUE(listed.out.contains(kTypedComment)) << listed.out.toStdString();
  // The project's own file is untouched until the user saves.
  EXPECT_EQ(ContentOfFile(path).comment, QString());
}

struct EndCase {
  const char* what;
  std::function<void(TMainForm&)> end;
  std::optional<QMessageBox::StandardButton> answer;  // to the save question
  QString commentInFile;                              // after the end
};

void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.what;
}

class RecoveryEndTest : public RecoveryWindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(RecoveryEndTest, WorkSavedOrGivenUpTakesItsCopyAlong) {
  const EndCase& c = GetParam();
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  TMainForm& window = QuickWindow(path);
  window.show();
  TypeComment(Store(), kTypedComment);
  ASSERT_TRUE(CopyWritten(path));
  if (c.answer) prompts_.answers = {*c.answer};

  c.end(window);
  Idle();

  EXPECT_FALSE(QFileInfo::exists(CopyOf(path)));
  EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(ContentOfFile(path).comment, c.commentInFile);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, RecoveryEndTest,
    ::testing::Values(
        EndCase{"Saved", [](TMainForm& w) { w.Workflow().Save(); }, std::nullopt, kTypedComment},
        EndCase{"ClosedSaving", [](TMainForm& w) { w.ProjectCloseSequence(); }, QMessageBox::Yes, kTypedComment},
        EndCase{"ClosedWithoutSaving", [](TMainForm& w) { w.ProjectCloseSequence(); }, QMessageBox::No, QString()},
        EndCase{"Reverted", [](TMainForm& w) { w.Workflow().Revert(); }, std::nullopt, QString()},
        EndCase{"WindowClosedWithoutSaving", [](TMainForm& w) { w.close(); }, QMessageBox::No, QString()}),
    NameFromLabel<&EndCase::what>());

struct ReopenCase {
  const char* what;
  bool startsOnAnotherProject;  // the settings name another project: the copy is one of "other projects"
  QMessageBox::StandardButton answer;
  bool restored;
};

void PrintTo(const ReopenCase& c, std::ostream* os) {
  *os << c.what;
}

class RecoveryReopenTest : public RecoveryWindowTest, public ::testing::WithParamInterface<ReopenCase> {};

TEST_P(RecoveryReopenTest, TheNextStartAsksAboutTheCopy) {
  const ReopenCase& c = GetParam();
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 3);
  const QString other = MakeProject(QStringLiteral("other.cdsm"), 1);
  QuickWindow(path).show();
  TypeComment(Store(), kTypedComment);
  ASSERT_TRUE(CopyWritten(path));
  Vanish();
  const QString question = QuestionFor(path, CopyOf(path));

  prompts_.answers = {c.answer};
  TMainForm& window = WindowWithProject(c.startsOnAnotherProject ? other : path);
  Idle();

  const auto messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, question);
  EXPECT_EQ(messages[0].icon, QMessageBox::Warning) << "its «Нет» throws kept work away";
  EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
  if (c.restored) {
    EXPECT_EQ(window.GetProjectName(), path);
    EXPECT_EQ(CommentOf(Store()), kTypedComment);
    EXPECT_EQ(Store().MeasurementCount(), 3);
    EXPECT_TRUE(Store().IsModified());
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("SaveProjectAction"))->isEnabled());
    // Kept until the restored work is saved: a crash now must not lose it.
    EXPECT_TRUE(QFileInfo::exists(CopyOf(path)));
    window.Workflow().Save();
    EXPECT_EQ(ContentOfFile(path).comment, kTypedComment);
    EXPECT_FALSE(QFileInfo::exists(CopyOf(path)));
  } else {
    EXPECT_EQ(window.GetProjectName(), c.startsOnAnotherProject ? other : path);
    EXPECT_FALSE(Store().IsModified());
    EXPECT_FALSE(QFileInfo::exists(CopyOf(path)));
    EXPECT_EQ(ContentOfFile(path).comment, QString());
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, RecoveryReopenTest,
                         ::testing::Values(ReopenCase{"SameProjectYes", false, QMessageBox::Yes, true},
                                           ReopenCase{"SameProjectNo", false, QMessageBox::No, false},
                                           ReopenCase{"OtherProjectYes", true, QMessageBox::Yes, true},
                                           ReopenCase{"OtherProjectNo", true, QMessageBox::No, false}),
                         NameFromLabel<&ReopenCase::what>());

TEST_F(RecoveryWindowTest, AProjectHandedOverByASecondCopyIsAskedAboutToo) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  const QString current = MakeProject(QStringLiteral("current.cdsm"), 1);
  TMainForm& window = WindowWithProject(current);
  LeaveCopyOfAKilledRun(path);
  prompts_.answers = {QMessageBox::Yes};

  window.OpenProjectFromOutside(path);
  ASSERT_TRUE(SpinUntil([&] { return window.GetProjectName() == path; }));

  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].text, QuestionFor(path, CopyOf(path)));
  EXPECT_EQ(CommentOf(Store()), kTypedComment);
  EXPECT_TRUE(Store().IsModified());
}

TEST_F(RecoveryWindowTest, ADamagedCopyIsToldAndKeptAsideNeverOpened) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  QuickWindow(path).show();
  TypeComment(Store(), kTypedComment);
  ASSERT_TRUE(CopyWritten(path));
  Vanish();
  QFile copy(CopyOf(path));
  ASSERT_TRUE(copy.open(QIODevice::ReadWrite));
  QByteArray bytes = copy.readAll();
  bytes[bytes.size() / 3] = static_cast<char>(bytes[bytes.size() / 3] ^ 0x5a);
  ASSERT_TRUE(copy.seek(0));
  ASSERT_EQ(copy.write(bytes), bytes.size());
  copy.close();

  TMainForm& window = WindowWithProject(path);
  Idle();

  const auto messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(messages[0].text.startsWith(
      QStringLiteral("Копия несохранённых изменений проекта «%1» повреждена (").arg(QDir::toNativeSeparators(path))))
      << messages[0].text.toStdString();
  EXPECT_EQ(window.GetProjectName(), path);
  EXPECT_FALSE(Store().IsModified());
  EXPECT_EQ(CommentOf(Store()), QString());
  // Moved aside, byte for byte, and named in the message.
  EXPECT_FALSE(QFileInfo::exists(CopyOf(path)));
  const QStringList aside = FilesIn(RecoveryFolder() + QStringLiteral("damaged"));
  ASSERT_EQ(aside.size(), 1);
  const QString asidePath = RecoveryFolder() + QStringLiteral("damaged/") + aside[0];
  EXPECT_TRUE(messages[0].text.contains(QDir::toNativeSeparators(asidePath)));
  QFile kept(asidePath);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), bytes);
  // Told once: the next start is quiet.
  Vanish();
  prompts_.calls.clear();
  WindowWithProject(path);
  Idle();
  EXPECT_TRUE(prompts_.Messages().empty());
}

// A write in place that died half-way: the old content waits in the backup folder, the file is cut short.
TEST_F(RecoveryWindowTest, TheBackupOfAnInterruptedWriteIsOfferedOnTheNextOpen) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 4);
  LeaveBackupOfADiedWrite(path);

  prompts_.answers = {QMessageBox::Yes};
  TMainForm& window = WindowWithProject(path);
  Idle();

  const auto messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(
      messages[0].text.startsWith(QStringLiteral("Запись проекта «%1» была прервана, файл может быть повреждён.")
                                      .arg(QDir::toNativeSeparators(path))))
      << messages[0].text.toStdString();
  EXPECT_EQ(messages[0].buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
  EXPECT_EQ(window.GetProjectName(), path);
  EXPECT_EQ(Store().MeasurementCount(), 4);
  EXPECT_TRUE(Store().IsModified());
  // Written back by the close: the file is whole again and the backup goes.
  prompts_.answers = {QMessageBox::Yes};
  ASSERT_TRUE(window.ProjectCloseSequence());
  EXPECT_EQ(ContentOfFile(path).rows, 4);
  EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(QLatin1Char(' ')).toStdString();
}

// The backup declined while the cut-short file does not open: the open fails, and the backup is still
// there for the next open, which brings every reading back.
TEST_F(RecoveryWindowTest, ADeclinedBackupOfAFileThatDoesNotOpenWaitsForTheNextOpen) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 4);
  LeaveBackupOfADiedWrite(path);

  prompts_.answers = {QMessageBox::No};
  TMainForm& window = WindowWithProject(path);
  Idle();

  auto messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("При ответе «Нет» копия не удаляется")))
      << messages[0].text.toStdString();
  EXPECT_EQ(messages[1].text, QStringLiteral("Не удалось открыть проект!"));
  EXPECT_EQ(window.GetProjectName(), QString());
  ASSERT_EQ(FilesIn(BackupFolder()).size(), 1) << "declined, yet the only way back to the readings";

  // Restored, then given up unsaved: the file still does not open, so the backup stays.
  prompts_.calls.clear();
  prompts_.answers = {QMessageBox::Yes, QMessageBox::No};
  ASSERT_TRUE(window.ProjectOpenSequence(path));
  EXPECT_EQ(Store().MeasurementCount(), 4);
  ASSERT_TRUE(window.ProjectCloseSequence());
  ASSERT_EQ(FilesIn(BackupFolder()).size(), 1) << "given up while the file does not open";

  prompts_.answers = {QMessageBox::Yes};
  ASSERT_TRUE(window.ProjectOpenSequence(path));
  EXPECT_EQ(Store().MeasurementCount(), 4);
  prompts_.answers = {QMessageBox::Yes};
  ASSERT_TRUE(window.ProjectCloseSequence());
  EXPECT_EQ(ContentOfFile(path).rows, 4);
  EXPECT_TRUE(KeptFiles().isEmpty()) << KeptFiles().join(QLatin1Char(' ')).toStdString();
}

// The file changed by velk-r7-cli after the copy of a killed run was written: the copy is offered all the
// same, saying so, and the restored work does not go over the command's change unasked.
TEST_F(RecoveryWindowTest, ACopyOfAFileChangedSinceIsOfferedAndItsSaveAsksFirst) {
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 3);
  LeaveCopyOfAKilledRun(path);
  QProcess cli;
  cli.start(QStringLiteral(VELK_CLI_PATH),
            {QStringLiteral("limits"), path, QStringLiteral("--nominal"), QStringLiteral("12")});
  ASSERT_TRUE(cli.waitForFinished(30000));
  ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
  const QByteArray changedByCli = ReadBytes(path);

  prompts_.answers = {QMessageBox::Yes};
  TMainForm& window = WindowWithProject(path);
  Idle();

  auto messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 1u) << "the copy was not offered";
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("Файл проекта изменён после того, как была сделана копия.")))
      << messages[0].text.toStdString();
  EXPECT_EQ(CommentOf(Store()), kTypedComment);
  EXPECT_TRUE(Store().IsModified());

  prompts_.calls.clear();
  prompts_.answers = {QMessageBox::No};
  EXPECT_FALSE(window.Workflow().Save());
  messages = prompts_.Messages();
  ASSERT_EQ(messages.size(), 1u) << "saved over the command's change without asking";
  EXPECT_TRUE(messages[0].text.contains(QStringLiteral("изменён другой программой"))) << messages[0].text.toStdString();
  EXPECT_EQ(ReadBytes(path), changedByCli);
  EXPECT_TRUE(QFileInfo::exists(CopyOf(path))) << "the restored work is still unsaved";
}

// Only one copy is brought back per open; a copy nobody was asked about is never removed, whatever
// becomes of the restored work.
TEST_F(RecoveryWindowTest, ACopyNotAskedAboutOutlivesTheSaveOfAnother) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 4);
  LeaveCopyOfAKilledRun(path);
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  InPlaceBackup backup;
  QString reason;
  ASSERT_TRUE(backup.Take(fd, path, &reason)) << reason.toStdString();
  ::close(fd);
  const QString backupFile = BackupFolder() + FilesIn(BackupFolder()).value(0);
  // The recovery copy is the newer one and is asked about first.
  KeptCopy recovery = ReadKeptCopy(CopyOf(path));
  recovery.info.written = QDateTime::currentDateTimeUtc().addSecs(60);
  WriteKeptCopy(CopyOf(path), recovery.info, recovery.body);

  prompts_.answers = {QMessageBox::Yes};
  TMainForm& window = WindowWithProject(path);
  Idle();
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(CommentOf(Store()), kTypedComment);
  ASSERT_TRUE(window.Workflow().Save());
  EXPECT_FALSE(QFileInfo::exists(CopyOf(path)));
  EXPECT_TRUE(QFileInfo::exists(backupFile)) << "removed although never offered";

  prompts_.calls.clear();
  prompts_.answers = {QMessageBox::No};
  ASSERT_TRUE(window.ProjectCloseSequence());
  ASSERT_TRUE(window.ProjectOpenSequence(path));
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_TRUE(prompts_.Messages()[0].text.startsWith(QStringLiteral("Запись проекта «")));
  EXPECT_FALSE(QFileInfo::exists(backupFile)) << "declined while the file opens";
}

// A copy that cannot be written is said once in the hint panel; the status bar keeps its panels.
TEST_F(RecoveryWindowTest, AFailedCopyIsSaidWithoutHidingTheStatusPanels) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  TMainForm& window = QuickWindow(path);
  window.show();
  QFile blocker(Path(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  qputenv("XDG_STATE_HOME", QFile::encodeName(blocker.fileName()));
  QSignalSpy failed(&window.Recovery().Writer(), &RecoveryCopyWriter::CopyFailed);
  TypeComment(Store(), kTypedComment);
  ASSERT_TRUE(SpinUntil([&] { return !failed.isEmpty(); }));
  Idle();

  auto* hints = window.findChild<QLabel*>(QStringLiteral("StatusPanel0"));
  ASSERT_TRUE(hints);
  EXPECT_TRUE(hints->text().startsWith(QStringLiteral("Не удалось записать копию несохранённых изменений: ")))
      << hints->text().toStdString();
  EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
  for (const char* name : {"StatusPanel0", "StatusPanel1", "StatusPanel2"}) {
    auto* panel = window.findChild<QLabel*>(QLatin1String(name));
    ASSERT_TRUE(panel) << name;
    EXPECT_TRUE(panel->isVisible()) << name << " hidden by the failure";
  }
  EXPECT_TRUE(prompts_.Messages().empty());
}

// Answers every question No and notes which texts the report engine had when it was asked.
class LanguageAtEachQuestion final : public IPrompts {
 public:
  QStringList previewTitles;
  QMessageBox::StandardButton Message(QWidget*, QMessageBox::Icon, const QString&,
                                      QMessageBox::StandardButtons) override {
    previewTitles << ReportEngine::tr("Preview");
    return QMessageBox::No;
  }
  QString SaveFileName(QWidget*, const FileDialogRequest&) override { return {}; }
  QString OpenFileName(QWidget*, const FileDialogRequest&) override { return {}; }
};

// The copies of other projects are asked about once the start-up has done its last step, the report
// engine's language: a question left open (or a restore that fails) never keeps it from being done.
TEST_F(RecoveryWindowTest, OtherProjectsCopiesAreAskedAboutAfterTheStartUpIsDone) {
  const QString language = QCoreApplication::applicationDirPath() + QStringLiteral("/FR_Rus.dll");
  if (!QFileInfo::exists(language)) GTEST_SKIP() << "the build puts no language file next to the tests";
  ASSERT_TRUE(QFile::copy(language, Path(QStringLiteral("FR_Rus.dll"))));
  const QString other = MakeProject(QStringLiteral("other.cdsm"), 2);
  LeaveCopyOfAKilledRun(other);
  InstallReportLanguage(Path(QStringLiteral("missing.dll")));  // English, whatever an earlier window loaded

  LanguageAtEachQuestion prompts;
  SetPrompts(&prompts);
  Window();
  Idle();

  EXPECT_EQ(prompts.previewTitles, QStringList{QStringLiteral("Предварительный просмотр")});
  SetPrompts(&prompts_);
}

TEST_F(RecoveryWindowTest, ANewProjectOverAnOldNameIsNotOfferedTheOldFilesBackup) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  TMainForm& window = Window();
  LeaveBackupOfADiedWrite(path);
  ASSERT_TRUE(window.ProjectCreateSequence(path));
  EXPECT_TRUE(prompts_.Messages().empty());
  EXPECT_EQ(Store().MeasurementCount(), 0);
  EXPECT_FALSE(Store().IsModified());
}

TEST_F(RecoveryWindowTest, RowsReadFromTheGaugeReachTheCopyAtOnce) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 1);
  TMainForm& window = WindowWithProject(path);
  window.Recovery().Writer().SetTiming(600000, 600000, 600000);  // nothing written on its own
  TMeasurement m;
  m.DateTime = 45000.5;
  m.Number = 77;
  {
    const BulkUpdate bulk(Store());
    ASSERT_TRUE(Store().AddMeasurement(m));
  }
  ASSERT_TRUE(CopyWritten(path));
  EXPECT_EQ(ContentOfImage(ReadKeptCopy(CopyOf(path)).body).rows, 2);
}

struct LogoutCase {
  const char* what;
  bool mayAsk;
  std::optional<QMessageBox::StandardButton> answer;
  bool logoutGoesOn;
  bool copyStays;
};

void PrintTo(const LogoutCase& c, std::ostream* os) {
  *os << c.what;
}

class RecoveryLogoutTest : public RecoveryWindowTest, public ::testing::WithParamInterface<LogoutCase> {};

TEST_P(RecoveryLogoutTest, ALogoutAsksWhenItMayAndKeepsTheWorkWhenItMayNot) {
  const LogoutCase& c = GetParam();
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  TMainForm& window = WindowWithProject(path);
  window.Recovery().Writer().SetTiming(600000, 600000, 600000);
  window.show();
  TypeComment(Store(), kTypedComment);
  if (c.answer) prompts_.answers = {*c.answer};

  const bool goesOn = window.Recovery().Logout(c.mayAsk, [&window] { return window.close(); });

  EXPECT_EQ(goesOn, c.logoutGoesOn);
  EXPECT_EQ(prompts_.Messages().size(), c.answer ? 1u : 0u);
  EXPECT_EQ(QFileInfo::exists(CopyOf(path)), c.copyStays);
  if (c.copyStays) EXPECT_EQ(ContentOfImage(ReadKeptCopy(CopyOf(path)).body).comment, kTypedComment);
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecoveryLogoutTest,
                         ::testing::Values(LogoutCase{"NoInteraction", false, std::nullopt, true, true},
                                           LogoutCase{"AskedAndSaved", true, QMessageBox::Yes, true, false},
                                           LogoutCase{"AskedAndDiscarded", true, QMessageBox::No, true, false},
                                           LogoutCase{"AskedAndCancelled", true, QMessageBox::Cancel, false, true}),
                         NameFromLabel<&LogoutCase::what>());

// ---------------------------------------------------------------------------------------------
// The program as a process of its own: killed, or hung up with nobody to answer.

constexpr char kChildFolder[] = "VELK_RECOVERY_CHILD_FOLDER";
constexpr char kChildProject[] = "VELK_RECOVERY_CHILD_PROJECT";
constexpr char kChildQuietMs[] = "VELK_RECOVERY_CHILD_QUIET_MS";

// Run only as the child of the tests below: the program's window with its hang-up handling, as main()
// sets it up, with real message boxes that nobody answers. It types a comment, says so on its output and
// waits to be killed.
TEST(RecoveryChildProcess, DISABLED_WindowWithUnsavedWork) {
  const QString folder = qEnvironmentVariable(kChildFolder);
  if (folder.isEmpty()) GTEST_SKIP() << "started by the process tests only";
  SetProgramDirForTesting(folder);
  TMainForm window(nullptr, qEnvironmentVariable(kChildProject));
  CloseOnTerminationSignal(&window, [&window] { window.Recovery().KeepWorkNow(); });
  if (const int quiet = qEnvironmentVariableIntValue(kChildQuietMs); quiet > 0)
    window.Recovery().Writer().SetTiming(quiet, quiet, 1000);
  window.show();
  TypeComment(window.DataModule(), kTypedComment);
  std::fputs("changed\n", stdout);
  std::fflush(stdout);
  QEventLoop loop;
  QTimer::singleShot(60000, &loop, [&loop] { loop.exit(3); });  // never outlive the test
  const int code = loop.exec();
  std::fflush(stdout);
  std::exit(code);  // as main() returns what the event loop gave
}

class RecoveryProcessTest : public ShellTest {
 protected:
  void TearDown() override {
    if (child_.state() != QProcess::NotRunning) {
      child_.kill();
      child_.waitForFinished(5000);
    }
    TearDownDisplay();
    ShellTest::TearDown();
  }

  void TearDownDisplay() {
    if (display_.state() != QProcess::NotRunning) {
      display_.kill();
      display_.waitForFinished(5000);
    }
  }
  // An X server of the test's own (Xvfb picks a free display); empty when there is none.
  QString StartDisplay() {
    const QString numberFile = dir_.filePath(QStringLiteral("display"));
    display_.start(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"), QStringLiteral("exec Xvfb -displayfd 3 -nolisten tcp 3>\"$0\" 2>/dev/null"),
                    numberFile});
    if (!display_.waitForStarted(5000)) return {};
    QString number;
    SpinUntil([&] {
      QFile file(numberFile);
      if (file.open(QIODevice::ReadOnly)) number = QString::fromLatin1(file.readLine()).trimmed();
      return !number.isEmpty() || display_.state() == QProcess::NotRunning;
    });
    return number.isEmpty() ? QString() : QLatin1Char(':') + number;
  }

  // Starts the window in a process of its own on `project`, and waits until it has changed the project.
  // Without `display` it runs offscreen.
  void StartChild(const QString& project, int quietMs = 0, const QString& display = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildFolder), dir_.path());
    env.insert(QString::fromLatin1(kChildProject), project);
    env.insert(QStringLiteral("XDG_STATE_HOME"), StateHome());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"),
               display.isEmpty() ? QStringLiteral("offscreen") : QStringLiteral("xcb"));
    if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
    if (quietMs > 0) env.insert(QString::fromLatin1(kChildQuietMs), QString::number(quietMs));
    child_.setProcessEnvironment(env);
    child_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child_.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_also_run_disabled_tests"),
                  QStringLiteral("--gtest_filter=RecoveryChildProcess.DISABLED_WindowWithUnsavedWork")});
    ASSERT_TRUE(child_.waitForStarted(10000));
    ASSERT_TRUE(SpinUntil(
        [&] {
          output_ += child_.readAllStandardOutput();
          return output_.contains("changed\n");
        },
        20000));
  }
  void Signal(int signal) { ASSERT_EQ(::kill(static_cast<pid_t>(child_.processId()), signal), 0); }

  QProcess child_;
  QProcess display_;
  QByteArray output_;
};

TEST_F(RecoveryProcessTest, AKilledWindowsWorkIsOfferedAndRestoredAtTheNextStart) {
  const QString path = MakeProject(QStringLiteral("line 4.cdsm"), 3);
  StartChild(path);
  // The copy comes on its own, within ten seconds of the change.
  ASSERT_TRUE(SpinUntil([&] { return QFileInfo::exists(RecoveryCopyPath(path)); }, 10000));
  Signal(SIGKILL);
  ASSERT_TRUE(child_.waitForFinished(10000));
  EXPECT_EQ(child_.exitStatus(), QProcess::CrashExit);

  // The settings were never written: the window starts with no project, the copy is one of "other projects".
  prompts_.answers = {QMessageBox::Yes};
  TMainForm& window = Window();
  Idle();
  ASSERT_EQ(prompts_.Messages().size(), 1u);
  EXPECT_EQ(prompts_.Messages()[0].text, QuestionFor(path, RecoveryCopyPath(path)));
  EXPECT_EQ(window.GetProjectName(), path);
  EXPECT_EQ(CommentOf(Store()), kTypedComment);
  EXPECT_TRUE(Store().IsModified());
}

TEST_F(RecoveryProcessTest, AHangUpWithNobodyToAnswerWritesTheCopyBeforeTheProgramEnds) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  StartChild(path, 600000);  // the copy would not come on its own for ten minutes
  Idle();
  EXPECT_FALSE(QFileInfo::exists(RecoveryCopyPath(path)));

  Signal(SIGHUP);
  ASSERT_TRUE(SpinUntil([&] { return QFileInfo::exists(RecoveryCopyPath(path)); }, 10000));
  // The save question waits for an answer that never comes; a second hang-up ends the program.
  EXPECT_FALSE(child_.waitForFinished(300));
  Signal(SIGHUP);
  ASSERT_TRUE(child_.waitForFinished(10000));
  EXPECT_EQ(child_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(child_.exitCode(), 128 + SIGHUP);

  EXPECT_EQ(ContentOfImage(ReadKeptCopy(RecoveryCopyPath(path)).body).comment, kTypedComment);
  const CliOutput listed = RunCliList(RecoveryCopyPath(path));
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_TRUE(listed.out.contains(kTypedComment));
  EXPECT_EQ(ContentOfFile(path).comment, QString());
}

// The X server goes away under the window (the session ended, the connection broke): Qt ends the program
// from inside its event loop, and the work is written on the way out.
TEST_F(RecoveryProcessTest, ADisplayThatGoesAwayLeavesTheCopy) {
  const QString path = MakeProject(QStringLiteral("p.cdsm"), 2);
  const QString display = StartDisplay();
  if (display.isEmpty()) GTEST_SKIP() << "no Xvfb on this machine";
  StartChild(path, 600000, display);
  EXPECT_FALSE(QFileInfo::exists(RecoveryCopyPath(path)));

  TearDownDisplay();
  ASSERT_TRUE(child_.waitForFinished(10000));
  EXPECT_EQ(child_.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(child_.exitCode(), 0);

  ASSERT_TRUE(QFileInfo::exists(RecoveryCopyPath(path)));
  EXPECT_EQ(ContentOfImage(ReadKeptCopy(RecoveryCopyPath(path)).body).comment, kTypedComment);
}

}  // namespace
}  // namespace velk::testing
