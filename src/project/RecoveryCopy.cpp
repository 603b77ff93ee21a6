#include "project/RecoveryCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>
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

// Whether the copy's body can be a project file: the two packet counts at its start must fit into it. Read
// before the body is: a copy of another size (a file grown sparse, zeros) is told at once.
void CheckProjectCopyShape(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw KeptCopyDamaged(file.errorString());
  const qint64 size = file.size();
  if (size > LargestProjectCopy())
    throw KeptCopyDamaged(
        QStringLiteral("копия больше, чем может быть копия проекта: %1 байт").arg(QLocale::system().toString(size)));
  const auto countAt = [&file](qint64 at) -> qint64 {
    char raw[4];
    if (!file.seek(at) || file.read(raw, 4) != 4) return -1;
    return qFromLittleEndian<qint32>(raw);
  };
  const qint64 desc = countAt(0);
  const qint64 velk = desc > 0 ? countAt(4 + desc) : -1;
  if (desc <= 0 || velk <= 0 || 8 + desc + velk > size)
    throw KeptCopyDamaged(QStringLiteral("длины пакетов проекта в копии не сходятся с её размером"));
}

// The copies of one folder: those of `origin`, or all of them when it is empty. With `check` each copy is
// read whole and checked, and a damaged one is set aside; without it only the trailers are read.
void CollectFrom(const QString& folder, KeptCopyInfo::CopyKind kind, const QString& origin, bool check,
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
      if (check) {
        // A recovery copy is always a project's image; a backup holds whatever file was written in place.
        if (kind == KeptCopyInfo::CopyKind::Recovery) CheckProjectCopyShape(file.filePath());
        ReadKeptCopy(file.filePath(), LargestProjectCopy());
      }
      found.push_back({file.filePath(), info, QString()});
    } catch (const KeptCopyDamaged& damage) {
      if (check)
        found.push_back(SetAside(file.filePath(), info, damage.Reason()));
      else
        found.push_back({file.filePath(), info, damage.Reason()});
    }
  }
}

QString WhenText(const QDateTime& when) {
  return QLocale::system().toString(when.toLocalTime(), QLocale::ShortFormat);
}

std::vector<KeptProjectCopy> CollectCopies(const QString& projectPath, bool check) {
  const QString origin = projectPath.isEmpty() ? QString() : KeptCopyOrigin(projectPath);
  std::vector<KeptProjectCopy> found;
  CollectFrom(RecoveryFolder(), KeptCopyInfo::CopyKind::Recovery, origin, check, found);
  CollectFrom(BackupFolder(), KeptCopyInfo::CopyKind::Backup, origin, check, found);
  std::stable_sort(found.begin(), found.end(),
                   [](const KeptProjectCopy& a, const KeptProjectCopy& b) { return a.info.written > b.info.written; });
  return found;
}

// The version of the file the restored content is to be saved over. A recovery copy's changes started from
// the file it names; a backup's file was being written by this program when it died.
std::optional<FileStamp> BaseOf(const KeptProjectCopy& copy) {
  return copy.IsBackup() ? std::nullopt : copy.info.originStamp;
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

qint64 LargestProjectCopy() {
  return kLargestProjectFile + 2 * kKeptCopyTrailerLimit;
}

std::vector<KeptProjectCopy> FindKeptProjectCopies(const QString& projectPath) {
  return CollectCopies(projectPath, true);
}

std::vector<KeptProjectCopy> ListKeptProjectCopies(const QString& projectPath) {
  if (projectPath.isEmpty()) return {};
  return CollectCopies(projectPath, false);
}

// A copy older than its file is offered too: the file may have been changed by another program (or by
// velk-r7-cli) after the work was copied, and the work is still nowhere else.
bool IsWorthOffering(const KeptProjectCopy& copy) {
  return copy.damage.isEmpty();
}

bool ProjectFileOpens(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile() || info.size() > kLargestProjectFile) return false;
  try {
    TMainDataModule scratch;
    scratch.ReadProjectFile(path);
    scratch.cdsVELK().AddIndex(TMainDataModule::MainIndex, QStringLiteral("DateTime;Number"));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

OriginFile LookAtOrigin(const KeptProjectCopy& copy) {
  OriginFile file;
  const QFileInfo info(copy.info.origin);
  file.exists = info.exists();
  if (!file.exists) return file;
  file.opens = ProjectFileOpens(copy.info.origin);
  if (!copy.IsBackup()) {
    const std::optional<FileStamp> now = FileStampOf(copy.info.origin);
    // Copies of older versions of the program carry no stamp: their time is all there is.
    file.changedSinceCopy =
        copy.info.originStamp ? now != copy.info.originStamp : info.lastModified() > copy.info.written;
  }
  return file;
}

bool DeclineDeletes(const KeptProjectCopy& copy, const OriginFile& file) {
  return file.opens || (!file.exists && !copy.IsBackup());
}

bool RemoveKeptCopy(const KeptProjectCopy& copy) {
  return QFile::remove(copy.path);
}

void CheckProjectImage(const QByteArray& image) {
  try {
    TMainDataModule scratch;
    ReadProjectImage(scratch, image);
    // A copy whose rows break the project's key would fail to open later, at the worst moment.
    scratch.cdsVELK().AddIndex(TMainDataModule::MainIndex, QStringLiteral("DateTime;Number"));
  } catch (const std::exception& e) {
    throw KeptCopyDamaged(QString::fromUtf8(e.what()));
  }
}

QByteArray ReadKeptProjectImage(const QString& copyPath) {
  CheckProjectCopyShape(copyPath);
  QByteArray image = ReadKeptCopy(copyPath, LargestProjectCopy()).body;
  CheckProjectImage(image);
  return image;
}

std::optional<RestoredProject> OfferKeptCopies(const QString& projectPath,
                                               const std::function<bool(const QString&)>& ask,
                                               const std::function<void(const QString&)>& tell, const QString& except,
                                               QStringList* offered) {
  const QString skipped = except.isEmpty() ? QString() : KeptCopyOrigin(except);
  std::optional<RestoredProject> restored;
  for (KeptProjectCopy& copy : FindKeptProjectCopies(projectPath)) {
    if (!copy.damage.isEmpty()) {
      tell(DamagedCopyMessage(copy));
      continue;
    }
    if (restored || !IsWorthOffering(copy) || (!skipped.isEmpty() && copy.info.origin == skipped)) continue;
    // At start-up a copy the user already answered about while the start project opened is not asked again.
    if (projectPath.isEmpty() && offered && offered->contains(copy.path)) continue;
    const OriginFile file = LookAtOrigin(copy);
    if (offered) *offered << copy.path;
    if (!ask(RecoveryQuestion(copy, file))) {
      if (DeclineDeletes(copy, file)) RemoveKeptCopy(copy);
      continue;
    }
    try {
      restored = RestoredProject{projectPath.isEmpty() ? copy.info.origin : projectPath,
                                 ReadKeptProjectImage(copy.path), BaseOf(copy), copy.path};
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

QString RecoveryQuestion(const KeptProjectCopy& copy, const OriginFile& file) {
  QString question;
  if (copy.IsBackup()) {
    question = QStringLiteral(
                   "Запись проекта «%1» была прервана, файл может быть повреждён. "
                   "Восстановить проект из копии, снятой перед записью %2?")
                   .arg(Native(copy.info.origin), WhenText(copy.info.written));
  } else {
    question = QStringLiteral("Восстановить несохранённые изменения проекта «%1» от %2?")
                   .arg(Native(copy.info.origin), WhenText(copy.info.written));
    if (!file.exists)
      question += QStringLiteral(" Файла проекта больше нет.");
    else if (file.changedSinceCopy)
      question += QStringLiteral(" Файл проекта изменён после того, как была сделана копия.");
  }
  if (DeclineDeletes(copy, file)) return question + QStringLiteral("\n\n«Нет» удалит копию безвозвратно.");
  return question + QStringLiteral(
                        "\n\nФайл проекта не открывается. При ответе «Нет» копия не удаляется и будет предложена "
                        "при следующем открытии проекта.");
}

QString RecoveryQuestion(const KeptProjectCopy& copy) {
  return RecoveryQuestion(copy, LookAtOrigin(copy));
}

QString DamagedCopyMessage(const KeptProjectCopy& copy) {
  const QString whose =
      copy.info.origin.isEmpty() ? QString() : QStringLiteral(" проекта «%1»").arg(Native(copy.info.origin));
  const QString what = copy.IsBackup() ? QStringLiteral("Копия%1, снятая перед записью,").arg(whose)
                                       : QStringLiteral("Копия несохранённых изменений%1").arg(whose);
  return QStringLiteral("%1 повреждена (%2) и не открыта. Она отложена в «%3».")
      .arg(what, copy.damage, Native(copy.path));
}

QString KeptCopiesNote(const QString& projectPath) {
  QStringList lines;
  for (const KeptProjectCopy& copy : ListKeptProjectCopies(projectPath)) {
    if (!copy.damage.isEmpty()) continue;
    lines << (copy.IsBackup() ? QStringLiteral("Копия проекта, снятая перед прерванной записью %1: «%2»")
                              : QStringLiteral("Копия несохранённых изменений проекта от %1: «%2»"))
                 .arg(WhenText(copy.info.written), Native(copy.path));
  }
  if (lines.isEmpty()) return {};
  lines << QStringLiteral("Копия открывается как проект; откройте проект в программе VELK-R7, чтобы восстановить его.");
  return lines.join(QLatin1Char('\n'));
}

}  // namespace velk
