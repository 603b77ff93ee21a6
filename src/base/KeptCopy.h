#pragma once
// A copy the program keeps of a file so that work survives a crash, a kill or an interrupted write: the
// unsaved state of a project (recovery copy) or the old content of a file about to be written in place
// (backup). The copy is the file's own bytes followed by a short trailer that says whose copy it is,
// when it was made and a SHA-256 of the bytes, so a copy cut short or altered is told from a sound one.
// Readers of the file's own format ignore the trailer: a project's copy opens like any project.
//
//   body | trailer (CBOR map) | trailer length (32-bit little-endian) | "VLKKEPT1"
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <limits>
#include <optional>
#include <stdexcept>

#include "base/AtomicFile.h"

namespace velk {

struct KeptCopyInfo {
  enum class CopyKind { Recovery, Backup };
  CopyKind kind = CopyKind::Recovery;
  QString origin;     // full path of the file it is a copy of, links resolved
  QDateTime written;  // when the copy was made
  // The file the copy was based on, as it was then (a recovery copy: the file the unsaved changes
  // started from; a backup: the file about to be written).
  std::optional<FileStamp> originStamp;
};

// A copy whose trailer is missing or unreadable, or whose bytes do not match it.
class KeptCopyDamaged : public std::runtime_error {
 public:
  explicit KeptCopyDamaged(const QString& reason);
  const QString& Reason() const { return reason_; }

 private:
  QString reason_;
};

struct KeptCopy {
  KeptCopyInfo info;
  QByteArray body;
};

// The trailer for a body of `bodySize` bytes whose SHA-256 is `bodySha256`.
QByteArray KeptCopyTrailer(const KeptCopyInfo& info, const QByteArray& bodySha256, qint64 bodySize);
// The most a trailer and its footer add to the body of a copy.
extern const qint64 kKeptCopyTrailerLimit;

// Splits the bytes of a copy into what it says and its body (the bytes themselves, cut to the body);
// throws KeptCopyDamaged.
KeptCopy ParseKeptCopy(QByteArray bytes);
// The same for a file; a file that cannot be read throws KeptCopyDamaged with the system's reason. A file
// larger than `largest` bytes is damaged before a byte of it is read: no copy of that kind can be so large.
KeptCopy ReadKeptCopy(const QString& path, qint64 largest = std::numeric_limits<qint64>::max());
// What a copy says about itself, from its trailer alone (the body is not checked); throws KeptCopyDamaged.
KeptCopyInfo ReadKeptCopyInfo(const QString& path);
// Writes body and trailer through the atomic writer; throws FileWriteError.
FileStamp WriteKeptCopy(const QString& path, const KeptCopyInfo& info, QByteArrayView body);

// The path a copy names as its origin: absolute, the folder's links (and the file's, when it exists)
// resolved, so every way to one file meets at one copy.
QString KeptCopyOrigin(const QString& path);
// The name of the copy of `origin` (given as KeptCopyOrigin makes it): its base name, a hash of the
// whole path (two projects of one name in two folders never share a copy) and its extension, e.g.
// "line 4-3f09c2a17b5e6d48.cdsm".
QString KeptCopyName(const QString& origin);
// Moves a copy that cannot be used into the folder "damaged" beside it, under a name with the time, so
// that it is never offered again yet nothing is lost. Returns the new path; empty on failure (reason in
// `error`).
QString SetKeptCopyAside(const QString& path, QString* error = nullptr);

}  // namespace velk
