// Arbitrary bytes as a recovery copy or a backup found in the state folder: reading must fail cleanly
// with the copy's damage or give its body, and a body must then read as a project or fail cleanly;
// never crash, hang or allocate beyond the bytes given.
//
// A random change almost never keeps a copy's checksum right, so the bytes are also tried as the body of a
// sound copy (the project reader behind the checksum) and as the trailer of one (the trailer parser).
#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>
#include <cstddef>
#include <cstdint>

#include "base/KeptCopy.h"
#include "project/RecoveryCopy.h"

using namespace velk;

namespace {

void ReadAsCopy(const QByteArray& bytes) {
  try {
    const TKeptCopy copy = ParseKeptCopy(bytes);
    CheckProjectImage(copy.Body);
  } catch (const TKeptCopyDamaged&) {
  }
}

QByteArray AsSoundCopy(const QByteArray& body) {
  TKeptCopyInfo info;
  info.Origin = QStringLiteral("/fuzz/p.cdsm");
  info.Written = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
  return body + KeptCopyTrailer(info, QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size());
}

QByteArray AsTrailer(const QByteArray& trailer) {
  QByteArray length(4, Qt::Uninitialized);
  qToLittleEndian<quint32>(static_cast<quint32>(trailer.size()), length.data());
  return QByteArray("body") + trailer + length + QByteArray("VLKKEPT1");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ReadAsCopy(bytes);
  ReadAsCopy(AsSoundCopy(bytes));
  ReadAsCopy(AsTrailer(bytes));
  return 0;
}
