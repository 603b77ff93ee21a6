#include "project/RecoveryCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>

#include "base/InPlaceBackup.h"
#include "base/StateFolder.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

QString Native(const QString& path) {
  return QDir::toNativeSeparators(path);
}

// The name a copy of `origin` starts with, whatever number was added to keep an older one.
QString NameStem(const QString& origin) {
  return QFileInfo(KeptCopyName(origin)).completeBaseName();
}

bool BelongsTo(const QString& fileName, const QString& stem) {
  if (!fileName.startsWith(stem)) return false;
  const QString rest = fileName.mid(stem.size());
  return rest.isEmpty() || rest.startsWith(QLatin1Char('.')) || rest.startsWith(QLatin1Char('-'));
}

KeptProjectCopy SetAside(const QString& path, KeptCopyInfo info, const QString& damage) {
  KeptProjectCopy copy;
  copy.info = std::move(info);
  copy.damage = damage;
  QString error;
  const QString moved = SetKeptCopyAside(path, &error);
  copy.path = moved.isEmpty() ? path : moved;
  if (moved.isEmpty()) copy.damage += QStringLiteral("; ") + error;
  return copy;
}

// The copies of one folder: those of `origin`, or all of them when it is empty.
void CollectFrom(const QString& folder, KeptCopyInfo::CopyKind kind, const QString& origin,
                 std::vector<KeptProjectCopy>& found) {
  if (folder.isEmpty()) return;
  const QString stem = origin.isEmpty() ? QString() : NameStem(origin);
  // Hidden files are the atomic writer's temporaries of copies being written.
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
  for (const QFileInfo& file : files) {
    if (!origin.isEmpty() && !BelongsTo(file.fileName(), stem)) continue;
    KeptCopyInfo info;
    info.kind = kind;
    info.origin = origin;
    try {
      info = ReadKeptCopyInfo(file.filePath());
      if (!origin.isEmpty() && info.origin != origin) continue;  // another file whose name hashes alike
      ReadKeptCopy(file.filePath());
      found.push_back({file.filePath(), info, QString()});
    } catch (const KeptCopyDamaged& damage) {
      found.push_back(SetAside(file.filePath(), info, damage.Reason()));
    }
  }
}

QString WhenText(const QDateTime& when) {
  return QLocale::system().toString(when.toLocalTime(), QLocale::ShortFormat);
}

}  // namespace

QString RecoveryFolder(QString* error) {
  return UserStateFolder(QStringLiteral("recovery"), error);
}

QString RecoveryCopyPath(const QString& projectPath, QString* error) {
  const QString folder = RecoveryFolder(error);
  if (folder.isEmpty()) return {};
  return folder + KeptCopyName(KeptCopyOrigin(projectPath));
}

void RemoveRecoveryCopy(const QString& projectPath) {
  if (projectPath.isEmpty()) return;
  const QString path = RecoveryCopyPath(projectPath);
  if (!path.isEmpty()) QFile::remove(path);
}

std::vector<KeptProjectCopy> FindKeptProjectCopies(const QString& projectPath) {
  const QString origin = projectPath.isEmpty() ? QString() : KeptCopyOrigin(projectPath);
  std::vector<KeptProjectCopy> found;
  CollectFrom(RecoveryFolder(), KeptCopyInfo::CopyKind::Recovery, origin, found);
  CollectFrom(BackupFolder(), KeptCopyInfo::CopyKind::Backup, origin, found);
  std::stable_sort(found.begin(), found.end(), [](const KeptProjectCopy& a, const KeptProjectCopy& b) {
    return a.info.written > b.info.written;
  });
  return found;
}

bool IsWorthOffering(const KeptProjectCopy& copy) {
  if (!copy.damage.isEmpty()) return false;
  if (copy.IsBackup()) return true;
  const QFileInfo file(copy.info.origin);
  if (!file.exists()) return true;
  return copy.info.written > file.lastModified();
}

bool RemoveKeptCopy(const KeptProjectCopy& copy) {
  return QFile::remove(copy.path);
}

void CheckProjectImage(const QByteArray& image) {
  try {
    TMainDataModule scratch;
    scratch.ReadProjectImage(image);
    // A copy whose rows break the project's key would fail to open later, at the worst moment.
    scratch.cdsVELK().AddIndex(TMainDataModule::MainIndex, QStringLiteral("DateTime;Number"));
  } catch (const std::exception& e) {
    throw KeptCopyDamaged(QString::fromUtf8(e.what()));
  }
}

QByteArray ReadKeptProjectImage(const QString& copyPath) {
  QByteArray image = ReadKeptCopy(copyPath).body;
  CheckProjectImage(image);
  return image;
}

std::optional<RestoredProject> OfferKeptCopies(const QString& projectPath,
                                                const std::function<bool(const QString&)>& ask,
                                                const std::function<void(const QString&)>& tell,
                                                const QString& except) {
  const QString skipped = except.isEmpty() ? QString() : KeptCopyOrigin(except);
  std::optional<RestoredProject> restored;
  for (KeptProjectCopy& copy : FindKeptProjectCopies(projectPath)) {
    if (!copy.damage.isEmpty()) {
      tell(DamagedCopyMessage(copy));
      continue;
    }
    if (restored || !IsWorthOffering(copy) || (!skipped.isEmpty() && copy.info.origin == skipped)) continue;
    if (!ask(RecoveryQuestion(copy))) {
      RemoveKeptCopy(copy);
      continue;
    }
    try {
      restored =
          RestoredProject{projectPath.isEmpty() ? copy.info.origin : projectPath, ReadKeptProjectImage(copy.path)};
    } catch (const KeptCopyDamaged& damage) {
      copy.damage = damage.Reason();
      QString error;
      const QString moved = SetKeptCopyAside(copy.path, &error);
      if (!moved.isEmpty()) copy.path = moved;
      tell(DamagedCopyMessage(copy));
    }
  }
  return restored;
}

void RemoveKeptCopiesOf(const QString& projectPath) {
  if (projectPath.isEmpty()) return;
  RemoveRecoveryCopy(projectPath);
  const QString folder = BackupFolder();
  if (folder.isEmpty()) return;
  const QString origin = KeptCopyOrigin(projectPath);
  const QString stem = NameStem(origin);
  // Only the trailers are read: a save must not wait for the copies to be checked.
  for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot)) {
    if (!BelongsTo(file.fileName(), stem)) continue;
    try {
      if (ReadKeptCopyInfo(file.filePath()).origin == origin) QFile::remove(file.filePath());
    } catch (const KeptCopyDamaged&) {
      // Left for the next open, which reports it.
    }
  }
}

QString RecoveryQuestion(const KeptProjectCopy& copy) {
  if (copy.IsBackup()) {
    return QStringLiteral(
               "Запись проекта «%1» была прервана, файл может быть повреждён. "
               "Восстановить проект из копии, снятой перед записью %2?")
        .arg(Native(copy.info.origin), WhenText(copy.info.written));
  }
  return QStringLiteral("Восстановить несохранённые изменения проекта «%1» от %2?")
      .arg(Native(copy.info.origin), WhenText(copy.info.written));
}

QString DamagedCopyMessage(const KeptProjectCopy& copy) {
  const QString whose =
      copy.info.origin.isEmpty() ? QString() : QStringLiteral(" проекта «%1»").arg(Native(copy.info.origin));
  const QString what = copy.IsBackup() ? QStringLiteral("Копия%1, снятая перед записью,").arg(whose)
                                       : QStringLiteral("Копия несохранённых изменений%1").arg(whose);
  return QStringLiteral("%1 повреждена (%2) и не открыта. Она отложена в «%3».")
      .arg(what, copy.damage, Native(copy.path));
}

}  // namespace velk
