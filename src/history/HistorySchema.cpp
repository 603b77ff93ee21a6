#include "history/HistorySchema.h"

namespace velk {

namespace {

// Version 1: objects, their surveys with the limits in force, and the surveys' readings.
//
// Date-times are the project's own values (days since 30 December 1899) and thicknesses its metres, as
// doubles: a rate computed from the history is the rate computed from the project files. Readings carry
// their object so that all readings of one point of one object come from one index.
QStringList Version1(const SqlDialect& d) {
  return {
      QStringLiteral("CREATE TABLE history_schema (version INTEGER NOT NULL)"),
      QStringLiteral("INSERT INTO history_schema (version) VALUES (0)"),
      QStringLiteral("CREATE TABLE objects ("
                     " id %1,"
                     " name TEXT NOT NULL UNIQUE,"
                     " description TEXT NOT NULL DEFAULT '',"
                     " created_at TEXT NOT NULL)")
          .arg(d.idColumn),
      QStringLiteral("CREATE TABLE surveys ("
                     " id %1,"
                     " object_id BIGINT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,"
                     " first_reading DOUBLE PRECISION,"
                     " last_reading DOUBLE PRECISION,"
                     " reading_count INTEGER NOT NULL,"
                     " project_file TEXT NOT NULL,"
                     " inspector TEXT,"
                     " gauge_serial TEXT,"
                     " added_by TEXT NOT NULL,"
                     " added_at TEXT NOT NULL,"
                     " content_key TEXT NOT NULL,"
                     " nominal_mm DOUBLE PRECISION,"
                     " minimum_mm DOUBLE PRECISION,"
                     " UNIQUE (object_id, content_key))")
          .arg(d.idColumn),
      QStringLiteral("CREATE TABLE survey_limits ("
                     " survey_id BIGINT NOT NULL REFERENCES surveys (id) ON DELETE CASCADE,"
                     " list_no INTEGER NOT NULL,"
                     " material TEXT NOT NULL,"
                     " nominal_mm DOUBLE PRECISION,"
                     " minimum_mm DOUBLE PRECISION,"
                     " PRIMARY KEY (survey_id, material))"),
      QStringLiteral("CREATE TABLE readings ("
                     " survey_id BIGINT NOT NULL REFERENCES surveys (id) ON DELETE CASCADE,"
                     " row_no INTEGER NOT NULL,"
                     " object_id BIGINT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,"
                     " point_label TEXT,"
                     " material TEXT NOT NULL,"
                     " material_position INTEGER,"
                     " measured_at DOUBLE PRECISION,"
                     " number INTEGER,"
                     " thickness_m DOUBLE PRECISION,"
                     " accuracy INTEGER,"
                     " velocity INTEGER,"
                     " transducer INTEGER,"
                     " comment TEXT NOT NULL,"
                     " PRIMARY KEY (survey_id, row_no))"),
      QStringLiteral("CREATE INDEX readings_of_point ON readings"
                     " (object_id, material, point_label, material_position, measured_at)"),
  };
}

}  // namespace

QStringList SchemaStep(int version, const SqlDialect& dialect) {
  switch (version) {
    case 1:
      return Version1(dialect);
    default:
      return {};
  }
}

}  // namespace velk
