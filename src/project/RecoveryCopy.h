#pragma once
// What the program keeps of projects so that no work is lost: the recovery copy of a project with unsaved
// changes, and the backup of a project file that was being written in place. Both are whole project files
// with a kept-copy trailer (base/KeptCopy.h) in the user's state folder: "recovery/" and "backup/".
#include <QDateTime>
#include <QString>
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
struct TKeptProjectCopy {
  QString Path;  // the copy's file (after a damaged copy was set aside: its new place)
  TKeptCopyInfo Info;
  QString Damage;  // why the copy cannot be used; empty for a sound copy
  bool IsBackup() const { return Info.Kind == TKeptCopyInfo::TKind::Backup; }
};

// The copies kept for projects in both folders: those of the project at `projectPath`, or all of them
// when it is empty; newest first. A copy that cannot be read or whose bytes do not match its trailer is
// moved aside (never offered again, never deleted) and listed with its damage.
std::vector<TKeptProjectCopy> FindKeptProjectCopies(const QString& projectPath = QString());
// Whether a sound copy is worth offering: a backup always (its write never finished), a recovery copy
// when it is newer than the project file or the file is gone.
bool IsWorthOffering(const TKeptProjectCopy& copy);
// Deletes a copy the user declined.
bool RemoveKeptCopy(const TKeptProjectCopy& copy);
// Reads a copy's project content for opening; throws TKeptCopyDamaged when the copy cannot be used (the
// trailer or checksum fails, or its body does not read as a project).
QByteArray ReadKeptProjectImage(const QString& copyPath);
// Checks that the bytes of a whole project file read as a project; throws TKeptCopyDamaged.
void CheckProjectImage(const QByteArray& image);

// The texts of the questions and reports about kept copies.
QString RecoveryQuestion(const TKeptProjectCopy& copy);
QString DamagedCopyMessage(const TKeptProjectCopy& copy);

}  // namespace velk
