#include "project/ProjectWorkflow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "project/MainDataModule.h"
#include "project/ProjectLock.h"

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
  if (lock_ && lock_->IsHeld() && lockedPath_ == path) return true;
  auto lock = std::make_unique<TProjectLock>();
  if (lock->Acquire(path, program_) == TProjectLock::TResult::InUse) {
    questions_.ReportFailure(ProjectFailure::InUse, TProjectLock::InUseMessage(path, lock->Holder()), QString());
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
  TOverwrite overwrite = TOverwrite::IfUnchanged;
  if (save && store_.FileReplacedOnDisk()) {
    switch (questions_.AskOverwriteReplaced(path, OverwriteReplacedQuestion(path))) {
      case QuestionAnswer::Yes:
        overwrite = TOverwrite::Always;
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
  emit projectClosed();
  return true;
}

bool ProjectWorkflow::Open(const QString& path, Access access) {
  if (access == Access::Write && !Lock(path)) return false;
  if (!store_.OpenProject(path)) {
    Unlock();
    questions_.ReportFailure(ProjectFailure::OpenFailed, QStringLiteral("Не удалось открыть проект!"),
                             store_.LastError());
    return false;
  }
  emit projectOpened(path);
  return true;
}

bool ProjectWorkflow::Create(const QString& path) {
  // The lock comes first: the file another program writes is not deleted under it.
  if (!Lock(path)) return false;
  if (QFileInfo::exists(path) && !QFile::remove(path)) {
    Unlock();
    questions_.ReportFailure(ProjectFailure::DeleteFailed,
                             QStringLiteral("Не удалось удалить файл %1").arg(QDir::toNativeSeparators(path)),
                             QString());
    return false;
  }
  if (!store_.CreateProject(path)) {
    Unlock();
    questions_.ReportFailure(ProjectFailure::CreateFailed, QStringLiteral("Не удалось создать проект!"),
                             store_.LastError());
    return false;
  }
  Open(path);
  return true;
}

bool ProjectWorkflow::Save() {
  if (!store_.FileReplacedOnDisk()) {
    store_.SaveProject();
  } else if (questions_.AskOverwriteReplaced(OpenPath(), OverwriteReplacedQuestion(OpenPath())) ==
             QuestionAnswer::Yes) {
    store_.SaveProject(TOverwrite::Always);
  } else {
    return false;
  }
  emit projectSaved();
  return true;
}

bool ProjectWorkflow::Revert() {
  const QString path = store_.FileName();
  store_.DiscardProject();
  if (!store_.OpenProject(path)) {
    // The file is gone or damaged: nothing is open any more.
    Unlock();
    emit projectClosed();
    return false;
  }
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
