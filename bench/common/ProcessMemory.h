#pragma once
// The memory this benchmark's process takes, for the counters that set it beside a project's size.
#include <sys/resource.h>

#include <QByteArray>
#include <QFile>

namespace velk::bench {

// The most resident memory the process has held so far, in MB.
inline double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The resident memory the process holds now, in MB (0 when /proc cannot be read).
inline double CurrentRssMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

}  // namespace velk::bench
