/*
 * Builds, stores and applies an object's template: the points, limits and report details that a
 * new survey of the object starts from. The free functions derive a template from a survey being
 * added, split report details into object-wide and survey-own ones through a one-row detail
 * packet, give template labels to unlabelled rows, and list what a download does not fit.
 * ObjectTemplates reads and writes the template and the inspection interval in the objects,
 * object_points, object_limits and object_details tables, finding the object by its trimmed name.
 * Save and SetInterval run inside a write transaction.
 */
#include "history/ObjectTemplate.h"

#include <QSet>
#include <QSqlQuery>
#include <cmath>

#include "history/HistoryDatabase.h"
#include "history/HistoryError.h"
#include "inspect/ThicknessMap.h"
#include "project/DataSet.h"
#include "project/MainDataModule.h"

namespace velk {

namespace {

// Who measured, with which gauge, and the qualifications of the inspector and of the one who checked: each
// survey's own.
const QSet<QString>& SurveyOwnDetails() {
  // Matched against the packet's field names; a detail named here is never copied into a template
  // or out of one.
  static const QSet<QString> names{QStringLiteral("ReportInspector"),      QStringLiteral("GaugeSerialNumber"),
                                   QStringLiteral("ReportInspectorLevel"), QStringLiteral("ReportInspectorCertificate"),
                                   QStringLiteral("ReportCheckerLevel"),   QStringLiteral("ReportCheckerCertificate")};
  return names;
}

// The details as the project file carries them: one row of every detail field the program knows.
void DetailPacket(TDataSet& packet, const ReportDetailValues& details) {
  // The packet's fields are the detail fields followed by the qualification fields, and
  // ObjectDetailsOf returns the details in that order.
  std::vector<TFieldDef> defs = ReportDetailFieldDefs();
  for (TFieldDef& def : ReportQualificationFieldDefs()) defs.push_back(std::move(def));
  packet.SetFieldDefs(std::move(defs));
  packet.CreateDataSet();
  // Exactly one record is appended and posted, which is why readers use record 0 or First().
  packet.Append();
  PutReportDetails(packet, details);
  packet.Post();
}

QVariant Value(const std::optional<double>& v) {
  // An absent value binds as a typed null double rather than an invalid QVariant.
  return v ? QVariant(*v) : QVariant(QMetaType::fromType<double>());
}
std::optional<double> OptionalDouble(const QVariant& v) {
  if (v.isNull()) return std::nullopt;
  return v.toDouble();
}
QVariant Id(int64_t id) {
  // Bound as qlonglong so that the 64-bit key is not narrowed.
  return QVariant::fromValue<qlonglong>(id);
}

}  // namespace

std::vector<NamedDetail> ObjectDetailsOf(const ReportDetailValues& details) {
  TDataSet packet;
  DetailPacket(packet, details);
  std::vector<NamedDetail> named;
  // Walks every field of the one-row packet; only text values that are not empty are kept, so
  // numbers, dates and blank texts never enter the template.
  for (int field = 0; field < static_cast<int>(packet.FieldDefs().size()); ++field) {
    const QString& name = packet.FieldDefs()[static_cast<size_t>(field)].Name;
    if (SurveyOwnDetails().contains(name)) continue;
    const TFieldValue value = packet.ValueAt(0, field);
    if (const QString* text = std::get_if<QString>(&value); text && !text->isEmpty()) named.emplace_back(name, *text);
  }
  return named;
}

ReportDetailValues WithObjectDetails(ReportDetailValues details, const std::vector<NamedDetail>& named) {
  TDataSet packet;
  DetailPacket(packet, details);
  // The packet already holds `details`; the named values overwrite them in place, skipping a name
  // with no field (FieldIndex below zero) and any survey-own name.
  packet.First();
  packet.Edit();
  for (const auto& [name, value] : named) {
    const int field = packet.FieldIndex(name);
    if (field >= 0 && !SurveyOwnDetails().contains(name)) packet.SetValue(field, value);
  }
  packet.Post();
  // Reading back gives the details with the object-wide ones replaced and every survey-own one as
  // the caller passed it.
  return ReadReportDetails(packet);
}

ObjectTemplate TemplateOfSurvey(const NewSurvey& survey, const std::vector<NamedDetail>& details) {
  ObjectTemplate result;
  result.limits = survey.limits;
  result.details = details;
  // Only the first reading of each label makes a point, so the point takes that reading's
  // material, and rows without a label give no point; labels A, B, A and empty give points A and
  // B.
  QSet<QString> seen;
  for (const HistoryReading& reading : survey.readings) {
    if (reading.label.isEmpty() || seen.contains(reading.label)) continue;
    seen.insert(reading.label);
    TemplatePoint point;
    point.label = reading.label;
    point.material = reading.material;
    // A label that names no grid place leaves gridRow empty and gridColumn unset.
    if (const std::optional<GridPlace> place = GridPlaceOf(reading.label)) {
      point.gridRow = place->row;
      point.gridColumn = place->column;
    }
    result.points.push_back(std::move(point));
  }
  return result;
}

QString TemplateSummary(const ObjectTemplate& objectTemplate) {
  QStringList parts;
  parts << QStringLiteral("точек: %1").arg(objectTemplate.points.size());
  // The project-wide limits count as one when either their nominal or their minimum is set, and
  // each material's limits add one; a nominal plus two materials gives 3.
  int limited = objectTemplate.limits.project.nominal || objectTemplate.limits.project.minimum ? 1 : 0;
  limited += static_cast<int>(objectTemplate.limits.materials.size());
  parts << QStringLiteral("допусков: %1").arg(limited);
  parts << QStringLiteral("реквизитов: %1").arg(objectTemplate.details.size());
  return parts.join(QStringLiteral(", "));
}

void ApplyObjectTemplate(TMainDataModule& store, const QString& object, const ObjectTemplate& objectTemplate) {
  // Object-wide details from the template overwrite the project's; survey-own details stay as the
  // project has them.
  ReportDetailValues details = WithObjectDetails(store.Details().ReportDetails(), objectTemplate.details);
  // The object is named only when the details are still blank after the merge, so a name from the
  // template wins.
  if (details.object.trimmed().isEmpty()) details.object = object.trimmed();
  // Empty template limits leave the project's limits as they are rather than clearing them.
  if (!objectTemplate.limits.IsEmpty()) store.Details().SetLimits(objectTemplate.limits);
  // Details are set only when they differ, so a template that changes nothing makes no change to
  // the project's details.
  if (!(details == store.Details().ReportDetails())) store.Details().SetReportDetails(details);
}

QString ProjectObject(const TMainDataModule& store) {
  return store.Details().ReportDetails().object.trimmed();
}

TemplateLabelling LabelsFromTemplate(const std::vector<QString>& rowLabels, const ObjectTemplate& objectTemplate) {
  // Labels already on some row are not handed out again.
  QSet<QString> used;
  for (const QString& label : rowLabels)
    if (!label.isEmpty()) used.insert(label);
  std::vector<QString> waiting;
  for (const TemplatePoint& point : objectTemplate.points)
    if (!used.contains(point.label)) waiting.push_back(point.label);
  TemplateLabelling result;
  size_t next = 0;
  // Unlabelled rows take waiting labels in order, and each unlabelled row after they run out
  // counts in rowsLeft; rows "A", "", "" with points A, B, C, D give row 1 B and row 2 C, with
  // rowsLeft 0 and labelsLeft 1.
  for (size_t row = 0; row < rowLabels.size(); ++row) {
    if (!rowLabels[row].isEmpty()) continue;
    if (next < waiting.size())
      result.labels.emplace_back(static_cast<int>(row), waiting[next++]);
    else
      ++result.rowsLeft;
  }
  result.labelsLeft = static_cast<int>(waiting.size() - next);
  return result;
}

QStringList TemplateMisfits(const ObjectTemplate& objectTemplate, int projectRows,
                            const std::vector<QString>& addedMaterials, const std::vector<TDateTime>& addedTimes,
                            int maxDaysApart) {
  QStringList misfits;
  const int points = static_cast<int>(objectTemplate.points.size());
  // Flagged only when the template has points and the project has more rows than that; fewer rows
  // are no misfit.
  if (points > 0 && projectRows > points) {
    misfits << QStringLiteral("измерений в проекте %1, а точек у объекта %2").arg(projectRows).arg(points);
  }
  QSet<QString> known;
  for (const TemplatePoint& p : objectTemplate.points) known.insert(p.material);
  for (const MaterialLimits& m : objectTemplate.limits.materials) known.insert(m.material);
  QStringList foreign;
  // A template with neither points nor material limits checks no material; otherwise each unknown
  // material is listed once, in the order it first appears.
  if (!known.isEmpty()) {
    for (const QString& material : addedMaterials)
      if (!known.contains(material) && !foreign.contains(material)) foreign << material;
  }
  if (!foreign.isEmpty()) {
    // At most five materials are quoted; with six or more the list ends in an ellipsis.
    const QString shown = foreign.size() > 5 ? foreign.mid(0, 5).join(QStringLiteral("», «")) + QStringLiteral("», …")
                                             : foreign.join(QStringLiteral("», «")) + QStringLiteral("»");
    misfits << QStringLiteral("материалов нет в шаблоне объекта: «%1").arg(shown);
  }
  std::optional<TDateTime> first, last;
  for (const TDateTime t : addedTimes) {
    // Non-finite date-times are skipped; when none is finite, the spread is not checked.
    if (!std::isfinite(t)) continue;
    if (!first || t < *first) first = t;
    if (!last || t > *last) last = t;
  }
  // `last` is set whenever `first` is. The spread is compared in fractional days but printed
  // floored: 3.9 days apart with maxDaysApart 3 is a misfit reported as 3 дн.
  if (first && *last - *first > maxDaysApart) {
    misfits << QStringLiteral("даты измерений расходятся на %1 дн. (больше %2)")
                   .arg(static_cast<qint64>(std::floor(*last - *first)))
                   .arg(maxDaysApart);
  }
  return misfits;
}

int64_t ObjectTemplates::ObjectId(const QString& object) const {
  // The name is trimmed before the lookup, so surrounding spaces find the same object; no row is a
  // HistoryError naming it.
  QSqlQuery query = db_.Run(QStringLiteral("SELECT id FROM objects WHERE name = ?"), {object.trimmed()});
  if (!query.next()) throw HistoryError(QStringLiteral("В истории нет объекта «%1».").arg(object.trimmed()));
  return query.value(0).toLongLong();
}

ObjectTemplate ObjectTemplates::Load(const QString& object) const {
  const QVariant id = Id(ObjectId(object));
  ObjectTemplate result;
  {
    // The project-wide limits live on the object's own row; a null column leaves that limit unset.
    QSqlQuery q = db_.Run(QStringLiteral("SELECT nominal_mm, minimum_mm FROM objects WHERE id = ?"), {id});
    if (q.next()) {
      result.limits.project.nominal = OptionalDouble(q.value(0));
      result.limits.project.minimum = OptionalDouble(q.value(1));
    }
  }
  {
    // Rows come back in list_no order, the order in which Save numbered them.
    QSqlQuery q = db_.Run(QStringLiteral("SELECT material, nominal_mm, minimum_mm FROM object_limits "
                                         "WHERE object_id = ? ORDER BY list_no"),
                          {id});
    while (q.next()) {
      MaterialLimits m;
      m.material = q.value(0).toString();
      m.limits.nominal = OptionalDouble(q.value(1));
      m.limits.minimum = OptionalDouble(q.value(2));
      result.limits.materials.push_back(std::move(m));
    }
  }
  {
    QSqlQuery q = db_.Run(QStringLiteral("SELECT label, material, grid_row, grid_column FROM object_points "
                                         "WHERE object_id = ? ORDER BY list_no"),
                          {id});
    while (q.next()) {
      TemplatePoint p;
      p.label = q.value(0).toString();
      p.material = q.value(1).toString();
      // A null grid_row reads as an empty string, the same as Save's empty row that it writes as
      // NULL.
      p.gridRow = q.value(2).toString();
      if (!q.value(3).isNull()) p.gridColumn = q.value(3).toInt();
      result.points.push_back(std::move(p));
    }
  }
  {
    QSqlQuery q =
        db_.Run(QStringLiteral("SELECT name, value FROM object_details WHERE object_id = ? ORDER BY list_no"), {id});
    while (q.next()) result.details.emplace_back(q.value(0).toString(), q.value(1).toString());
  }
  return result;
}

void ObjectTemplates::Save(const QString& object, const ObjectTemplate& objectTemplate) {
  // The object is looked up first inside the transaction, so a missing object throws before
  // anything is written.
  db_.WriteTransaction([&] {
    const QVariant id = Id(ObjectId(object));
    db_.Run(QStringLiteral("UPDATE objects SET nominal_mm = ?, minimum_mm = ? WHERE id = ?"),
            {Value(objectTemplate.limits.project.nominal), Value(objectTemplate.limits.project.minimum), id});
    // Each child table is emptied for the object and then refilled, so Save replaces rather than
    // merges, and empty lists clear the stored ones.
    for (const char* table : {"object_points", "object_limits", "object_details"})
      db_.Run(QStringLiteral("DELETE FROM %1 WHERE object_id = ?").arg(QLatin1String(table)), {id});
    int listNo = 0;
    for (const TemplatePoint& p : objectTemplate.points) {
      // list_no restarts at 1 for each table; a null material is stored as an empty text, and an
      // empty grid row or an absent column as NULL.
      db_.Run(QStringLiteral("INSERT INTO object_points (object_id, list_no, label, material, grid_row, grid_column) "
                             "VALUES (?, ?, ?, ?, ?, ?)"),
              {id, ++listNo, p.label, p.material.isNull() ? QStringLiteral("") : p.material,
               p.gridRow.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(p.gridRow),
               p.gridColumn ? QVariant(*p.gridColumn) : QVariant(QMetaType::fromType<int>())});
    }
    listNo = 0;
    for (const MaterialLimits& m : objectTemplate.limits.materials) {
      db_.Run(QStringLiteral("INSERT INTO object_limits (object_id, list_no, material, nominal_mm, minimum_mm) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {id, ++listNo, m.material.isNull() ? QStringLiteral("") : m.material, Value(m.limits.nominal),
               Value(m.limits.minimum)});
    }
    listNo = 0;
    for (const auto& [name, value] : objectTemplate.details) {
      db_.Run(QStringLiteral("INSERT INTO object_details (object_id, list_no, name, value) VALUES (?, ?, ?, ?)"),
              {id, ++listNo, name, value});
    }
  });
}

std::optional<double> ObjectTemplates::Interval(const QString& object) const {
  QSqlQuery q =
      db_.Run(QStringLiteral("SELECT inspection_interval_years FROM objects WHERE id = ?"), {Id(ObjectId(object))});
  // No row gives none just as a null interval does, though ObjectId has already thrown for a
  // missing object.
  return q.next() ? OptionalDouble(q.value(0)) : std::nullopt;
}

void ObjectTemplates::SetInterval(const QString& object, std::optional<double> years) {
  // A given interval must be finite, above zero and at most 100 years; nullopt passes the check
  // and stores NULL.
  if (years && (!std::isfinite(*years) || *years <= 0 || *years > 100)) {
    throw HistoryError(QStringLiteral("Срок между обследованиями — число лет больше нуля и не больше 100."));
  }
  db_.WriteTransaction([&] {
    // The object is looked up inside the transaction, after the range check has passed.
    db_.Run(QStringLiteral("UPDATE objects SET inspection_interval_years = ? WHERE id = ?"),
            {Value(years), Id(ObjectId(object))});
  });
}

}  // namespace velk
