/*
 * Turns the stored UTC stamp of when a survey was added into the local date and minute the user
 * reads, returning unparseable text unchanged.
 */
#include "history/HistoryTimes.h"

#include <QDateTime>

#include "project/MainDataModule.h"

namespace velk {

QString LocalAddedText(const QString& utcStamp) {
  QDateTime at = QDateTime::fromString(utcStamp, Qt::ISODate);
  if (!at.isValid()) return utcStamp;
  if (at.timeSpec() == Qt::LocalTime) at.setTimeSpec(Qt::UTC);  // stamps without a zone were written in UTC
  const QDateTime local = at.toLocalTime();
  // The local date goes through DateText at midnight, so it prints as other dates do.
  return QStringLiteral("%1 в %2").arg(TMainDataModule::DateText(ToDateTime(local.date(), QTime(0, 0))),
                                       local.time().toString(QStringLiteral("HH:mm")));
}

}  // namespace velk
