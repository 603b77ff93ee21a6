#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include "base/ElfBuilder.h"
#include "base/VersionInfo.h"

namespace velk {
namespace {

using testing::ElfBuilder;
using testing::Section;

// Returns an empty path if the file cannot be created; otherwise returns the path of the written
// file.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(bytes);
  return path;
}

// The same three values feed both the query tests and the ELF tests, so the ELF test also shows
// that a real block comes back byte for byte.
const QList<QPair<QString, QString>> kValues = {
    {QStringLiteral("ProductName"), QStringLiteral("VELK-R7")},
    {QStringLiteral("Comments"), QStringLiteral("Толщиномер ультразвуковой")},
    {QStringLiteral("FileVersion"), QStringLiteral("1.0.1.1")},
};

TEST(VersionInfoTest, QueryFindsValuesOnlyUnderTheRussianCodePage) {
  const QByteArray russian = BuildVersionBlock(QStringLiteral("041904E3"), kValues);
  QString value;
  ASSERT_TRUE(QueryVersionValue(russian, QStringLiteral("Comments"), &value));
  EXPECT_EQ(value, QStringLiteral("Толщиномер ультразвуковой"));
  EXPECT_FALSE(QueryVersionValue(russian, QStringLiteral("Year"), &value));
  // "Product" is a prefix of "ProductName" and still finds nothing, so a key has to match in full.
  EXPECT_FALSE(QueryVersionValue(russian, QStringLiteral("Product"), &value));  // no prefix matches

  // The same values under 040904B0 give nothing, so a lookup depends on the code-page part of the
  // path as well as on the key.
  const QByteArray english = BuildVersionBlock(QStringLiteral("040904B0"), kValues);
  for (const auto& [key, unused] : kValues) EXPECT_FALSE(QueryVersionValue(english, key, &value)) << key.toStdString();
}

TEST(VersionInfoTest, DamagedBlocksNeverReadPastTheirEnd) {
  QString value;
  // A length of 34 ends the data right after "2012" with no terminating zero: 29 characters of
  // path, the "\000" separator, then four digits. The value must be read up to the end of the data
  // and no further.
  const QByteArray unterminated = QByteArray("\\StringFileInfo\\041904E3\\Year\0002012", 34);
  ASSERT_TRUE(QueryVersionValue(unterminated, QStringLiteral("Year"), &value));
  EXPECT_EQ(value, QStringLiteral("2012"));
  // A key with no separator and no value after it gives false, and so does an empty block.
  EXPECT_FALSE(QueryVersionValue(QByteArray("\\StringFileInfo\\041904E3\\Year"), QStringLiteral("Year"), &value));
  EXPECT_FALSE(QueryVersionValue(QByteArray(), QStringLiteral("Year"), &value));
}

struct ElfKind {
  bool wide;
  bool bigEndian;
};

// Gives the readable name used both in failure output and as the generated test name; for example,
// {true, true} gives "Elf64BigEndian".
std::string Describe(const ElfKind& kind) {
  return std::string(kind.wide ? "Elf64" : "Elf32") + (kind.bigEndian ? "BigEndian" : "LittleEndian");
}

void PrintTo(const ElfKind& kind, std::ostream* os) {
  *os << Describe(kind);
}

class ElfSectionTest : public ::testing::TestWithParam<ElfKind> {};

TEST_P(ElfSectionTest, ReadsTheVersionSectionBackFromTheFile) {
  QTemporaryDir dir;
  const QByteArray block = BuildVersionBlock(QStringLiteral("041904E3"), kValues);
  const ElfBuilder elf(GetParam().wide, GetParam().bigEndian);
  // The version section sits between .text and .data, so the reader must find it by name rather
  // than by position. .data is read back too, to show that any named section can be read.
  const QString path = WriteFile(
      dir, QStringLiteral("prog"),
      elf.Build({{".text", QByteArray(37, '\x90')}, {kVersionSectionName, block}, {".data", QByteArray("other")}}));
  EXPECT_EQ(LoadVersionBlock(path), block);
  EXPECT_EQ(ReadElfSection(path, ".data"), QByteArray("other"));
  // A name missing from the section table gives empty bytes.
  EXPECT_TRUE(ReadElfSection(path, ".velk").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, ElfSectionTest,
                         ::testing::Values(ElfKind{true, false}, ElfKind{false, false}, ElfKind{true, true},
                                           ElfKind{false, true}),
                         [](const auto& info) { return Describe(info.param); });

TEST(VersionInfoTest, FilesWithoutABlockGiveNothing) {
  QTemporaryDir dir;
  const ElfBuilder elf(true, false);
  // good holds the section, so the truncated and header-only variants fail only because bytes are
  // missing. An ELF64 file header is 64 bytes long, so header-only keeps exactly that header.
  const QByteArray good = elf.Build({{kVersionSectionName, QByteArray("x")}});
  const QList<QPair<QString, QByteArray>> files = {
      {QStringLiteral("no-section"), elf.Build({{".text", QByteArray("code")}})},
      {QStringLiteral("not-elf"), QByteArray("#!/bin/sh\necho hello\n")},
      {QStringLiteral("empty"), QByteArray()},
      {QStringLiteral("truncated"), good.left(good.size() - 10)},
      {QStringLiteral("header-only"), good.left(64)},
  };
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(LoadVersionBlock(WriteFile(dir, name, bytes)).isEmpty()) << name.toStdString();
  }
  // A path that does not exist also gives empty bytes.
  EXPECT_TRUE(LoadVersionBlock(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

TEST(VersionInfoTest, SectionPointingPastTheEndOfTheFileGivesNothing) {
  QTemporaryDir dir;
  QByteArray bytes = ElfBuilder(true, false).Build({{kVersionSectionName, QByteArray("abc")}});
  // The section table is last; entry 1 is the version section. Make its size absurd.
  const int tableOffset = int(qFromLittleEndian<quint64>(bytes.constData() + 40));
  // Each ELF64 section header is 64 bytes long, so entry 1 starts 64 bytes into the table, and its
  // size field sits 32 bytes into that entry.
  const int sizeAt = tableOffset + 64 + 32;
  // A size near the top of the 64-bit range lies far past the file's end; the reader must give
  // nothing rather than read or allocate that much.
  const quint64 huge = 0xFFFFFFFFFFFF0000ull;
  qToLittleEndian<quint64>(huge, bytes.data() + sizeAt);
  EXPECT_TRUE(LoadVersionBlock(WriteFile(dir, QStringLiteral("bad"), bytes)).isEmpty());
}

}  // namespace
}  // namespace velk
