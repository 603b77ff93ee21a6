#pragma once
// A project file's bytes for tests that look below the store: read and written whole, a packet with its
// count in front, and the description packet taken back out of the file.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QtEndian>

namespace velk::testing {

inline QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QByteArray Counted(const QByteArray& packet) {
  char raw[4];
  qToLittleEndian<qint32>(static_cast<qint32>(packet.size()), raw);
  return QByteArray(raw, 4) + packet;
}

// The description packet written by the file, read back from its bytes.
inline QByteArray DescPacketOf(const QByteArray& file) {
  const qint32 d = qFromLittleEndian<qint32>(file.constData());
  return file.mid(4, d);
}

}  // namespace velk::testing
