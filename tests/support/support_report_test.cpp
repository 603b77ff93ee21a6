// The support report: versions, system, settings and log paths, the attached devices as velk-r7-cli devices prints
// them, and the log's last lines.
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "base/LogFile.h"
#include "sim/Backend.h"
#include "support/SupportReport.h"

namespace velk::testing {
namespace {

// Besides the gauge, the simulator shows a second device with another product name; the settings
// and log files are only named here, and exist only when a test writes them.
class SupportReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    QString error;
    ASSERT_NE(sim::InstallSimulator(R"({"timing":"instant","other_devices":["FT232R USB UART"]})", &error), nullptr)
        << error.toStdString();
    input_.program = QStringLiteral("velk-r7");
    input_.settingsPath = dir_.filePath(QStringLiteral("velk-r7.ini"));
    input_.logPath = dir_.filePath(QStringLiteral("velk-r7.log"));
  }
  void TearDown() override { sim::UninstallSimulator(); }

  void WriteLog(int lines) {
    QFile file(input_.logPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes lines numbered from 1 up to `lines`.
    for (int i = 1; i <= lines; ++i) file.write(QStringLiteral("log line %1\n").arg(i).toUtf8());
  }

  QTemporaryDir dir_;
  SupportReportInput input_;
};

TEST_F(SupportReportTest, NamesVersionsSystemAndFiles) {
  const QString report = SupportReportText(input_);
  // Only the major version is checked, through the "1." after the program name.
  EXPECT_TRUE(report.contains(QStringLiteral("Программа: velk-r7 1."))) << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("Qt: %1").arg(QString::fromLatin1(qVersion()))));
  EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\nlibftdi1: 1\\.\\d"))));
  EXPECT_TRUE(report.contains(QRegularExpression(QStringLiteral("\nlibusb: 1\\.\\d+\\.\\d+"))));
  EXPECT_TRUE(report.contains(QStringLiteral("Система: %1").arg(SystemText())));
  // The settings file was never written, so the report marks it absent.
  EXPECT_TRUE(report.contains(QStringLiteral("Файл настроек: %1 (нет)").arg(input_.settingsPath)));
  // No log file gives a count of 0 and the empty marker.
  EXPECT_TRUE(report.contains(QStringLiteral("Конец журнала (строк: 0):\nпусто\n")));
}

TEST_F(SupportReportTest, ListsTheDevicesAsTheDevicesCommandDoes) {
  const QString report = SupportReportText(input_);
  // One tab-separated line per device, product first; here the other device is at sim-1 and the
  // gauge at sim-2.
  EXPECT_TRUE(report.contains(QStringLiteral("FT232R USB UART\t0403:6001\tsim-1\tSIM100001\tok\n")))
      << report.toStdString();
  EXPECT_TRUE(report.contains(QStringLiteral("VELK-R7\t0403:6001\tsim-2\tSIM100002\tok\n")));
  EXPECT_EQ(AttachedDeviceLines().size(), 2);
}

TEST_F(SupportReportTest, EndsWithTheLast200LinesOfTheLog) {
  WriteLog(300);
  const QString report = SupportReportText(input_);
  // Of 300 lines, the last 200 run from 101 to 300.
  EXPECT_TRUE(report.contains(QStringLiteral("Конец журнала (строк: 200):\nlog line 101\n")));
  EXPECT_TRUE(report.endsWith(QStringLiteral("log line 300\n")));
  EXPECT_FALSE(report.contains(QStringLiteral("log line 100\n")));
}

}  // namespace
}  // namespace velk::testing
