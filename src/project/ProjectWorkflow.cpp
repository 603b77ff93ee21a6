#include "project/ProjectWorkflow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/AtomicFile.h"
#include "project/MainDataModule.h"
#include "project/ProjectLock.h"
#include "project/ProjectSnapshot.h"
#include "project/RecoveryCopy.h"

namespace velk {

ProjectWorkflow::ProjectWorkflow(TMainDataModule& store, ProjectQuestions& questions, QString program, QObject* parent)
    : QObject(parent), store_(store), questions_(questions), program_(std::move(program)) {}

ProjectWorkflow::~ProjectWorkflow() = default;

QString ProjectWorkflow::OpenPath() const {
  return store_.IsProjectOpen() ? store_.FileName() : QString();
}

QString ProjectWorkflow::SaveChangesQuestion(const QString& path) {
  return QStringLiteral("Сохранить изменеия в проекте") + QChar(13) + QFileInfo(path).fileName() + QStringLiteral(" ?");
}

QString ProjectWorkflow::OverwriteReplacedQuestion(const QString& path) {
  return QStringLiteral("Файл проекта") + QChar(13) + QFileInfo(path).fileName() + QChar(13) +
         QStringLiteral("изменён другой программой после открытия. Записать проект поверх него?");
}

bool ProjectWorkflow::Lock(const QString& path) {
  if (lock_ && lockedPath_ == path) {
    // Taken before the file was made (create): the lock follows the new file, and a warning already
    // given is not given again.
    lock_->FollowFile();
    return true;
  }
  auto lock = std::make_unique<ProjectLock>();
  switch (lock->Acquire(path, program_)) {
    case ProjectLock::Outcome::Held:
      break;
    case ProjectLock::Outcome::Unavailable:
      if (!lock->Reason().isEmpty()) questions_.ReportFailure(ProjectFailure::Unlocked, lock->Reason(), QString());
      break;
    case ProjectLock::Outcome::Refused:
      questions_.ReportFailure(ProjectFailure::LockRefused, lock->Reason(), QString());
      return false;
    case ProjectLock::Outcome::InUse:
      questions_.ReportFailure(ProjectFailure::InUse, lock->Reason(), QString());
      return false;
  }
  lock_ = std::move(lock);
  lockedPath_ = path;
  return true;
}

void ProjectWorkflow::Unlock() {
  lock_.reset();
  lockedPath_.clear();
}

bool ProjectWorkflow::Close() {
  if (!store_.IsProjectOpen()) return true;
  const QString path = OpenPath();
  bool save = true;
  if (store_.IsModified()) {
    switch (questions_.AskSaveChanges(path, SaveChangesQuestion(path))) {
      case QuestionAnswer::Yes:
        break;
      case QuestionAnswer::No:
        save = false;
        break;
      case QuestionAnswer::Cancel:
        return false;
    }
  }
  Overwrite overwrite = Overwrite::IfUnchanged;
  if (save && FileReplacedOnDisk(store_)) {
    switch (questions_.AskOverwriteReplaced(path, OverwriteReplacedQuestion(path))) {
      case QuestionAnswer::Yes:
        overwrite = Overwrite::Always;
        break;
      case QuestionAnswer::No:
        save = false;  // the file on disk stays as the other program left it
        break;
      case QuestionAnswer::Cancel:
        return false;
    }
  }
  emit projectClosing(path);
  try {
    if (save)
      store_.CloseProject(overwrite);
    else
      store_.DiscardProject();
  } catch (...) {
    emit projectCloseFailed(path);
    throw;
  }
  Unlock();
  if (save) emit projectWritten(path);
  emit projectClosed();
  return true;
}

bool ProjectWorkflow::Open(const QString& path, Access access) {
  return OpenWith(path, access, std::nullopt, true);
}

bool ProjectWorkflow::OpenContent(const QString& path, const QByteArray& content,
                                  const std::optional<FileStamp>& base) {
  return OpenWith(path, Access::Write, ProjectContent{content, base}, false);
}

bool ProjectWorkflow::OpenWith(const QString& path, Access access, std::optional<ProjectContent> content, bool offer) {
  if (access == Access::Write && !Lock(path)) return false;
  // Asked under the lock: no other program writes the file while the user decides.
  if (offer && access == Access::Write && contentOffer_) content = contentOffer_(path);
  if (!store_.OpenProject(path, content)) {
    Unlock();
    // What was kept of the file is named: it may be the only way back to the project.
    QString reason = store_.LastError();
    if (const QString kept = KeptCopiesNote(path); !kept.isEmpty()) reason += QLatin1Char('\n') + kept;
    questions_.ReportFailure(ProjectFailure::OpenFailed, QStringLiteral("Не удалось открыть проект!"), reason);
    return false;
  }
  emit projectOpened(path);
  return true;
}

bool ProjectWorkflow::Create(const QString& path) {
  // The lock comes first: the file another program writes is not deleted under it.
  if (!Lock(path)) return false;
  // Not deleted first: the new project replaces the file once it is whole. A file that cannot be
  // replaced ends the sequence as one that could not be deleted did.
  if (const QString refusal = ReplaceRefusal(path); !refusal.isEmpty()) {
    Unlock();
    questions_.ReportFailure(ProjectFailure::DeleteFailed,
                             QStringLiteral("Файл %1 нельзя заменить").arg(QDir::toNativeSeparators(path)), refusal);
    return false;
  }
  if (!store_.CreateProject(path)) {
    Unlock();
    questions_.ReportFailure(ProjectFailure::CreateFailed, QStringLiteral("Не удалось создать проект!"),
                             store_.LastError());
    return false;
  }
  // A new project: what was kept of an older file of that name is not offered for it.
  OpenWith(path, Access::Write, std::nullopt, false);
  return true;
}

bool ProjectWorkflow::Save() {
  if (!FileReplacedOnDisk(store_)) {
    store_.SaveProject();
  } else if (questions_.AskOverwriteReplaced(OpenPath(), OverwriteReplacedQuestion(OpenPath())) ==
             QuestionAnswer::Yes) {
    store_.SaveProject(Overwrite::Always);
  } else {
    return false;
  }
  // The save made a new file: another name given to it from now on meets this lock too.
  if (lock_) lock_->FollowFile();
  emit projectWritten(OpenPath());
  emit projectSaved();
  return true;
}

namespace {

// What "Отменить изменения" threw away, kept in memory as one undo step: undo puts it back, redo the file's
// state the revert brought (taken aside by the undo, as the steps after the revert are undone by then).
void RecordRevert(TMainDataModule& store, ProjectSnapshot before) {
  struct Images {
    ProjectSnapshot before;
    std::optional<ProjectSnapshot> after;
  };
  auto images = std::make_shared<Images>(Images{std::move(before), std::nullopt});
  store.Edits().RecordEdit({QStringLiteral("Отмена изменений"),
                    [&store, images] {
                      images->after = ProjectSnapshot::Of(store);
                      store.RestoreSnapshot(images->before);
                    },
                    [&store, images] {
                      if (!images->after) return;
                      store.RestoreSnapshot(*images->after);
                      images->after.reset();
                    }});
}

}  // namespace

bool ProjectWorkflow::Revert() {
  const QString path = store_.FileName();
  // The unfinished edit too: what was on the screen comes back.
  std::optional<ProjectSnapshot> before;
  if (store_.IsProjectOpen()) before = ProjectSnapshot::Of(store_);
  store_.DiscardProject();
  if (!store_.OpenProject(path)) {
    // The file is gone or damaged: nothing is open any more.
    Unlock();
    emit projectClosed();
    return false;
  }
  if (before) RecordRevert(store_, std::move(*before));
  emit projectReverted();
  return true;
}

void ProjectWorkflow::Discard() {
  const bool wasOpen = store_.IsProjectOpen();
  store_.DiscardProject();
  Unlock();
  if (wasOpen) emit projectClosed();
}

}  // namespace velk
