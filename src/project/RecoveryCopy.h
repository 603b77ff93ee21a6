#pragma once
// What the program keeps of projects so that no work is lost: the recovery copy of a project with unsaved
// changes, and the backup of a project file that was being written in place. Both are whole project files
// with a kept-copy trailer (base/KeptCopy.h) in the user's state folder: "recovery/" and "backup/".
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "base/KeptCopy.h"

namespace velk {

class TMainDataModule;

// The folder of recovery copies (trailing '/'); empty when it cannot be had, with the reason in `error`.
QString RecoveryFolder(QString* error = nullptr);
// Where the recovery copy of the project at `projectPath` lives; empty when the folder cannot be had.
QString RecoveryCopyPath(const QString& projectPath, QString* error = nullptr);
// Removes the recovery copy of the project, if there is one.
void RemoveRecoveryCopy(const QString& projectPath);

// One copy found for a project.
struct KeptProjectCopy {
  QString path;  // the copy's file (after a damaged copy was set aside: its new place)
  KeptCopyInfo info;
  QString damage;  // why the copy cannot be used; empty for a sound copy
  bool IsBackup() const { return info.kind == KeptCopyInfo::CopyKind::Backup; }
};

// The largest project file there is: two packets, each behind a signed 32-bit byte count.
constexpr qint64 kLargestProjectFile = 2 * (4 + qint64{std::numeric_limits<qint32>::max()});
// The largest kept copy of a project: a project file and the copy's trailer. A backup of a project file that
// itself ends in the trailer of an earlier copy (a copy opens as a project) carries two.
qint64 LargestProjectCopy();

// The copies kept for projects in both folders: those of the project at `projectPath`, or all of them
// when it is empty; newest first. A copy that cannot be read or whose bytes do not match its trailer is
// moved aside (never offered again, never deleted) and listed with its damage.
std::vector<KeptProjectCopy> FindKeptProjectCopies(const QString& projectPath = QString());
// The copies kept for the project at `projectPath`, from their trailers alone: nothing is checked or moved.
std::vector<KeptProjectCopy> ListKeptProjectCopies(const QString& projectPath);
// Whether a copy can be offered: a sound one always, whatever happened to the project file since.
bool IsWorthOffering(const KeptProjectCopy& copy);
// Deletes a copy the user declined.
bool RemoveKeptCopy(const KeptProjectCopy& copy);
// Reads a copy's project content for opening; throws KeptCopyDamaged when the copy cannot be used (the
// trailer or checksum fails, it is larger than a project's copy can be, or its body does not read as a
// project).
QByteArray ReadKeptProjectImage(const QString& copyPath);
// Checks that the bytes of a whole project file read as a project; throws KeptCopyDamaged.
void CheckProjectImage(const QByteArray& image);
// Whether the file at `path` opens as a project.
bool ProjectFileOpens(const QString& path);

// The project file a copy belongs to, as it is now.
struct OriginFile {
  bool exists = false;
  bool opens = false;             // it reads as a project
  bool changedSinceCopy = false;  // a recovery copy: the file is no longer the one its changes started from
};
OriginFile LookAtOrigin(const KeptProjectCopy& copy);
// Whether "Нет" deletes the copy: only while the project file opens (or, for unsaved changes, is gone);
// a copy of a file that does not open is the way back to its content and stays for the next open.
bool DeclineDeletes(const KeptProjectCopy& copy, const OriginFile& file);

// The content a user chose to bring back.
struct RestoredProject {
  QString ProjectPath;  // the project it belongs to
  QByteArray image;     // the bytes of a whole project file
  // The file the content was based on: a save asks before writing over another version. None: the file as
  // it is now (a backup: the half-written file is this program's own).
  std::optional<FileStamp> base;
  QString copyPath;  // the copy it came from, kept until the work is saved or given up
};

// What opening a project does about its kept copies: each copy worth offering is asked about through
// `ask` (a question with the answers Да and Нет, newest copy first); Да brings its content back (the
// copy stays until the project is saved), Нет deletes the copy unless the project file does not open.
// Damaged copies are set aside and told through `tell`. At most one copy is brought back; the others wait
// for the next open. With an empty `projectPath` the copies of every project are looked at (the start-up),
// except those of `except` and those already in `offered`. Every copy asked about is added to `offered`,
// when given.
std::optional<RestoredProject> OfferKeptCopies(const QString& projectPath,
                                               const std::function<bool(const QString&)>& ask,
                                               const std::function<void(const QString&)>& tell,
                                               const QString& except = QString(), QStringList* offered = nullptr);
// A save made the project's file whole and current: its recovery copy and any backup of it go.
void RemoveKeptCopiesOf(const QString& projectPath);

// The texts of the questions and reports about kept copies.
QString RecoveryQuestion(const KeptProjectCopy& copy, const OriginFile& file);
QString RecoveryQuestion(const KeptProjectCopy& copy);
QString DamagedCopyMessage(const KeptProjectCopy& copy);
// What a program that cannot open the project at `projectPath` tells about the copies kept of it (their
// files, to be opened or copied back by hand); empty when there are none.
QString KeptCopiesNote(const QString& projectPath);

}  // namespace velk
