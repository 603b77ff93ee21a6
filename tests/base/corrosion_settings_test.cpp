// The corrosion settings: read with their defaults, numbers with a dot whatever the locale.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include "base/CorrosionSettings.h"

using namespace velk;

namespace {

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

}  // namespace

TEST(CorrosionSettings, MissingOrBadValuesGiveTheDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velk-r7.ini"));
  EXPECT_EQ(ReadCorrosionSettings(path), CorrosionPreferences{});
  WriteAll(path, "[Corrosion]\r\nMaxIntervalYears=7.5\r\nRedYears=0\r\nYellowYears=много\r\n");
  const CorrosionPreferences read = ReadCorrosionSettings(path);
  EXPECT_DOUBLE_EQ(read.maxIntervalYears, 7.5);
  EXPECT_DOUBLE_EQ(read.redYears, 2);
  EXPECT_DOUBLE_EQ(read.yellowYears, 5);
  WriteAll(path, "[Corrosion]\r\nMaxIntervalYears=4,5\r\n");
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  EXPECT_DOUBLE_EQ(ReadCorrosionSettings(path).maxIntervalYears, 4.5);
  WriteAll(path, "[Corrosion]\r\nMaxIntervalYears=12.25\r\n");
  EXPECT_DOUBLE_EQ(ReadCorrosionSettings(path).maxIntervalYears, 12.25);
  QLocale::setDefault(saved);
}
