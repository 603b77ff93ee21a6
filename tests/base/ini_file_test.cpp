/*
 * Tests the INI reader and writer TIniFile and the application settings built on it.
 * ParseProfileInteger reads decimal, 0x and $ hexadecimal numbers that fit 32 bits. TIniFile edits
 * text in place, so sections, keys, comments and bytes it does not write survive. ReadAppSettings
 * and WriteAppSettings round-trip through a file, fall back to defaults on missing or bad values,
 * and throw on an unwritable path. Tests work either in memory through SetText and Text, or on a
 * temporary file that UpdateFile writes back.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "base/AppSettings.h"
#include "base/IniFile.h"

namespace velk {
namespace {

// An expected value of nullopt means the parser must reject the text.
struct IntegerCase {
  const char* text;
  std::optional<int32_t> expected;
};

// The text is quoted so that surrounding spaces, as in " 761 ", show in failure output.
void PrintTo(const IntegerCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

// The text spelled as a test name: "Text_Space761Space", "Text_Dollar_FF", "Text_Empty".
std::string IntegerCaseName(const ::testing::TestParamInfo<IntegerCase>& info) {
  // Test names may hold only letters, digits and underscores, so each punctuation character used
  // by a case is spelled out as a word; any other character is copied as it is.
  std::string name = "Text_";
  for (const char* c = info.param.text; *c; ++c) {
    switch (*c) {
      case ' ':
        name += "Space";
        break;
      case '$':
        name += "Dollar_";
        break;
      case '-':
        name += "Minus";
        break;
      case '.':
        name += "Point";
        break;
      default:
        name += *c;
    }
  }
  // Empty text would leave the bare "Text_", so "Empty" is appended to give that case a readable
  // name.
  return *info.param.text ? name : name + "Empty";
}

class ProfileIntegerTest : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(ProfileIntegerTest, ReadsDecimalAndHexadecimalWithinThirtyTwoBits) {
  EXPECT_EQ(ParseProfileInteger(QString::fromUtf8(GetParam().text)), GetParam().expected) << GetParam().text;
}

// Hexadecimal is taken as 32 raw bits, so "$FFFFFFFF" gives -1, while decimal "2147483648" is out
// of int32 range and rejected. Outer spaces are trimmed, but inner ones, trailing letters, a bare
// prefix, a double minus or a fraction reject the text.
INSTANTIATE_TEST_SUITE_P(Values, ProfileIntegerTest,
                         ::testing::Values(IntegerCase{"857", 857}, IntegerCase{" 761 ", 761}, IntegerCase{"-5", -5},
                                           IntegerCase{"0xFF", 255}, IntegerCase{"0XfF", 255}, IntegerCase{"$FF", 255},
                                           IntegerCase{"$FFFFFFFF", -1}, IntegerCase{"2147483647", 2147483647},
                                           IntegerCase{"-2147483648", INT32_MIN},
                                           IntegerCase{"2147483648", std::nullopt},
                                           IntegerCase{"0x100000000", std::nullopt}, IntegerCase{"", std::nullopt},
                                           IntegerCase{"abc", std::nullopt}, IntegerCase{"12abc", std::nullopt},
                                           IntegerCase{"1 2", std::nullopt}, IntegerCase{"0x", std::nullopt},
                                           IntegerCase{"$", std::nullopt}, IntegerCase{"--1", std::nullopt},
                                           IntegerCase{"1.5", std::nullopt}),
                         IntegerCaseName);

TEST(IniFileTest, WritingKeepsForeignSectionsKeysAndTheirOrder) {
  TIniFile ini(QString{});
  // The text has "[general]" in lower case and a key "PSW", so the writes below must match section
  // and key names whatever their case.
  ini.SetText(
      QStringLiteral("; my notes\r\n[Window]\r\nLeft=10\r\n\r\n[general]\r\nExtra=keep me\r\nPSW=1\r\n"
                     "\r\n[Tail]\r\nX=1\r\n"));
  // Replaces "PSW=1" in place, with the key now spelled "psw" as written here. ProjectPath is new
  // and goes at the end of that section, before its blank line. DeviceScreenShot is a missing
  // section, so it is appended at the end of the file after a blank line.
  ini.WriteInteger(QStringLiteral("General"), QStringLiteral("psw"), 857);
  ini.WriteString(QStringLiteral("General"), QStringLiteral("ProjectPath"), QStringLiteral("/data/"));
  ini.WriteInteger(QStringLiteral("DeviceScreenShot"), QStringLiteral("InkColor"), 255);
  EXPECT_EQ(ini.Text(), QStringLiteral("; my notes\r\n[Window]\r\nLeft=10\r\n\r\n[general]\r\nExtra=keep me\r\n"
                                       "psw=857\r\nProjectPath=/data/\r\n\r\n[Tail]\r\nX=1\r\n\r\n"
                                       "[DeviceScreenShot]\r\nInkColor=255\r\n"));
}

TEST(IniFileTest, ValuesAreTakenAsTheyStandWithoutQuotingAndLineBreaksNeverSplitALine) {
  TIniFile ini(QString{});
  // '=', ';', quotes and spaces inside a value are stored as they are and read back whole.
  ini.WriteString(QStringLiteral("General"), QStringLiteral("LastProject"), QStringLiteral("/tmp/a b=c;\"d\".cdsm"));
  // A value with line breaks must not inject a section or key. On reading back, ProjectPath comes
  // out empty rather than "default", so the key exists without the multi-line value, and PSW does
  // not read as 857.
  ini.WriteString(QStringLiteral("General"), QStringLiteral("ProjectPath"),
                  QStringLiteral("/tmp/x\n[General]\nPSW=857"));
  TIniFile reread(QString{});
  reread.SetText(ini.Text());
  EXPECT_EQ(reread.ReadString(QStringLiteral("General"), QStringLiteral("LastProject"), {}),
            QStringLiteral("/tmp/a b=c;\"d\".cdsm"));
  EXPECT_EQ(reread.ReadString(QStringLiteral("General"), QStringLiteral("ProjectPath"), QStringLiteral("default")),
            QString());
  EXPECT_EQ(reread.ReadInteger(QStringLiteral("General"), QStringLiteral("PSW"), 0), 0);
}

// Lines and keys of others keep their bytes exactly, whatever their encoding; only the lines of the
// keys written change, and those are UTF-8.
TEST(IniFileTest, WritingKeepsTheBytesOfLinesItDoesNotOwn) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velk-r7.ini"));
  // "Проект" in Windows-1251, a key of another program in Latin-1, a stray byte in a comment.
  const QByteArray cp1251Value = "\xCF\xF0\xEE\xE5\xEA\xF2";
  const QByteArray foreign =
      "; \xFF\xFE notes\r\n[Other]\r\nNa\xEFve=caf\xE9\r\n[General]\r\nNote=" + cp1251Value + "\r\nPSW=1\r\n";
  {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(foreign);
  }
  // Loads the existing file; UpdateFile then writes the edited text back to the same path.
  TIniFile ini(path);
  ini.WriteInteger(QStringLiteral("General"), QStringLiteral("PSW"), 761);
  ini.WriteString(QStringLiteral("General"), QStringLiteral("LastProject"), QStringLiteral("/data/Проект.cdsm"));
  ini.UpdateFile();

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Foreign lines come back byte for byte and PSW is replaced in place. LastProject is added at
  // the end of [General] in UTF-8, ending in "\r\n" like the file's own lines; the test below,
  // whose file uses "\n", gets "\n".
  EXPECT_EQ(file.readAll(), "; \xFF\xFE notes\r\n[Other]\r\nNa\xEFve=caf\xE9\r\n[General]\r\nNote=" + cp1251Value +
                                "\r\nPSW=761\r\nLastProject=" + QStringLiteral("/data/Проект.cdsm").toUtf8() + "\r\n");
  const TIniFile reread(path);
  EXPECT_EQ(reread.ReadInteger(QStringLiteral("General"), QStringLiteral("PSW"), 0), 761);
  EXPECT_EQ(reread.ReadString(QStringLiteral("General"), QStringLiteral("LastProject"), {}),
            QStringLiteral("/data/Проект.cdsm"));
}

TEST(AppSettingsTest, MissingFileGivesTheDefaults) {
  QTemporaryDir dir;
  // With no file, every value is zero or empty except BackgroundColor, which is 0xFFFFFF.
  const AppSettings s = ReadAppSettings(dir.filePath(QStringLiteral("none.ini")));
  EXPECT_EQ(s.PSW, 0);
  EXPECT_EQ(s.lastProject, QString());
  EXPECT_EQ(s.ProjectPath, QString());
  EXPECT_EQ(s.InkColor, 0);
  EXPECT_EQ(s.BackgroundColor, 16777215);
}

TEST(AppSettingsTest, ReadsEachKeyAndBadValuesFallBackToDefaults) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velk-r7.ini"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // "secret" and "white" are not numbers, so PSW and BackgroundColor keep their defaults, while
  // "0xFF" reads as 255 by the hexadecimal rule.
  file.write(QStringLiteral("[General]\nPSW=secret\nLastProject=/home/u/Линия 4.cdsm\nProjectPath=/home/u/\n"
                            "[DeviceScreenShot]\nInkColor=0xFF\nBackgroundColor=white\n")
                 .toUtf8());
  file.close();
  const AppSettings s = ReadAppSettings(path);
  EXPECT_EQ(s.PSW, 0);
  EXPECT_EQ(s.lastProject, QStringLiteral("/home/u/Линия 4.cdsm"));
  EXPECT_EQ(s.ProjectPath, QStringLiteral("/home/u/"));
  EXPECT_EQ(s.InkColor, 255);
  EXPECT_EQ(s.BackgroundColor, 16777215);
}

TEST(AppSettingsTest, WriteThenReadGivesTheSameValuesAndKeepsOtherKeys) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("velk-r7.ini"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[Other]\nKey=1\n");
  file.close();
  AppSettings s;
  s.PSW = 761;
  s.lastProject = QStringLiteral("/data/Проект.cdsm");
  s.ProjectPath = QStringLiteral("/data/");
  // 0x0000FF comes back in the file as decimal "InkColor=255", and a negative BackgroundColor of
  // -1 survives the round trip.
  s.InkColor = 0x0000FF;
  s.BackgroundColor = -1;
  WriteAppSettings(path, s);
  const AppSettings r = ReadAppSettings(path);
  EXPECT_EQ(r.PSW, 761);
  EXPECT_EQ(r.lastProject, s.lastProject);
  EXPECT_EQ(r.ProjectPath, s.ProjectPath);
  EXPECT_EQ(r.InkColor, 255);
  EXPECT_EQ(r.BackgroundColor, -1);
  // Reuses the closed QFile to read the result: the [Other] section written before the settings is
  // still first.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Other]\nKey=1\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("PSW=761\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("InkColor=255\n"))) << text.toStdString();
}

TEST(AppSettingsTest, AnUnwritableLocationThrowsAndNamesTheFile) {
  QTemporaryDir dir;
  // The parent folder does not exist, so writing must fail with std::runtime_error whose message
  // holds the path; returning normally reaches FAIL.
  const QString path = dir.filePath(QStringLiteral("missing-folder/velk-r7.ini"));
  try {
    WriteAppSettings(path, AppSettings{});
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(path)) << e.what();
  }
}

}  // namespace
}  // namespace velk
