#include "output/ReportFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <stdexcept>

#include "base/AtomicFile.h"
#include "output/OutputLog.h"
#include "output/SummaryReport.h"

namespace velk {

namespace {

constexpr char kMagic[8] = {'V', 'E', 'L', 'K', 'R', 'P', 'T', '\x1A'};
constexpr quint16 kVersion = 1;
// A summary report: version 1 followed by the summary's parts. Version 2 had one pair of limit lines
// over the whole chart, positions from 0 and no padding; it is still read.
constexpr quint16 kSummaryVersion2 = 2;
constexpr quint16 kSummaryVersion = 3;
// Version 3 followed by the rows' point labels; written only for a summary that has them, so any
// other summary stays readable by a program that knows version 3.
constexpr quint16 kSummaryLabelsVersion = 4;
// Version 4 followed by the thickness map; written only for a summary that has one.
constexpr quint16 kSummaryMapVersion = 5;
// A summary holds few items per row; more cells to an item or more points than this means a damaged file.
constexpr quint32 kMaxCellsPerItem = 64;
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

void PutDouble(QByteArray& out, double value) {
  PutInt<quint64>(out, std::bit_cast<quint64>(value));
}

void PutItems(QByteArray& out, const std::vector<SummaryItem>& items) {
  PutInt<quint32>(out, static_cast<quint32>(items.size()));
  for (const SummaryItem& item : items) {
    PutInt<quint8>(out, static_cast<quint8>(item.kind));
    PutInt<quint8>(out, item.padding);
    PutInt<quint32>(out, static_cast<quint32>(item.cells.size()));
    for (const QString& cell : item.cells) PutText(out, cell);
  }
}

void PutPoints(QByteArray& out, const std::vector<QPointF>& points) {
  PutInt<quint32>(out, static_cast<quint32>(points.size()));
  for (const QPointF& p : points) {
    PutDouble(out, p.x());
    PutDouble(out, p.y());
  }
}

void PutOptional(QByteArray& out, const std::optional<double>& value) {
  PutInt<quint8>(out, value ? 1 : 0);
  PutDouble(out, value.value_or(0));
}

// The summary's parts: the first part's items, the comments' items, the chart, the rows below
// their minimum.
void PutSummary(QByteArray& out, const SummaryContent& content) {
  PutItems(out, content.front);
  PutItems(out, content.comments);
  PutDouble(out, content.chart.xFrom);
  PutDouble(out, content.chart.xTo);
  PutPoints(out, content.chart.line);
  PutPoints(out, content.chart.below);
  PutInt<quint32>(out, static_cast<quint32>(content.chart.limits.size()));
  for (const LimitSegment& segment : content.chart.limits) {
    PutDouble(out, segment.from);
    PutDouble(out, segment.to);
    PutOptional(out, segment.limits.nominal);
    PutOptional(out, segment.limits.minimum);
  }
  PutInt<quint32>(out, static_cast<quint32>(content.belowMinimum.size()));
  for (int row : content.belowMinimum) PutInt<qint32>(out, row);
  if (content.pointLabels.empty()) return;
  PutInt<quint32>(out, static_cast<quint32>(content.pointLabels.size()));
  for (const QString& label : content.pointLabels) PutText(out, label);
  if (content.map.IsEmpty()) return;
  for (const QStringList* texts : {&content.map.rows, &content.map.columns, &content.map.values}) {
    PutInt<quint32>(out, static_cast<quint32>(texts->size()));
    for (const QString& text : *texts) PutText(out, text);
  }
  PutInt<quint32>(out, static_cast<quint32>(content.map.classes.size()));
  for (const ThicknessClass c : content.map.classes) PutInt<quint8>(out, static_cast<quint8>(c));
  PutInt<quint32>(out, static_cast<quint32>(content.map.otherLabels.size()));
  for (const QString& label : content.map.otherLabels) PutText(out, label);
}

quint16 SummaryVersionOf(const SummaryContent& content) {
  if (content.pointLabels.empty()) return kSummaryVersion;
  return content.map.IsEmpty() ? kSummaryLabelsVersion : kSummaryMapVersion;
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
  double Double() { return std::bit_cast<double>(Int<quint64>()); }
  // A count of elements of at least `minBytes` each that the rest of the bytes can hold.
  quint32 Count(qsizetype minBytes) {
    const quint32 count = Int<quint32>();
    if (qint64(count) * minBytes > Remaining()) ok_ = false;
    return ok_ ? count : 0;
  }
  void Fail() { ok_ = false; }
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

std::vector<SummaryItem> ReadItems(Reader& in, quint16 version) {
  std::vector<SummaryItem> items(in.Count(5));
  for (SummaryItem& item : items) {
    const quint8 kind = in.Int<quint8>();
    if (kind >= kSummaryItemKindCount) in.Fail();
    item.kind = static_cast<SummaryItemKind>(kind);
    if (version > kSummaryVersion2) {
      item.padding = in.Int<quint8>();
      if (item.padding > (kPadAbove | kPadBelow)) in.Fail();
    }
    const quint32 cells = in.Count(4);
    if (cells > kMaxCellsPerItem) in.Fail();
    for (quint32 c = 0; c < cells && in.Ok(); ++c) item.cells << QString::fromUtf8(in.Text());
    if (!in.Ok()) return {};
  }
  return items;
}

std::vector<QPointF> ReadPoints(Reader& in) {
  std::vector<QPointF> points(in.Count(16));
  for (QPointF& p : points) {
    const double x = in.Double();
    p = QPointF(x, in.Double());
  }
  return points;
}

std::optional<double> ReadOptional(Reader& in) {
  const quint8 present = in.Int<quint8>();
  const double value = in.Double();
  if (present > 1) in.Fail();
  return present ? std::optional<double>(value) : std::nullopt;
}

// Version 2's chart: positions from 0 and the project's limits over the whole range.
void ReadVersion2Chart(Reader& in, SummaryChart& chart) {
  for (std::vector<QPointF>* points : {&chart.line, &chart.below})
    for (QPointF& p : *points) p.setX(p.x() + 1);
  chart.xFrom += 1;
  chart.xTo += 1;
  LimitPair limits;
  limits.nominal = ReadOptional(in);
  limits.minimum = ReadOptional(in);
  if (limits.nominal || limits.minimum) chart.limits.push_back({chart.xFrom, chart.xTo, limits});
}

QStringList ReadTexts(Reader& in) {
  QStringList texts;
  const quint32 count = in.Count(4);
  texts.reserve(count);
  for (quint32 i = 0; i < count && in.Ok(); ++i) texts << QString::fromUtf8(in.Text());
  return texts;
}

// The map: a text and a fill for each of its places, and its item once in the first part.
void ReadMap(Reader& in, SummaryContent& content) {
  SummaryMap& map = content.map;
  map.rows = ReadTexts(in);
  map.columns = ReadTexts(in);
  map.values = ReadTexts(in);
  map.classes.resize(in.Count(1));
  for (ThicknessClass& c : map.classes) {
    const quint8 value = in.Int<quint8>();
    if (value > static_cast<quint8>(ThicknessClass::BelowMinimum)) in.Fail();
    c = static_cast<ThicknessClass>(value);
  }
  map.otherLabels = ReadTexts(in);
  const qint64 places = qint64(map.rows.size()) * map.columns.size();
  if (map.IsEmpty() || map.columns.isEmpty() || map.values.size() != places || qint64(map.classes.size()) != places)
    in.Fail();
}

qsizetype MapItems(const std::vector<SummaryItem>& items) {
  return std::count_if(items.begin(), items.end(), [](const SummaryItem& i) { return i.kind == SummaryItemKind::Map; });
}

std::optional<SummaryContent> ReadSummary(Reader& in, quint32 rows, quint16 version) {
  SummaryContent content;
  content.front = ReadItems(in, version);
  content.comments = ReadItems(in, version);
  content.chart.xFrom = in.Double();
  content.chart.xTo = in.Double();
  content.chart.line = ReadPoints(in);
  content.chart.below = ReadPoints(in);
  if (version == kSummaryVersion2) {
    ReadVersion2Chart(in, content.chart);
  } else {
    content.chart.limits.resize(in.Count(34));
    for (LimitSegment& segment : content.chart.limits) {
      segment.from = in.Double();
      segment.to = in.Double();
      segment.limits.nominal = ReadOptional(in);
      segment.limits.minimum = ReadOptional(in);
    }
  }
  content.belowMinimum.resize(in.Count(4));
  for (size_t i = 0; i < content.belowMinimum.size() && in.Ok(); ++i) {
    const qint32 row = in.Int<qint32>();
    // Rows in ascending order within the table: the page drawing looks them up by halving.
    if (row < 0 || quint32(row) >= rows || (i > 0 && row <= content.belowMinimum[i - 1])) in.Fail();
    content.belowMinimum[i] = row;
  }
  if (version >= kSummaryLabelsVersion) {
    // A label for every row of the table, or the file is damaged.
    content.pointLabels.resize(in.Count(4));
    if (content.pointLabels.size() != rows) in.Fail();
    for (size_t i = 0; i < content.pointLabels.size() && in.Ok(); ++i)
      content.pointLabels[i] = QString::fromUtf8(in.Text());
  }
  if (version == kSummaryMapVersion) ReadMap(in, content);
  // The map's pages come where its item is: one item with a map, none without.
  if (MapItems(content.front) != (content.map.IsEmpty() ? 0 : 1) || MapItems(content.comments) != 0) in.Fail();
  if (!in.Ok()) return std::nullopt;
  return content;
}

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
  PutInt<quint16>(out, report.summary ? SummaryVersionOf(report.summary->Content()) : kVersion);
  PutInt<quint16>(out, kReportColumnCount);
  PutInt<qint64>(out, report.preparedAt.toMSecsSinceEpoch());
  PutText(out, report.dateText);
  PutText(out, report.timeText);
  PutInt<quint32>(out, static_cast<quint32>(rows));
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < kReportColumnCount; ++column) PutText(out, report.rows->Cell(row, column));
  }
  if (report.summary) PutSummary(out, report.summary->Content());
  PutInt<quint16>(out, qChecksum(QByteArrayView(out)));
  return out;
}

std::optional<PreparedReport> ParsePreparedReport(const QByteArray& bytes) {
  if (bytes.size() < qsizetype(sizeof kMagic) + 2) return std::nullopt;
  const QByteArrayView body(bytes.constData(), bytes.size() - 2);
  if (qFromBigEndian<quint16>(bytes.constData() + body.size()) != qChecksum(body)) return std::nullopt;
  Reader in(body);
  if (in.Raw(sizeof kMagic) != QByteArrayView(kMagic, sizeof kMagic)) return std::nullopt;
  const quint16 version = in.Int<quint16>();
  const bool summaryVersion = version == kSummaryMapVersion || version == kSummaryLabelsVersion ||
                              version == kSummaryVersion || version == kSummaryVersion2;
  if ((version != kVersion && !summaryVersion) || in.Int<quint16>() != kReportColumnCount) {
    return std::nullopt;
  }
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
  std::optional<SummaryContent> summary;
  if (in.Ok() && summaryVersion) summary = ReadSummary(in, rows, version);
  if (!in.Ok() || in.Remaining() != 0 || (summaryVersion && !summary)) return std::nullopt;
  const int rowCount = table->RowCount();
  return PreparedReport{std::move(table), QDateTime::fromMSecsSinceEpoch(preparedAt, Qt::UTC).toLocalTime(), dateText,
                        timeText, summary ? std::make_shared<SummaryReport>(std::move(*summary), rowCount) : nullptr};
}

void SavePreparedReport(const PreparedReport& report, const QString& path) {
  const QByteArray bytes = SerializePreparedReport(report);
  try {
    WriteFileAtomically(path, bytes);
  } catch (const FileWriteError& error) {
    LogOutputRefused("prepared report", path, error.Reason());
    throw Utf8Error(OutputFileErrorText(error));
  }
  LogOutputWritten("prepared report", path);
}

PreparedReport LoadPreparedReport(const QString& path) {
  // The preview's own messages: they speak the report engine's language (its language file).
  const auto engineText = [](const char* text) { return QCoreApplication::translate("ReportEngine", text); };
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw Utf8Error(engineText("Cannot open file \"%1\". %2").arg(NativePath(path), file.errorString()));
  }
  std::optional<PreparedReport> report;
  if (file.size() <= kMaxFileBytes) report = ParsePreparedReport(file.readAll());
  if (!report) throw Utf8Error(engineText("\"%1\" is not a prepared report or is damaged.").arg(NativePath(path)));
  return *report;
}

}  // namespace velk
