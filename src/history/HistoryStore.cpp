/*
 * Keeps surveys of objects in a SQL history database and reads them back. AddSurvey checks a
 * NewSurvey and derives its content key, period and material positions. Then, in one write
 * transaction, it creates the object if needed, refuses a survey whose key the object already has,
 * and inserts the survey row, its material limits and its readings, by binary COPY where the
 * dialect allows it and by one prepared insert per row otherwise. The readers sort in memory and
 * check that each loaded survey holds as many readings as its stored count. NewSurveyOf turns
 * project rows into a NewSurvey.
 */
#include "history/HistoryStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "history/CopyRows.h"
#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "history/HistoryTimes.h"
#include "history/SqliteRows.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// Both engines tell the progress of the readings every so many rows.
constexpr int kRowsPerProgress = 256;
// With equal sizes, each COPY batch reports progress once, at the same row counts as the insert
// path.
constexpr int kRowsPerCopyBatch = kRowsPerProgress;

const QString kReadingColumns = QStringLiteral(
    "survey_id, row_no, object_id, point_label, material, material_position, measured_at, number, thickness_m, "
    "accuracy, velocity, transducer, comment");
// Must equal the number of names in kReadingColumns; both insert paths bind or write the columns
// in exactly that order.
constexpr int kReadingColumnCount = 13;

QVariant Value(const std::optional<double>& v) {
  // A missing value becomes a null typed as double, so the driver binds an SQL NULL of the
  // column's type.
  return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}
QVariant Value(const std::optional<int32_t>& v) {
  return v ? QVariant(*v) : QVariant(QMetaType::fromType<int>());
}
// A null QString would reach SQL as NULL.
QVariant Text(const QString& text) {
  // Used for NOT NULL text columns, which take an empty string but not a NULL.
  return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}
QVariant TextOrNull(const QString& text) {
  // For optional text columns: an empty string is stored as NULL, and reading it back with
  // toString gives an empty string again.
  return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

std::optional<double> OptionalDouble(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}
std::optional<int32_t> OptionalInt(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toInt();
}

// NaN or infinite project values are treated as missing rather than stored.
std::optional<double> Finite(double value) {
  return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// One placeholder per column: "?" followed by twelve ",?", thirteen in all.
QString InsertReadingSql() {
  return QStringLiteral("INSERT INTO readings (%1) VALUES (?%2)")
      .arg(kReadingColumns, QStringLiteral(",?").repeated(kReadingColumnCount - 1));
}

// The k of each unlabelled reading among the unlabelled readings of its material, in grid order: the key under
// which the history indexes a point that has no label.
std::vector<int> MaterialPositions(const std::vector<HistoryReading>& readings) {
  // Labelled readings keep 0, which is never stored. For unlabelled readings of materials A, B, A,
  // the result is 1, 1, 2.
  std::vector<int> positions(readings.size(), 0);
  QHash<QString, int> counts;
  for (size_t i = 0; i < readings.size(); ++i) {
    if (readings[i].label.isEmpty()) positions[i] = ++counts[readings[i].material];
  }
  return positions;
}

std::pair<std::optional<TDateTime>, std::optional<TDateTime>> ReadingPeriod(
    const std::vector<HistoryReading>& readings) {
  std::optional<TDateTime> first, last;
  for (const HistoryReading& r : readings) {
    // Readings without a date-time are skipped; if none has one, both ends stay empty.
    if (!r.DateTime) continue;
    if (!first || *r.DateTime < *first) first = r.DateTime;
    if (!last || *r.DateTime > *last) last = r.DateTime;
  }
  return {first, last};
}

void AddToKey(QCryptographicHash& hash, const std::optional<double>& v) {
  // A presence byte goes first, then the double's bit pattern in little-endian order. A missing
  // value (0, bits 0) therefore differs from 0.0 (1, bits 0), and the key does not depend on the
  // machine's byte order.
  const quint64 bits = v ? qToLittleEndian(std::bit_cast<quint64>(*v)) : 0;
  const char present = v ? 1 : 0;
  hash.addData(QByteArrayView(&present, 1));
  hash.addData(QByteArrayView(reinterpret_cast<const char*>(&bits), sizeof bits));
}
void AddToKey(QCryptographicHash& hash, const std::optional<int32_t>& v) {
  // Integers go in as doubles; every int32 is exact in a double.
  AddToKey(hash, v ? std::optional<double>(*v) : std::nullopt);
}
void AddToKey(QCryptographicHash& hash, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  // The UTF-8 length comes before the bytes, so neighbouring texts cannot run together: "ab" then
  // "c" and "a" then "bc" give different keys.
  AddToKey(hash, std::optional<double>(bytes.size()));
  hash.addData(bytes);
}

// A survey's reading count comes from the database like any other value: whatever it says, memory is reserved
// for a million readings at most (more grow as they are read), and the readings read must match it.
size_t ReadingsToReserve(const HistorySurveyInfo& info) {
  constexpr int kMostReserved = 1 << 20;
  // A negative count reserves nothing. A stored count of 5,000,000 reserves 1,048,576, and the
  // vector grows past that as rows arrive.
  return static_cast<size_t>(std::clamp(info.readingCount, 0, kMostReserved));
}

void CheckReadingCount(const HistorySurvey& survey) {
  const HistorySurveyInfo& info = survey.info;
  // A negative stored count never passes, even when no readings were read.
  if (info.readingCount >= 0 && static_cast<size_t>(info.readingCount) == survey.readings.size()) return;
  throw HistoryError(QStringLiteral("Обследование %1 объекта «%2» в базе истории повреждено: в нём записано "
                                    "измерений %3, а прочитано %4. Программа оставила базу как есть.")
                         .arg(info.id)
                         .arg(info.object)
                         .arg(info.readingCount)
                         .arg(survey.readings.size()));
}

bool SurveyBefore(const HistorySurveyInfo& a, const HistorySurveyInfo& b) {
  // Surveys without readings that have a date-time come last.
  const double inf = std::numeric_limits<double>::infinity();
  // A survey without any dated reading sorts as infinity, after every dated one. Ties, and surveys
  // that both lack a date, fall back to the id, so the order is the same on both engines.
  const double at = a.firstReading.value_or(inf), bt = b.firstReading.value_or(inf);
  if (at != bt) return at < bt;
  return a.id < b.id;
}

// SurveyInfoFromQuery reads these by position 0 to 10; LoadSurvey appends the two project limits
// as columns 11 and 12.
const QString kSurveyColumns = QStringLiteral(
    "s.id, o.name, s.first_reading, s.last_reading, s.reading_count, s.project_file, s.inspector, "
    "s.gauge_serial, s.added_by, s.added_at, s.content_key");

HistorySurveyInfo SurveyInfoFromQuery(const QSqlQuery& q) {
  HistorySurveyInfo info;
  info.id = q.value(0).toLongLong();
  info.object = q.value(1).toString();
  info.firstReading = OptionalDouble(q.value(2));
  info.lastReading = OptionalDouble(q.value(3));
  info.readingCount = q.value(4).toInt();
  info.projectFile = q.value(5).toString();
  info.inspector = q.value(6).toString();
  info.gaugeSerial = q.value(7).toString();
  info.addedBy = q.value(8).toString();
  info.addedAt = q.value(9).toString();
  info.contentKey = q.value(10).toString();
  return info;
}

// When and by whom the same readings were added, in the user's local time; nothing of it when another
// program added them a moment ago.
QString DuplicateMessage(const QString& object, const QSqlQuery* existing) {
  // Null when the conflict surfaced only at insert time, so there is no row to quote.
  if (!existing) {
    return QStringLiteral("Это обследование уже добавлено в историю объекта «%1». Повторно оно не добавлено.")
        .arg(object);
  }
  return QStringLiteral(
             "Это обследование уже добавлено %1 (пользователь %2) в историю объекта «%3» под номером %4. Повторно "
             "оно не добавлено.")
      .arg(LocalAddedText(existing->value(2).toString()), existing->value(1).toString(), object)
      .arg(existing->value(0).toLongLong());
}

// A zero character cannot be kept: PostgreSQL takes no text holding one and SQLite would keep the text only up
// to it. A survey with one is refused whole, saying where it is, rather than stored changed.
void RefuseZeroCharacters(const NewSurvey& survey) {
  const QChar zero(0);
  const auto refuse = [](const QString& where) {
    throw HistoryError(QStringLiteral("%1 содержит нулевой символ (код 0), а такой текст база истории не хранит. "
                                      "Уберите этот символ и добавьте обследование снова.")
                           .arg(where));
  };
  // Each refuse throws, so the first field found with a zero character is the one reported.
  if (survey.object.contains(zero)) refuse(QStringLiteral("Имя объекта"));
  if (survey.objectDescription.contains(zero)) refuse(QStringLiteral("Описание объекта"));
  if (survey.projectFile.contains(zero)) refuse(QStringLiteral("Имя файла проекта"));
  if (survey.inspector.contains(zero)) refuse(QStringLiteral("Имя проводившего обследование"));
  if (survey.gaugeSerial.contains(zero)) refuse(QStringLiteral("Заводской номер прибора"));
  for (const MaterialLimits& m : survey.limits.materials)
    if (m.material.contains(zero)) refuse(QStringLiteral("Материал в допусках проекта"));
  for (size_t i = 0; i < survey.readings.size(); ++i) {
    const HistoryReading& r = survey.readings[i];
    // Rows are counted from 1, as in the project.
    const int row = static_cast<int>(i) + 1;
    if (r.comment.contains(zero)) refuse(QStringLiteral("Комментарий строки %1 проекта").arg(row));
    if (r.material.contains(zero)) refuse(QStringLiteral("Материал строки %1 проекта").arg(row));
    if (r.label.contains(zero)) refuse(QStringLiteral("Метка точки строки %1 проекта").arg(row));
  }
}

// The readings of a survey being added, with the keys of their rows.
struct ReadingRows {
  // Both vectors are borrowed and must outlive the ReadingRows; positions is indexed in step with
  // readings.
  const std::vector<HistoryReading>& readings;
  const std::vector<int>& positions;  // MaterialPositions
  int64_t surveyId;
  int64_t objectId;
};

// One prepared statement of one row, bound and run again for every reading: the engine parses it once, and each
// run binds a few values only (a statement of many rows would make every bind look among all its parameters).
void InsertReadings(const HistoryDatabase& db, const ReadingRows& rows, const std::function<void(int)>& progress) {
  // The survey and object ids are the same on every row, so they are converted once.
  const QVariant surveyValue = QVariant::fromValue<qlonglong>(rows.surveyId);
  const QVariant objectValue = QVariant::fromValue<qlonglong>(rows.objectId);
  const int count = static_cast<int>(rows.readings.size());
  QSqlQuery query = db.Prepare(InsertReadingSql());
  for (int i = 0; i < count; ++i) {
    const HistoryReading& r = rows.readings[static_cast<size_t>(i)];
    query.bindValue(0, surveyValue);
    // row_no counts from 1, the same as the COPY path, and together with survey_id forms the
    // primary key.
    query.bindValue(1, i + 1);
    query.bindValue(2, objectValue);
    query.bindValue(3, TextOrNull(r.label));
    query.bindValue(4, Text(r.material));
    query.bindValue(
        5, r.label.isEmpty() ? QVariant(rows.positions[static_cast<size_t>(i)]) : QVariant(QMetaType::fromType<int>()));
    query.bindValue(6, Value(r.DateTime));
    query.bindValue(7, Value(r.Number));
    query.bindValue(8, Value(r.H));
    query.bindValue(9, Value(r.Accuracy));
    query.bindValue(10, Value(r.velocity));
    query.bindValue(11, Value(r.transducer));
    query.bindValue(12, Text(r.comment));
    db.Exec(query);
    // Progress comes every 256 rows and at the last row: 600 readings report 256, 512 and 600.
    if (progress && ((i + 1) % kRowsPerProgress == 0 || i + 1 == count)) progress(i + 1);
  }
}

// All readings in one COPY, in batches of kRowsPerCopyBatch rows.
void CopyReadings(HistoryDatabase& db, const ReadingRows& rows, const std::function<void(int)>& progress) {
  const int count = static_cast<int>(rows.readings.size());
  int next = 0;
  // Each call of the batch function writes up to kRowsPerCopyBatch rows from where the previous
  // call stopped, and returns whether rows remain.
  db.CopyIn(QStringLiteral("COPY readings (%1) FROM STDIN (FORMAT binary)").arg(kReadingColumns), [&](CopyRows& batch) {
    const int end = std::min(count, next + kRowsPerCopyBatch);
    for (; next < end; ++next) {
      const HistoryReading& r = rows.readings[static_cast<size_t>(next)];
      batch.StartRow(kReadingColumnCount);
      batch.Int64(rows.surveyId);
      batch.Int32(next + 1);
      batch.Int64(rows.objectId);
      batch.TextOrNull(r.label);
      batch.Text(r.material);
      batch.Int32(r.label.isEmpty() ? std::optional<int32_t>(rows.positions[static_cast<size_t>(next)]) : std::nullopt);
      batch.Double(r.DateTime);
      batch.Int32(r.Number);
      batch.Double(r.H);
      batch.Int32(r.Accuracy);
      batch.Int32(r.velocity);
      batch.Int32(r.transducer);
      batch.Text(r.comment);
    }
    // Reports the rows written so far: 600 readings report 256, 512 and 600.
    if (progress && end > 0) progress(end);
    return next < count;
  });
}

}  // namespace

// The key is a SHA-256 of each reading's date-time, number, thickness, material, velocity,
// transducer and accuracy, in row order. Labels and comments are not part of it, so two surveys
// that differ only there have the same key. Reordering the rows changes the key.
QString SurveyContentKey(const std::vector<HistoryReading>& readings) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  for (const HistoryReading& r : readings) {
    AddToKey(hash, r.DateTime);
    AddToKey(hash, r.Number);
    AddToKey(hash, r.H);
    AddToKey(hash, r.material);
    AddToKey(hash, r.velocity);
    AddToKey(hash, r.transducer);
    AddToKey(hash, r.Accuracy);
  }
  // 32 bytes of digest give 64 lowercase hex characters.
  return QString::fromLatin1(hash.result().toHex());
}

NewSurvey NewSurveyFromStore(const TMainDataModule& store) {
  return NewSurveyOf(ReadProjectRows(store, RowComments::With));
}

// Fills only the project file, limits and readings. The object, description, inspector, gauge
// serial, adder and time are left for the caller to fill.
NewSurvey NewSurveyOf(const ProjectRows& rows) {
  NewSurvey survey;
  survey.projectFile = rows.fileName;
  survey.limits = rows.limits;
  survey.readings.resize(static_cast<size_t>(rows.size()));
  for (size_t i = 0; i < survey.readings.size(); ++i) {
    HistoryReading& r = survey.readings[i];
    r.label = rows.labels[i];
    r.material = rows.MaterialOf(i);
    // Infinite or NaN values from the project become missing.
    r.DateTime = Finite(rows.DateTime[i]);
    r.Number = rows.Number.At(i);
    r.H = Finite(rows.H[i]);
    r.Accuracy = rows.Accuracy.At(i);
    r.velocity = rows.StuffVelocity.At(i);
    r.transducer = rows.PECType.At(i);
    // The comments list may be shorter than the rows; readings past its end keep an empty comment.
    if (i < rows.comments.size()) r.comment = rows.comments[i];
  }
  return survey;
}

NewSurvey NewSurveyFromFile(const QString& path) {
  return NewSurveyOf(ReadProjectRowsFile(path, RowComments::With));
}

int64_t HistoryStore::AddSurvey(const NewSurvey& survey, const std::function<void(int written)>& progress) {
  // The trimmed name is what gets stored and looked up; a name of spaces only is refused.
  const QString object = survey.object.trimmed();
  if (object.isEmpty()) throw HistoryError(QStringLiteral("Не указано имя объекта."));
  if (survey.readings.empty()) {
    throw HistoryError(QStringLiteral("В проекте нет измерений: добавлять в историю нечего."));
  }
  // All checks run before the transaction starts, so a refused survey touches nothing.
  RefuseZeroCharacters(survey);
  const QString key = SurveyContentKey(survey.readings);
  // Plain names rather than a structured binding: the lambda below captures them, and clang 14 (the fuzz
  // build, the rename tool) cannot capture bindings yet.
  const auto period = ReadingPeriod(survey.readings);
  const std::optional<TDateTime>& first = period.first;
  const std::optional<TDateTime>& last = period.second;
  const std::vector<int> positions = MaterialPositions(survey.readings);
  // UTC in ISO format. It is the object's created_at and the default added_at.
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  int64_t surveyId = 0;
  try {
    db_.WriteTransaction([&] {
      // ON CONFLICT ... DO NOTHING keeps an existing object and its id.
      db_.Run(QStringLiteral("INSERT INTO objects (name, description, created_at) VALUES (?, ?, ?) "
                             "ON CONFLICT (name) DO NOTHING"),
              {object, Text(survey.objectDescription), now});
      // A non-empty description replaces the object's description, even for an object that already
      // existed.
      if (!survey.objectDescription.isEmpty()) {
        db_.Run(QStringLiteral("UPDATE objects SET description = ? WHERE name = ?"),
                {survey.objectDescription, object});
      }
      // Found by name, whether the object was created just now or already existed.
      const int64_t objectId = ObjectId(object);
      {
        QSqlQuery existing = db_.Run(
            QStringLiteral("SELECT id, added_by, added_at FROM surveys WHERE object_id = ? AND content_key = ?"),
            {QVariant::fromValue<qlonglong>(objectId), key});
        // Checked inside the transaction so the message can name who added the same readings and
        // when. The throw leaves the transaction lambda.
        if (existing.next()) {
          throw HistoryDuplicate(DuplicateMessage(object, &existing));
        }
      }
      // Each query is read to its end when it goes: nothing of them stays on the connection when the readings are
      // sent, nor after a failed send has aborted the transaction.
      {
        QSqlQuery inserted = db_.Run(
            QStringLiteral("INSERT INTO surveys (object_id, first_reading, last_reading, reading_count, project_file, "
                           "inspector, gauge_serial, added_by, added_at, content_key, nominal_mm, minimum_mm) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
            {QVariant::fromValue<qlonglong>(objectId), Value(first), Value(last),
             static_cast<int>(survey.readings.size()), Text(survey.projectFile), TextOrNull(survey.inspector.trimmed()),
             TextOrNull(survey.gaugeSerial.trimmed()),
             Text(survey.addedBy.isEmpty() ? db_.CurrentUser() : survey.addedBy),
             survey.addedAt.isEmpty() ? now : survey.addedAt, key, Value(survey.limits.project.nominal),
             Value(survey.limits.project.minimum)});
        // RETURNING id yields the new id as a row of the insert.
        if (!inserted.next()) throw HistoryError(QStringLiteral("База истории не выдала номер обследования."));
        surveyId = inserted.value(0).toLongLong();
      }
      const QVariant surveyValue = QVariant::fromValue<qlonglong>(surveyId);
      int listNo = 0;
      for (const MaterialLimits& m : survey.limits.materials) {
        db_.Run(QStringLiteral("INSERT INTO survey_limits (survey_id, list_no, material, nominal_mm, minimum_mm) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {surveyValue, ++listNo, Text(m.material), Value(m.limits.nominal), Value(m.limits.minimum)});
      }
      const ReadingRows rows{survey.readings, positions, surveyId, objectId};
      if (db_.Dialect().copyReadings)
        CopyReadings(db_, rows, progress);
      else
        InsertReadings(db_, rows, progress);
    });
  } catch (const HistoryConflict&) {
    // Another program added the same readings between the check and the insert.
    throw HistoryDuplicate(DuplicateMessage(object, nullptr));
  }
  // Set inside the transaction; reached only when the transaction lambda did not throw.
  return surveyId;
}

// Matches the name exactly, without trimming; callers trim first. Throws HistoryError when the
// object is absent.
int64_t HistoryStore::ObjectId(const QString& object) const {
  QSqlQuery query = db_.Run(QStringLiteral("SELECT id FROM objects WHERE name = ?"), {object});
  if (!query.next()) throw HistoryError(QStringLiteral("В истории нет объекта «%1».").arg(object));
  return query.value(0).toLongLong();
}

bool HistoryStore::HasObject(const QString& object) const {
  // True when a row exists for the trimmed name.
  return db_.Run(QStringLiteral("SELECT id FROM objects WHERE name = ?"), {object.trimmed()}).next();
}

std::vector<HistoryObject> HistoryStore::Objects() const {
  // The LEFT JOIN keeps objects without surveys, giving them a count of 0 and null first and last
  // readings.
  QSqlQuery q = db_.Run(
      QStringLiteral("SELECT o.id, o.name, o.description, COUNT(s.id), MIN(s.first_reading), MAX(s.last_reading), "
                     "o.inspection_interval_years FROM objects o LEFT JOIN surveys s ON s.object_id = o.id "
                     "GROUP BY o.id, o.name, o.description, o.inspection_interval_years"));
  std::vector<HistoryObject> objects;
  while (q.next()) {
    HistoryObject o;
    o.id = q.value(0).toLongLong();
    o.name = q.value(1).toString();
    o.description = q.value(2).toString();
    o.surveyCount = q.value(3).toInt();
    o.firstReading = OptionalDouble(q.value(4));
    o.lastReading = OptionalDouble(q.value(5));
    o.intervalYears = OptionalDouble(q.value(6));
    objects.push_back(std::move(o));
  }
  // Sorted here, not by the engines: their collations differ.
  std::sort(objects.begin(), objects.end(), [](const HistoryObject& a, const HistoryObject& b) {
    // Names that compare equal under the locale fall back to code-point order, so the sort is
    // total and the same on every run.
    const int byName = QString::localeAwareCompare(a.name, b.name);
    return byName != 0 ? byName < 0 : a.name < b.name;
  });
  return objects;
}

std::vector<HistorySurveyInfo> HistoryStore::Surveys(const QString& object) const {
  // Throws when the object is absent, so an unknown object is an error rather than an empty list.
  const int64_t objectId = ObjectId(object.trimmed());
  QSqlQuery q = db_.Run(QStringLiteral("SELECT %1 FROM surveys s JOIN objects o ON o.id = s.object_id "
                                       "WHERE s.object_id = ?")
                            .arg(kSurveyColumns),
                        {QVariant::fromValue<qlonglong>(objectId)});
  std::vector<HistorySurveyInfo> surveys;
  while (q.next()) surveys.push_back(SurveyInfoFromQuery(q));
  std::sort(surveys.begin(), surveys.end(), SurveyBefore);
  return surveys;
}

// Reads the surveys through Surveys, then fills them from three queries over the whole object:
// project limits, material limits and readings. Each row is routed to its survey through the
// id-to-position map.
std::vector<HistorySurvey> HistoryStore::LoadSurveys(const QString& object, ReadingFields fields) const {
  const std::vector<HistorySurveyInfo> infos = Surveys(object);
  std::vector<HistorySurvey> surveys(infos.size());
  QHash<int64_t, size_t> index;
  for (size_t i = 0; i < infos.size(); ++i) {
    surveys[i].info = infos[i];
    index.insert(infos[i].id, i);
  }
  // An object without surveys needs no further queries.
  if (infos.empty()) return surveys;
  const QVariant objectId = QVariant::fromValue<qlonglong>(ObjectId(object.trimmed()));

  QSqlQuery limits =
      db_.Run(QStringLiteral("SELECT id, nominal_mm, minimum_mm FROM surveys WHERE object_id = ?"), {objectId});
  while (limits.next()) {
    HistorySurvey& s = surveys[index.value(limits.value(0).toLongLong())];
    s.limits.project.nominal = OptionalDouble(limits.value(1));
    s.limits.project.minimum = OptionalDouble(limits.value(2));
  }
  QSqlQuery materials = db_.Run(
      QStringLiteral("SELECT l.survey_id, l.material, l.nominal_mm, l.minimum_mm FROM survey_limits l "
                     "JOIN surveys s ON s.id = l.survey_id WHERE s.object_id = ? ORDER BY l.survey_id, l.list_no"),
      {objectId});
  while (materials.next()) {
    MaterialLimits m;
    m.material = materials.value(1).toString();
    m.limits.nominal = OptionalDouble(materials.value(2));
    m.limits.minimum = OptionalDouble(materials.value(3));
    surveys[index.value(materials.value(0).toLongLong())].limits.materials.push_back(std::move(m));
  }
  const bool all = fields == ReadingFields::All;
  const QString sql =
      all ? QStringLiteral(
                "SELECT survey_id, point_label, material, measured_at, thickness_m, accuracy, number, "
                "velocity, transducer, comment FROM readings WHERE object_id = ? ORDER BY survey_id, row_no")
          : QStringLiteral(
                "SELECT survey_id, point_label, material, measured_at, thickness_m, accuracy "
                "FROM readings WHERE object_id = ? ORDER BY survey_id, row_no");
  // Rows arrive grouped by survey_id, so the last survey is cached and the map is consulted only
  // when the id changes. Each survey's memory is reserved once, at its first row.
  int64_t currentId = -1;
  HistorySurvey* current = nullptr;
  const auto readingsOf = [&](int64_t id) -> std::vector<HistoryReading>& {
    if (id != currentId) {
      currentId = id;
      current = &surveys[index.value(id)];
      current->readings.reserve(ReadingsToReserve(current->info));
    }
    return current->readings;
  };
  // Taken only when the database gives a raw SQLite connection; otherwise the Qt SQL path below
  // runs.
  if (sqlite3* connection = db_.SqliteConnection()) {
    // An object's readings run to hundreds of thousands: read without Qt SQL's work per value, and found survey
    // by survey through the readings' key, which gives them in the order wanted (by the object's index, SQLite
    // would sort them all first).
    SqliteRows q(db_, connection,
                 all ? QStringLiteral("SELECT survey_id, point_label, material, measured_at, thickness_m, accuracy, "
                                      "number, velocity, transducer, comment FROM readings "
                                      "WHERE survey_id IN (SELECT id FROM surveys WHERE object_id = ?) "
                                      "ORDER BY survey_id, row_no")
                     : QStringLiteral("SELECT survey_id, point_label, material, measured_at, thickness_m, accuracy "
                                      "FROM readings WHERE survey_id IN (SELECT id FROM surveys WHERE object_id = ?) "
                                      "ORDER BY survey_id, row_no"));
    // Parameters of the raw statement are numbered from 1.
    q.Bind(1, objectId.toLongLong());
    while (q.Next()) {
      HistoryReading& r = readingsOf(q.Int64(0)).emplace_back();
      r.label = q.Text(1);
      r.material = q.SharedText(2);
      r.DateTime = q.Double(3);
      r.H = q.Double(4);
      r.Accuracy = q.Int32(5);
      if (all) {
        r.Number = q.Int32(6);
        r.velocity = q.Int32(7);
        r.transducer = q.Int32(8);
        r.comment = q.Text(9);
      }
    }
    // Guards against reading more or fewer readings than a survey claims, on the SQLite path too.
    for (const HistorySurvey& survey : surveys) CheckReadingCount(survey);
    return surveys;
  }
  QSqlQuery q = db_.Prepare(sql);
  // Numbers come back as doubles, not as high-precision values, which avoids a conversion per
  // value.
  q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  q.addBindValue(objectId);
  db_.Exec(q);
  while (q.next()) {
    HistoryReading& r = readingsOf(q.value(0).toLongLong()).emplace_back();
    r.label = q.value(1).toString();
    r.material = q.value(2).toString();
    r.DateTime = OptionalDouble(q.value(3));
    r.H = OptionalDouble(q.value(4));
    r.Accuracy = OptionalInt(q.value(5));
    if (all) {
      r.Number = OptionalInt(q.value(6));
      r.velocity = OptionalInt(q.value(7));
      r.transducer = OptionalInt(q.value(8));
      r.comment = q.value(9).toString();
    }
  }
  // A read that stopped on an error has not read every reading.
  if (q.lastError().isValid()) db_.Fail(q.lastError());
  for (const HistorySurvey& survey : surveys) CheckReadingCount(survey);
  return surveys;
}

// Reads one survey by id: its row with the project limits, then the material limits in list order,
// then the readings in row order. Throws HistoryError when no survey has that id.
HistorySurvey HistoryStore::LoadSurvey(int64_t id) const {
  const QVariant idValue = QVariant::fromValue<qlonglong>(id);
  QSqlQuery info = db_.Run(QStringLiteral("SELECT %1, s.nominal_mm, s.minimum_mm FROM surveys s "
                                          "JOIN objects o ON o.id = s.object_id WHERE s.id = ?")
                               .arg(kSurveyColumns),
                           {idValue});
  if (!info.next()) throw HistoryError(QStringLiteral("В истории нет обследования %1.").arg(id));
  HistorySurvey survey;
  survey.info = SurveyInfoFromQuery(info);
  survey.limits.project.nominal = OptionalDouble(info.value(11));
  survey.limits.project.minimum = OptionalDouble(info.value(12));
  // Releases the result before the next query runs on the same connection.
  info.finish();
  QSqlQuery materials = db_.Run(QStringLiteral("SELECT material, nominal_mm, minimum_mm FROM survey_limits "
                                               "WHERE survey_id = ? ORDER BY list_no"),
                                {idValue});
  while (materials.next()) {
    MaterialLimits m;
    m.material = materials.value(0).toString();
    m.limits.nominal = OptionalDouble(materials.value(1));
    m.limits.minimum = OptionalDouble(materials.value(2));
    survey.limits.materials.push_back(std::move(m));
  }
  materials.finish();
  QSqlQuery q = db_.Prepare(
      QStringLiteral("SELECT point_label, material, measured_at, thickness_m, accuracy, number, velocity, transducer, "
                     "comment FROM readings WHERE survey_id = ? ORDER BY row_no"));
  q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
  q.addBindValue(idValue);
  db_.Exec(q);
  // The stored count only sizes the reservation; CheckReadingCount compares it with the readings
  // after the read.
  survey.readings.reserve(ReadingsToReserve(survey.info));
  while (q.next()) {
    HistoryReading r;
    r.label = q.value(0).toString();
    r.material = q.value(1).toString();
    r.DateTime = OptionalDouble(q.value(2));
    r.H = OptionalDouble(q.value(3));
    r.Accuracy = OptionalInt(q.value(4));
    r.Number = OptionalInt(q.value(5));
    r.velocity = OptionalInt(q.value(6));
    r.transducer = OptionalInt(q.value(7));
    r.comment = q.value(8).toString();
    survey.readings.push_back(std::move(r));
  }
  // A read that stopped on an error has not read every reading.
  if (q.lastError().isValid()) db_.Fail(q.lastError());
  CheckReadingCount(survey);
  return survey;
}

// The object name is trimmed. Because (object_id, content_key) is unique, at most one row can
// match.
std::optional<int64_t> HistoryStore::FindSurvey(const QString& object, const QString& contentKey) const {
  QSqlQuery q = db_.Run(QStringLiteral("SELECT s.id FROM surveys s JOIN objects o ON o.id = s.object_id "
                                       "WHERE o.name = ? AND s.content_key = ?"),
                        {object.trimmed(), contentKey});
  if (!q.next()) return std::nullopt;
  return q.value(0).toLongLong();
}

void HistoryStore::RemoveSurvey(int64_t id) {
  db_.WriteTransaction([&] {
    // The survey's limits and readings go with it through the schema's ON DELETE CASCADE.
    QSqlQuery q = db_.Run(QStringLiteral("DELETE FROM surveys WHERE id = ?"), {QVariant::fromValue<qlonglong>(id)});
    // No affected row means the id was unknown, and that is reported as an error rather than
    // ignored.
    if (q.numRowsAffected() < 1) throw HistoryError(QStringLiteral("В истории нет обследования %1.").arg(id));
  });
}

}  // namespace velk
