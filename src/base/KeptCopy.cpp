/*
 * Writes and reads kept copies: a body, a CBOR trailer, the trailer's 32-bit little-endian length
 * and an 8-byte magic. KeptCopyTrailer builds the tail, which writers append after the body;
 * readers work from the end, where TrailerLength checks the footer and bounds the length,
 * ParseTrailer checks each field against the real body size, and ParseKeptCopy compares the
 * SHA-256 last. Every failed check throws KeptCopyDamaged. KeptCopyOrigin and KeptCopyName fix
 * which path a copy belongs to and what it is called.
 */
#include "base/KeptCopy.h"

#include <QCborMap>
#include <QCborValue>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

namespace velk {

namespace {

constexpr char kMagic[] = "VLKKEPT1";
constexpr qsizetype kMagicSize = 8;
// The length field plus the magic: 4 + 8 = 12 bytes at the very end of each copy.
constexpr qsizetype kFooterSize = 4 + kMagicSize;
// A trailer holds a path and a few numbers; anything larger is not one.
constexpr qsizetype kMaxTrailer = 64 * 1024;
// Bounds a copy's name: at most 80 + 1 + 16 + 1 + 16 = 114 characters.
constexpr int kBaseNameMax = 80;

QString SizeText(qint64 bytes) {
  return QLocale::system().toString(bytes);
}

QString KindName(KeptCopyInfo::CopyKind kind) {
  return kind == KeptCopyInfo::CopyKind::Backup ? QStringLiteral("backup") : QStringLiteral("recovery");
}

[[noreturn]] void Damaged(const QString& reason) {
  throw KeptCopyDamaged(reason);
}

QCborMap StampMap(const FileStamp& stamp) {
  QCborMap map;
  // Device and inode are unsigned 64-bit; they go in as signed CBOR integers and StampFrom casts
  // them back bit for bit.
  map.insert(QStringLiteral("device"), static_cast<qint64>(stamp.device));
  map.insert(QStringLiteral("inode"), static_cast<qint64>(stamp.inode));
  map.insert(QStringLiteral("size"), static_cast<qint64>(stamp.size));
  map.insert(QStringLiteral("modifiedNs"), static_cast<qint64>(stamp.modifiedNs));
  return map;
}

std::optional<FileStamp> StampFrom(const QCborValue& value) {
  // A stamp that is not a map counts as no stamp, while a map with a missing or non-integer field
  // makes the whole copy damaged.
  if (!value.isMap()) return std::nullopt;
  const QCborMap map = value.toMap();
  for (const char* key : {"device", "inode", "size", "modifiedNs"})
    if (!map.value(QLatin1StringView(key)).isInteger()) Damaged(QStringLiteral("неверная отметка файла"));
  FileStamp stamp;
  stamp.device = static_cast<uint64_t>(map.value(QStringLiteral("device")).toInteger());
  stamp.inode = static_cast<uint64_t>(map.value(QStringLiteral("inode")).toInteger());
  stamp.size = map.value(QStringLiteral("size")).toInteger();
  stamp.modifiedNs = map.value(QStringLiteral("modifiedNs")).toInteger();
  return stamp;
}

}  // namespace

// 65536 + 12 = 65548 bytes, the most a sound copy can exceed its body.
const qint64 kKeptCopyTrailerLimit = kMaxTrailer + kFooterSize;

KeptCopyDamaged::KeptCopyDamaged(const QString& reason) : std::runtime_error(reason.toStdString()), reason_(reason) {}

QByteArray KeptCopyTrailer(const KeptCopyInfo& info, const QByteArray& bodySha256, qint64 bodySize) {
  QCborMap map;
  map.insert(QStringLiteral("kind"), KindName(info.kind));
  map.insert(QStringLiteral("origin"), info.origin);
  // Milliseconds since the epoch carry no time zone; ParseTrailer reads them back as UTC.
  map.insert(QStringLiteral("writtenMs"), info.written.toMSecsSinceEpoch());
  map.insert(QStringLiteral("bodySize"), bodySize);
  map.insert(QStringLiteral("sha256"), bodySha256);
  if (info.originStamp) map.insert(QStringLiteral("originStamp"), StampMap(*info.originStamp));
  QByteArray trailer = map.toCborValue().toCbor();
  QByteArray length(4, Qt::Uninitialized);
  qToLittleEndian<quint32>(static_cast<quint32>(trailer.size()), length.data());
  return trailer + length + QByteArray(kMagic, kMagicSize);
}

namespace {

struct Trailer {
  KeptCopyInfo info;
  QByteArray sha256;
};

// The trailer's length from the last bytes of a copy of `total` bytes.
qsizetype TrailerLength(QByteArrayView footer, qint64 total) {
  if (total < kFooterSize || footer.size() != kFooterSize || !footer.endsWith(QByteArrayView(kMagic, kMagicSize)))
    Damaged(QStringLiteral("нет отметки сохранённой копии (файл обрезан или это не копия)"));
  const quint32 length = qFromLittleEndian<quint32>(footer.data());
  // The length must be 1 to 65536 and fit before the footer: a 100-byte file has 88 bytes there,
  // so a claimed length of 90 is damaged.
  if (length == 0 || length > kMaxTrailer || static_cast<qint64>(length) > total - kFooterSize)
    Damaged(QStringLiteral("неверная длина отметки копии"));
  return static_cast<qsizetype>(length);
}

Trailer ParseTrailer(const QByteArray& cbor, qint64 bodySize) {
  QCborParserError parse;
  const QCborValue value = QCborValue::fromCbor(cbor, &parse);
  if (parse.error != QCborError::NoError || !value.isMap()) Damaged(QStringLiteral("отметка копии не читается"));
  const QCborMap map = value.toMap();
  Trailer trailer;
  KeptCopyInfo& info = trailer.info;
  const QString kind = map.value(QStringLiteral("kind")).toString();
  if (kind == QStringLiteral("backup"))
    info.kind = KeptCopyInfo::CopyKind::Backup;
  else if (kind == QStringLiteral("recovery"))
    info.kind = KeptCopyInfo::CopyKind::Recovery;
  else
    Damaged(QStringLiteral("неизвестный вид копии"));
  info.origin = map.value(QStringLiteral("origin")).toString();
  // An empty or relative origin is refused, so every accepted copy names a full path.
  if (info.origin.isEmpty() || !QDir::isAbsolutePath(info.origin))
    Damaged(QStringLiteral("в отметке копии нет пути файла"));
  const QCborValue written = map.value(QStringLiteral("writtenMs"));
  if (!written.isInteger()) Damaged(QStringLiteral("в отметке копии нет времени"));
  info.written = QDateTime::fromMSecsSinceEpoch(written.toInteger(), Qt::UTC);
  if (!info.written.isValid()) Damaged(QStringLiteral("неверное время копии"));
  info.originStamp = StampFrom(map.value(QStringLiteral("originStamp")));
  const QCborValue size = map.value(QStringLiteral("bodySize"));
  // The recorded size is compared with the bytes before the trailer, catching a body cut or grown
  // before any hash is computed.
  if (!size.isInteger() || size.toInteger() != bodySize) Damaged(QStringLiteral("копия обрезана или дополнена"));
  trailer.sha256 = map.value(QStringLiteral("sha256")).toByteArray();
  // A SHA-256 is 32 bytes; a missing or non-byte-string field reads as empty and fails here.
  if (trailer.sha256.size() != 32) Damaged(QStringLiteral("в отметке копии нет контрольной суммы"));
  return trailer;
}

}  // namespace

KeptCopy ParseKeptCopy(QByteArray bytes) {
  const qsizetype length =
      TrailerLength(QByteArrayView(bytes).last(std::min<qsizetype>(kFooterSize, bytes.size())), bytes.size());
  // Example: 1000 bytes with a 200-byte trailer give a body of 1000 - 12 - 200 = 788 bytes, the
  // trailer starting at offset 788.
  const qsizetype bodySize = bytes.size() - kFooterSize - length;
  Trailer trailer = ParseTrailer(bytes.mid(bodySize, length), bodySize);
  KeptCopy copy;
  copy.info = std::move(trailer.info);
  // Cut in place: a copy of a large project is not held twice.
  bytes.truncate(bodySize);
  copy.body = std::move(bytes);
  // The hash covers the body alone; the trailer is covered by its field checks.
  if (QCryptographicHash::hash(copy.body, QCryptographicHash::Sha256) != trailer.sha256)
    Damaged(QStringLiteral("содержимое копии не совпадает с её контрольной суммой"));
  return copy;
}

KeptCopyInfo ReadKeptCopyInfo(const QString& path) {
  if (!QFileInfo(path).isFile()) Damaged(QStringLiteral("это не файл"));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) Damaged(file.errorString());
  const qint64 total = file.size();
  if (total < kFooterSize || !file.seek(total - kFooterSize)) Damaged(QStringLiteral("нет отметки сохранённой копии"));
  const qsizetype length = TrailerLength(file.read(kFooterSize), total);
  const qint64 bodySize = total - kFooterSize - length;
  if (!file.seek(bodySize)) Damaged(file.errorString());
  return ParseTrailer(file.read(length), bodySize).info;
}

KeptCopy ReadKeptCopy(const QString& path, qint64 largest) {
  QFile file(path);
  if (!QFileInfo(path).isFile()) Damaged(QStringLiteral("это не файл"));
  if (!file.open(QIODevice::ReadOnly)) Damaged(file.errorString());
  // Asked of the open file: the name may meanwhile lead elsewhere.
  if (file.size() > largest)
    Damaged(QStringLiteral("копия больше, чем может быть: %1 байт при наибольших %2")
                .arg(SizeText(file.size()), SizeText(largest)));
  QByteArray bytes = file.readAll();
  // On a read error readAll returns what it got; the error state decides, so a short read is never
  // parsed as a cut copy.
  if (file.error() != QFileDevice::NoError) Damaged(file.errorString());
  return ParseKeptCopy(std::move(bytes));
}

FileStamp WriteKeptCopy(const QString& path, const KeptCopyInfo& info, QByteArrayView body) {
  AtomicFile file(path);
  file.Begin();
  file.Write(body);
  file.Write(KeptCopyTrailer(info, QCryptographicHash::hash(body, QCryptographicHash::Sha256), body.size()));
  return file.Commit();
}

QString KeptCopyOrigin(const QString& path) {
  const QFileInfo info(path);
  // An existing file is resolved fully, links included; for a file not there yet only its folder
  // is made canonical, and a missing folder leaves the absolute path as it stands.
  const QString resolved = info.exists() ? info.canonicalFilePath() : QString();
  if (!resolved.isEmpty()) return resolved;
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
}

QString KeptCopyName(const QString& origin) {
  const QFileInfo info(origin);
  QString base = info.completeBaseName().left(kBaseNameMax);
  if (base.isEmpty()) base = QStringLiteral("file");
  // The hash is taken over the encoded whole path; its first 8 bytes, as 16 hex digits, tell apart
  // equal names in different folders.
  const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(origin), QCryptographicHash::Sha256);
  QString name = base + QLatin1Char('-') + QString::fromLatin1(hash.toHex().left(16));
  const QString suffix = info.suffix();
  if (!suffix.isEmpty() && suffix.size() <= 16) name += QLatin1Char('.') + suffix;
  return name;
}

QString SetKeptCopyAside(const QString& path, QString* error) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath() + QStringLiteral("/damaged");
  if (!QDir().mkpath(folder)) {
    if (error) *error = QStringLiteral("Не удалось создать папку «%1».").arg(folder);
    return {};
  }
  // Local time to the second; two copies set aside in one second get "-2", "-3" before the
  // extension.
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString target = folder + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + stamp;
  if (!info.suffix().isEmpty()) target += QLatin1Char('.') + info.suffix();
  for (int n = 2; QFileInfo::exists(target); ++n) {
    target = folder + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('-') + stamp + QLatin1Char('-') +
             QString::number(n) + (info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix());
  }
  // QFile::rename does not overwrite an existing file, so a name taken between the check and the
  // move makes this fail instead of losing a copy.
  if (!QFile::rename(path, target)) {
    if (error) *error = QStringLiteral("Не удалось переместить «%1» в «%2».").arg(path, target);
    return {};
  }
  return target;
}

}  // namespace velk
