#pragma once
// What the program keeps of projects so that no work is lost: the recovery copy of a project with unsaved
// changes, and the backup of a project file that was being written in place. Both are whole project files
// with a kept-copy trailer (base/KeptCopy.h) in the user's state folder: "recovery/" and "backup/".
#include <QDateTime>
#include <QString>
#include <functional>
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

// The copies kept for projects in both folders: those of the project at `projectPath`, or all of them
// when it is empty; newest first. A copy that cannot be read or whose bytes do not match its trailer is
// moved aside (never offered again, never deleted) and listed with its damage.
std::vector<KeptProjectCopy> FindKeptProjectCopies(const QString& projectPath = QString());
// Whether a sound copy is worth offering: a backup always (its write never finished), a recovery copy
// when it is newer than the project file or the file is gone.
bool IsWorthOffering(const KeptProjectCopy& copy);
// Deletes a copy the user declined.
bool RemoveKeptCopy(const KeptProjectCopy& copy);
// Reads a copy's project content for opening; throws KeptCopyDamaged when the copy cannot be used (the
// trailer or checksum fails, or its body does not read as a project).
QByteArray ReadKeptProjectImage(const QString& copyPath);
// Checks that the bytes of a whole project file read as a project; throws KeptCopyDamaged.
void CheckProjectImage(const QByteArray& image);

// The content a user chose to bring back.
struct RestoredProject {
  QString ProjectPath;  // the project it belongs to
  QByteArray image;     // the bytes of a whole project file
};

// What opening a project does about its kept copies: each copy worth offering is asked about through
// `ask` (a question with the answers Да and Нет, newest copy first); Да brings its content back (the
// copy stays until the project is saved), Нет deletes the copy. Damaged copies are set aside and told
// through `tell`. At most one copy is brought back; the others wait for the next open. With an empty
// `projectPath` the copies of every project are looked at (the start-up), except those of `except`.
std::optional<RestoredProject> OfferKeptCopies(const QString& projectPath,
                                                const std::function<bool(const QString&)>& ask,
                                                const std::function<void(const QString&)>& tell,
                                                const QString& except = QString());
// A save made the project's file whole and current: its recovery copy and any backup of it go.
void RemoveKeptCopiesOf(const QString& projectPath);

// The texts of the questions and reports about kept copies.
QString RecoveryQuestion(const KeptProjectCopy& copy);
QString DamagedCopyMessage(const KeptProjectCopy& copy);

}  // namespace velk
