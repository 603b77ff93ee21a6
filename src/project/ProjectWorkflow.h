#pragma once
// The life cycle of the open project as the main window and velk-r7-cli run it: the project's lock,
// creating, opening, saving, reverting and closing, with the questions asked on the way. It knows no
// window: the questions go through ProjectQuestions (the window answers them with message boxes,
// velk-r7-cli without asking anyone), and what a window shows of the project (caption, tabs, focus)
// follows the signals.
//
// To add a step to the life cycle (a warning, a recovery copy, a history entry), connect to the
// signals; they are emitted synchronously, in the order documented at each.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "base/AtomicFile.h"
#include "project/ProjectFile.h"

namespace velk {

class TMainDataModule;
class ProjectLock;

// What went wrong, for the one who reports it.
enum class ProjectFailure {
  InUse,         // another program holds the project's lock
  LockRefused,   // the lock's name holds something that is no lock file: nothing is written
  Unlocked,      // a warning, the work goes on: no lock file can be made beside the project
  DeleteFailed,  // the file a new project replaces cannot be replaced (write-protected)
  CreateFailed,  // "Не удалось создать проект!"
  OpenFailed,    // "Не удалось открыть проект!"
};

enum class QuestionAnswer { Yes, No, Cancel };

class ProjectQuestions {
 public:
  virtual ~ProjectQuestions() = default;
  // Before closing a modified project (the text names its file): Yes saves, No discards, Cancel stops.
  virtual QuestionAnswer AskSaveChanges(const QString& path, const QString& question) = 0;
  // Before writing over a project file that another program changed since it was read: Yes writes
  // over it, No leaves the file as the other program left it, Cancel stops.
  virtual QuestionAnswer AskOverwriteReplaced(const QString& path, const QString& question) = 0;
  // A failure the user is told about: `message` is the program's text for it, `reason` (possibly empty)
  // the underlying error.
  virtual void ReportFailure(ProjectFailure failure, const QString& message, const QString& reason) = 0;
};

class ProjectWorkflow : public QObject {
  Q_OBJECT
 public:
  // Whether opening takes the project's lock: a program that may write the project takes it; one that only
  // reads it does not, and so reads a project another program has open.
  enum class Access { Write, Read };

  // `program` names the lock's holder for other programs ("VELK-R7", "velk-r7-cli"). The store and the
  // questions must outlive the workflow.
  ProjectWorkflow(TMainDataModule& store, ProjectQuestions& questions, QString program, QObject* parent = nullptr);
  ~ProjectWorkflow() override;

  TMainDataModule& Store() { return store_; }
  // The full path of the open project; empty while none is open.
  QString OpenPath() const;

  // The close sequence: nothing open → true; unmodified → written back and closed; modified → asks, then
  // saves (Yes) or discards (No), or stops (Cancel → false). A write that fails throws (std::runtime_error,
  // for the general error handler) and leaves the project open.
  bool Close();
  // The open sequence: takes the lock, opens; false (after reporting why) when either fails.
  bool Open(const QString& path, Access access = Access::Write);
  // The open sequence with `content` (the bytes of a whole project file, e.g. a kept copy of unsaved work)
  // instead of the file's: the project opens modified, and a save writes it over the file, asking first when
  // the file is no longer the version `base` names.
  bool OpenContent(const QString& path, const QByteArray& content, const std::optional<FileStamp>& base = std::nullopt);
  // Asked by every open for writing (not by a create), once the lock is held: content to open instead of
  // the file's (a kept copy the user chose to bring back), or none.
  using ContentOffer = std::function<std::optional<ProjectContent>(const QString& path)>;
  void SetContentOffer(ContentOffer offer) { contentOffer_ = std::move(offer); }
  // The create sequence: takes the lock, deletes an existing file, builds and writes the new project, then
  // opens it. False when nothing was created (reported, except a file that could not be deleted in the
  // window); true once the file is written, whether or not the open that follows succeeded.
  bool Create(const QString& path);
  // Saves the open project. Asks before writing over a file another program changed; false when that
  // question kept the file on disk. A failed write throws and the project stays modified.
  bool Save();
  // "Отменить изменения": back to the state of the file, counter 0. False when the file can no longer be
  // read: nothing is open then (projectClosed was emitted).
  bool Revert();
  // Closes without writing anything and without asking (velk-r7-cli after its own save, or after a
  // failure).
  void Discard();

  // The program's texts.
  static QString SaveChangesQuestion(const QString& path);
  static QString OverwriteReplacedQuestion(const QString& path);

 signals:
  // A project was opened or created and opened: the window shows it (emitted last in Open).
  void projectOpened(const QString& path);
  // The open project is about to be written and closed: the window stops showing it first.
  void projectClosing(const QString& path);
  // The write of a close failed and the project is still open: the window shows it again (the error
  // follows as an exception).
  void projectCloseFailed(const QString& path);
  // No project is open any more (after a close, a discard, or a revert whose file was gone).
  void projectClosed();
  // The open project went back to the state of its file.
  void projectReverted();
  // The open project was written to its file and is no longer modified.
  void projectSaved();
  // The project's file was written whole (a save, or the write of a close), before projectSaved or
  // projectClosed: what was kept of it to bring work back is no longer needed.
  void projectWritten(const QString& path);

 private:
  bool Lock(const QString& path);
  bool OpenWith(const QString& path, Access access, std::optional<ProjectContent> content, bool offer);
  void Unlock();

  TMainDataModule& store_;
  ProjectQuestions& questions_;
  QString program_;
  // Held while a project is open for writing, so that no other program writes it meanwhile.
  std::unique_ptr<ProjectLock> lock_;
  QString lockedPath_;
  ContentOffer contentOffer_;
};

}  // namespace velk
