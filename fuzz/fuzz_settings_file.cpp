// Arbitrary bytes as the settings file: every key reads as a value or its default, and writing a key
// back keeps the file readable with the value written.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "base/IniFile.h"

using namespace velk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = QString::fromUtf8(bytes);
  TIniFile ini(QString{});
  ini.SetText(text);
  const QString general = QStringLiteral("General");
  ini.ReadInteger(general, QStringLiteral("PSW"), 0);
  ini.ReadString(general, QStringLiteral("LastProject"), QString());
  ini.ReadInteger(QStringLiteral("DeviceScreenShot"), QStringLiteral("InkColor"), 0);
  ParseProfileInteger(text.left(64));

  ini.WriteInteger(general, QStringLiteral("PSW"), 761);
  ini.WriteString(general, QStringLiteral("LastProject"), QStringLiteral("/data/line 4.cdsm"));
  TIniFile again(QString{});
  again.SetText(ini.Text());
  if (again.ReadInteger(general, QStringLiteral("PSW"), 0) != 761) __builtin_trap();
  if (again.ReadString(general, QStringLiteral("LastProject"), QString()) != QStringLiteral("/data/line 4.cdsm"))
    __builtin_trap();
  return 0;
}
