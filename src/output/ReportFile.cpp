#include "output/ReportFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>
#include <stdexcept>

namespace velk {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'R', 'P', 'T', '\x1A'};
constexpr quint16 kVersion = 1;
// A text of a cell never comes near this; a larger count means a damaged file.
constexpr quint32 kMaxTextBytes = 1u << 20;
// Big enough for a few million rows; refuses absurd files before reading them whole.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

template <typename T>
void PutInt(QByteArray& out, T value) {
  char raw[sizeof(T)];
  qToBigEndian(value, raw);
  out.append(raw, sizeof(T));
}

void PutText(QByteArray& out, const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  PutInt<quint32>(out, static_cast<quint32>(utf8.size()));
  out.append(utf8);
}

// Reads the layout above and refuses anything that runs past the end.
class Reader {
 public:
  explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}
  bool Ok() const { return ok_; }
  qsizetype Remaining() const { return bytes_.size() - pos_; }
  template <typename T>
  T Int() {
    if (!Need(sizeof(T))) return T{};
    const T value = qFromBigEndian<T>(bytes_.data() + pos_);
    pos_ += sizeof(T);
    return value;
  }
  QByteArrayView Raw(qsizetype size) {
    if (!Need(size)) return {};
    const QByteArrayView view = bytes_.sliced(pos_, size);
    pos_ += size;
    return view;
  }
  QByteArrayView Text() {
    const quint32 size = Int<quint32>();
    if (size > kMaxTextBytes) ok_ = false;
    return ok_ ? Raw(size) : QByteArrayView();
  }

 private:
  bool Need(qsizetype size) {
    if (!ok_ || size < 0 || size > Remaining()) ok_ = false;
    return ok_;
  }
  QByteArrayView bytes_;
  qsizetype pos_ = 0;
  bool ok_ = true;
};

std::runtime_error Utf8Error(const QString& message) {
  return std::runtime_error(message.toUtf8().toStdString());
}

QString NativePath(const QString& path) {
  return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

}  // namespace

QByteArray SerializePreparedReport(const PreparedReport& report) {
  QByteArray out;
  const int rows = report.RowCount();
  out.reserve(64 + qsizetype(rows) * 96);
  out.append(kMagic, sizeof kMagic);
  PutInt<quint16>(out, kVersion);
  PutInt<quint16>(out, kReportColumnCount);
  PutInt<qint64>(out, report.preparedAt.toMSecsSinceEpoch());
  PutText(out, report.dateText);
  PutText(out, report.timeText);
  PutInt<quint32>(out, static_cast<quint32>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kReportColumnCount; ++column) PutText(out, report.rows->Cell(row, column));
  }
  PutInt<quint16>(out, qChecksum(QByteArrayView(out)));
  return out;
}

std::optional<PreparedReport> ParsePreparedReport(const QByteArray& bytes) {
  if (bytes.size() < qsizetype(sizeof kMagic) + 2) return std::nullopt;
  const QByteArrayView body(bytes.constData(), bytes.size() - 2);
  if (qFromBigEndian<quint16>(bytes.constData() + body.size()) != qChecksum(body)) return std::nullopt;
  Reader in(body);
  if (in.Raw(sizeof kMagic) != QByteArrayView(kMagic, sizeof kMagic)) return std::nullopt;
  if (in.Int<quint16>() != kVersion || in.Int<quint16>() != kReportColumnCount) return std::nullopt;
  const qint64 preparedAt = in.Int<qint64>();
  const QString dateText = QString::fromUtf8(in.Text());
  const QString timeText = QString::fromUtf8(in.Text());
  const quint32 rows = in.Int<quint32>();
  // Every cell takes at least its four-byte count: a larger row count cannot be true.
  if (!in.Ok() || rows > quint32(INT_MAX) || qint64(rows) * kReportColumnCount * 4 > in.Remaining()) {
    return std::nullopt;
  }
  auto table = std::make_shared<ReportTextTable>();
  table->Reserve(rows, in.Remaining());
  for (qint64 cell = 0; cell < qint64(rows) * kReportColumnCount && in.Ok(); ++cell) {
    table->AppendCell(QString::fromUtf8(in.Text()));
  }
  if (!in.Ok() || in.Remaining() != 0) return std::nullopt;
  return PreparedReport{std::move(table), QDateTime::fromMSecsSinceEpoch(preparedAt, Qt::UTC).toLocalTime(), dateText,
                        timeText, nullptr};
}

void SavePreparedReport(const PreparedReport& report, const QString& path) {
  // Written aside and renamed over the target, so a failed save leaves an older file whole.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    throw Utf8Error(QStringLiteral("Cannot create file \"%1\". %2").arg(NativePath(path), file.errorString()));
  }
  const QByteArray bytes = SerializePreparedReport(report);
  if (file.write(bytes) != bytes.size() || !file.commit()) throw Utf8Error(QStringLiteral("Stream write error"));
}

PreparedReport LoadPreparedReport(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Utf8Error(QStringLiteral("Cannot open file \"%1\". %2").arg(NativePath(path), file.errorString()));
  }
  std::optional<PreparedReport> report;
  if (file.size() <= kMaxFileBytes) report = ParsePreparedReport(file.readAll());
  if (!report) throw Utf8Error(QStringLiteral("\"%1\" is not a prepared report or is damaged.").arg(NativePath(path)));
  return *report;
}

}  // namespace velk
