// velk-r7-cli devices, and the hint about access rights, on the simulated gauge and on the emulated USB bus under
// the real libftdi1 (the emulation is preloaded in place of libusb).
#include "cli/cli_device_support.h"

namespace velk::testing {
namespace {

const QString kHeader = QStringLiteral("Описание\tVID:PID\tШина и порты USB\tСерийный номер\tДоступ\n");

class CliDevicesTest : public CliDeviceFixture {
 protected:
  // velk-r7-cli without the simulator, on an emulated bus described as VELK_USB_EMULATION describes it.
  CliResult RunOnBus(const QString& bus, const QStringList& args) const {
    QProcessEnvironment env = Environment();
    env.remove(QStringLiteral("VELK_R7_SIMULATOR"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VELK_USB_EMULATION_PATH));
    // A sanitizer runtime need not come first when the emulation is preloaded ahead of it.
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("verify_asan_link_order=0:detect_leaks=0"));
    env.insert(QStringLiteral("VELK_USB_EMULATION"), bus);
    return RunCli(args, env, Path(QString()));
  }
};

TEST_F(CliDevicesTest, TheSimulatedDevicesAreListedLikeUsbOnes) {
  UseScenario(R"({"timing":"instant","other_devices":["FT232R USB UART"]})");
  const CliResult result = Run({QStringLiteral("devices")});
  EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
  EXPECT_EQ(result.out, kHeader +
                            "FT232R USB UART\t0403:6001\tsim-1\tSIM100001\tok\n"
                            "VELK-R7\t0403:6001\tsim-2\tSIM100002\tok\n");
}

TEST_F(CliDevicesTest, EveryBridgeOnTheBusIsListedWithItsAccess) {
  struct Case {
    QString bus;
    QString out;
  };
  const Case cases[] = {
      {QString(), QString()},  // nothing attached: the header alone, still success
      {QStringLiteral("gauge"), QStringLiteral("VELK-R7\t0403:6001\t1-1\tVK000001\tok\n")},
      {QStringLiteral("other:FT232R USB UART;denied;busy"),
       QStringLiteral("FT232R USB UART\t0403:6015\t1-1\tVK000001\tok\n"
                      "\t0403:6001\t1-2\t\tno access\n"
                      "VELK-R7\t0403:6001\t1-3\tVK000003\tbusy\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bus.toStdString());
    const CliResult result = RunOnBus(c.bus, {QStringLiteral("devices")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, kHeader + c.out);
  }
}

TEST_F(CliDevicesTest, ALinkWithoutAccessRightsNamesTheUdevRule) {
  const QString project = Path(QStringLiteral("p.cdsm"));
  ASSERT_EQ(RunOnBus(QString(), {QStringLiteral("new"), project}).exitCode, 0);
  const CliResult denied = RunOnBus(QStringLiteral("denied"), {QStringLiteral("download"), project});
  EXPECT_EQ(denied.exitCode, 1);
  EXPECT_TRUE(denied.err.contains(QStringLiteral("Ошибка связи:\nCommPort error: Device not opened\n")))
      << denied.err.toStdString();
  EXPECT_TRUE(denied.err.contains(QStringLiteral("70-velk-r7.rules"))) << denied.err.toStdString();

  // A gauge that is merely missing gets no such line.
  const CliResult missing = RunOnBus(QStringLiteral("other:Other"), {QStringLiteral("download"), project});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_TRUE(missing.err.contains(QStringLiteral("Device not found")));
  EXPECT_FALSE(missing.err.contains(QStringLiteral("udev")));

  // Through the real libftdi1 onto the emulated gauge, the download works.
  const CliResult ok = RunOnBus(QStringLiteral("gauge"), {QStringLiteral("download"), project});
  EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
  EXPECT_TRUE(ok.out.contains(QStringLiteral("В памяти прибора: 250"))) << ok.out.toStdString();
}

}  // namespace
}  // namespace velk::testing
