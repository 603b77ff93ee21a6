// Arbitrary bytes as a recovery copy or a backup found in the state folder: reading must fail cleanly
// with the copy's damage or give its body, and a body must then read as a project or fail cleanly;
// never crash, hang or allocate beyond the bytes given.
//
// A random change almost never keeps a copy's checksum right, so the bytes are also tried as the body of a
// sound copy (the project reader behind the checksum) and as the trailer of one (the trailer parser).
// The same bytes, lying in the backup folder as a file, go through what opening a project does with the
// copies found there: the file readers (trailer first, then the whole copy), setting a damaged copy aside,
// and the offer.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/InPlaceBackup.h"
#include "base/KeptCopy.h"
#include "project/RecoveryCopy.h"

using namespace velk;

namespace {

const QString kOrigin = QStringLiteral("/fuzz/p.cdsm");

void ReadAsCopy(const QByteArray& bytes) {
  try {
    const KeptCopy copy = ParseKeptCopy(bytes);
    CheckProjectImage(copy.body);
  } catch (const KeptCopyDamaged&) {
  }
}

QByteArray AsSoundCopy(const QByteArray& body) {
  KeptCopyInfo info;
  info.kind = KeptCopyInfo::CopyKind::Backup;
  info.origin = kOrigin;
  info.written = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  return body + KeptCopyTrailer(info, QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size());
}

// A state folder of the fuzzer's own, emptied after every input (damaged copies are moved, never deleted).
QTemporaryDir& StateHome() {
  static QTemporaryDir dir;
  return dir;
}

void FoundInBackupFolder(const QByteArray& bytes) {
  const QString folder = BackupFolder();
  if (folder.isEmpty()) std::abort();  // the fuzzer's own folder must be usable
  QFile file(folder + KeptCopyName(kOrigin));
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
  file.close();
  OfferKeptCopies(
      kOrigin, [](const QString&) { return true; }, [](const QString&) {});
  QDir(StateHome().path() + QStringLiteral("/velk-r7")).removeRecursively();
}

QByteArray AsTrailer(const QByteArray& trailer) {
  QByteArray length(4, Qt::Uninitialized);
  qToLittleEndian<quint32>(static_cast<quint32>(trailer.size()), length.data());
  return QByteArray("body") + trailer + length + QByteArray("VLKKEPT1");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!StateHome().isValid()) std::abort();
  qputenv("XDG_STATE_HOME", QFile::encodeName(StateHome().path()));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ReadAsCopy(bytes);
  ReadAsCopy(AsSoundCopy(bytes));
  ReadAsCopy(AsTrailer(bytes));
  FoundInBackupFolder(bytes);
  FoundInBackupFolder(AsSoundCopy(bytes));
  return 0;
}
