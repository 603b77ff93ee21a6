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

// Version 2: each object's template for its next survey (its points in the order they are measured, with their
// places on the thickness map's grid; its limits; the report details that hold for every survey) and the
// interval its rules set between inspections. A history of version 1 gets them empty.
QStringList Version2(const SqlDialect&) {
  return {
      QStringLiteral("ALTER TABLE objects ADD COLUMN inspection_interval_years DOUBLE PRECISION"),
      QStringLiteral("ALTER TABLE objects ADD COLUMN nominal_mm DOUBLE PRECISION"),
      QStringLiteral("ALTER TABLE objects ADD COLUMN minimum_mm DOUBLE PRECISION"),
      QStringLiteral("CREATE TABLE object_points ("
                     " object_id BIGINT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,"
                     " list_no INTEGER NOT NULL,"
                     " label TEXT NOT NULL,"
                     " material TEXT NOT NULL,"
                     " grid_row TEXT,"
                     " grid_column INTEGER,"
                     " PRIMARY KEY (object_id, list_no))"),
      QStringLiteral("CREATE TABLE object_limits ("
                     " object_id BIGINT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,"
                     " list_no INTEGER NOT NULL,"
                     " material TEXT NOT NULL,"
                     " nominal_mm DOUBLE PRECISION,"
                     " minimum_mm DOUBLE PRECISION,"
                     " PRIMARY KEY (object_id, material))"),
      QStringLiteral("CREATE TABLE object_details ("
                     " object_id BIGINT NOT NULL REFERENCES objects (id) ON DELETE CASCADE,"
                     " list_no INTEGER NOT NULL,"
                     " name TEXT NOT NULL,"
                     " value TEXT NOT NULL,"
                     " PRIMARY KEY (object_id, name))"),
  };
}

}  // namespace

QStringList SchemaStep(int version, const SqlDialect& dialect) {
  switch (version) {
    case 1:
      return Version1(dialect);
    case 2:
      return Version2(dialect);
    default:
      return {};
  }
}

}  // namespace velk
