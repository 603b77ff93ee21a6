#pragma once
// The one place where the SQL of the two engines differs. Everything else (tables, queries, the add and the
// reads) is one text for both.
#include <QString>

#include "history/HistoryDsn.h"

namespace velk {

struct SqlDialect {
  QString driverName;  // Qt SQL driver
  QString idColumn;    // an automatically numbered key column
  // Starts a transaction that writes. SQLite takes the file's write lock at once, so that two writers queue
  // on the busy timeout instead of one failing when it upgrades a read lock.
  QString beginWrite;
  // Keeps two programs from building or migrating the tables at the same time (empty: BeginWrite does).
  QString schemaLock;
  // Makes the tables it builds belong to the database's owner when the user is one of its members, so that
  // every member (one role per inspector) may use them, whoever built them (empty: no owners).
  QString schemaOwner;
  // The database's own name of the user, when it has one (empty: the login of this computer's user).
  QString currentUser;
  // A survey's readings go in as one COPY in the server's binary form (true) or by a prepared INSERT of many rows
  // at a time, used again and again (false).
  bool copyReadings = false;
};

const SqlDialect& DialectFor(HistoryDsn::EngineKind engine);

}  // namespace velk
