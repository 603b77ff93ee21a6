/*
 * Finds a named section in an ELF file and reads a version block from it. ElfReader takes the
 * section table's offset, entry size and count, and the index of the name table, from the file
 * header, then compares each entry's name with the wanted one. Every read goes through Bytes,
 * which refuses reads past the file or above the size limit. A version block is a run of
 * NUL-terminated path and value pairs closed by an empty path.
 */
#include "base/VersionInfo.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <optional>

namespace velk {

namespace {

// Upper bounds that keep a damaged file from asking for absurd reads.
constexpr quint64 kMaxSections = 65535;
constexpr quint64 kMaxSectionBytes = 16u << 20;

class ElfReader {
 public:
  explicit ElfReader(QFile& file) : file_(file) {}

  // Returns the first section whose name matches; an unreadable name table or entry ends the
  // search with an empty result.
  QByteArray Section(const QByteArray& wanted) {
    if (!ReadHeader()) return {};
    const QByteArray names = SectionBytes(stringTableIndex_);
    if (names.isEmpty()) return {};
    for (quint64 i = 0; i < sectionCount_; ++i) {
      const auto header = SectionHeader(i);
      if (!header) return {};
      if (NameAt(names, header->nameOffset) == wanted) return Bytes(header->offset, header->size);
    }
    return {};
  }

 private:
  struct Header {
    quint32 nameOffset = 0;
    quint32 link = 0;
    quint64 offset = 0;
    quint64 size = 0;
  };

  QByteArray Bytes(quint64 offset, quint64 size) {
    // The check compares size with file size minus offset so that offset plus size cannot
    // overflow. For example, offset 100 and size 50 in a 120-byte file fail because 50 > 20.
    if (size > kMaxSectionBytes || offset > quint64(file_.size()) || size > quint64(file_.size()) - offset) return {};
    if (!file_.seek(qint64(offset))) return {};
    QByteArray data = file_.read(qint64(size));
    // A short read gives nothing rather than part of a section.
    return data.size() == qint64(size) ? data : QByteArray();
  }

  quint64 Word(const QByteArray& b, int at, int width) const {
    // A field past the end of the buffer reads as 0 instead of reading beyond it.
    if (at < 0 || at + width > b.size()) return 0;
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    switch (width) {
      case 2:
        return big_ ? qFromBigEndian<quint16>(p) : qFromLittleEndian<quint16>(p);
      case 4:
        return big_ ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
      default:
        return big_ ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
    }
  }

  bool ReadHeader() {
    const QByteArray h = Bytes(0, 64);
    if (h.size() < 52 || !h.startsWith("\x7F"
                                       "ELF"))
      return false;
    // By the ELF header, byte 4 is the class (2: 64-bit) and byte 5 the data encoding (2:
    // big-endian); any value other than 1 or 2 is rejected.
    wide_ = h[4] == 2;
    big_ = h[5] == 2;
    if ((h[4] != 1 && h[4] != 2) || (h[5] != 1 && h[5] != 2)) return false;
    const int addr = wide_ ? 8 : 4;
    // These offsets are the ELF header fields e_shoff, e_shentsize, e_shnum and e_shstrndx, for
    // 64-bit and 32-bit files.
    tableOffset_ = Word(h, wide_ ? 40 : 32, addr);
    entrySize_ = Word(h, wide_ ? 58 : 46, 2);
    sectionCount_ = Word(h, wide_ ? 60 : 48, 2);
    stringTableIndex_ = Word(h, wide_ ? 62 : 50, 2);
    // An entry must hold at least a full section header: 64 bytes in 64-bit files, 40 in 32-bit
    // ones.
    if (tableOffset_ == 0 || entrySize_ < (wide_ ? 64u : 40u)) return false;
    // Files with many sections keep the real counts in the first section header.
    if (sectionCount_ == 0 || stringTableIndex_ == 0xFFFF) {
      const auto first = SectionHeaderAt(0);
      if (!first) return false;
      if (sectionCount_ == 0) sectionCount_ = first->size;
      if (stringTableIndex_ == 0xFFFF) stringTableIndex_ = first->link;
    }
    return sectionCount_ <= kMaxSections && stringTableIndex_ < sectionCount_;
  }

  std::optional<Header> SectionHeaderAt(quint64 index) {
    const QByteArray b = Bytes(tableOffset_ + index * entrySize_, entrySize_);
    if (b.isEmpty()) return std::nullopt;
    Header s;
    s.nameOffset = quint32(Word(b, 0, 4));
    if (wide_) {
      s.offset = Word(b, 24, 8);
      s.size = Word(b, 32, 8);
      s.link = quint32(Word(b, 40, 4));
    } else {
      s.offset = Word(b, 16, 4);
      s.size = Word(b, 20, 4);
      s.link = quint32(Word(b, 24, 4));
    }
    return s;
  }

  std::optional<Header> SectionHeader(quint64 index) {
    // SectionHeaderAt is called without this bound only for entry 0, while the real count is not
    // yet known.
    return index < sectionCount_ ? SectionHeaderAt(index) : std::nullopt;
  }

  QByteArray SectionBytes(quint64 index) {
    const auto header = SectionHeader(index);
    return header ? Bytes(header->offset, header->size) : QByteArray();
  }

  static QByteArray NameAt(const QByteArray& names, quint32 offset) {
    if (offset >= quint32(names.size())) return {};
    const char* start = names.constData() + offset;
    // A name missing its NUL ends at the table's end instead of running past it.
    return QByteArray(start, qstrnlen(start, names.size() - offset));
  }

  QFile& file_;
  bool wide_ = false;
  bool big_ = false;
  quint64 tableOffset_ = 0;
  quint64 entrySize_ = 0;
  quint64 sectionCount_ = 0;
  quint64 stringTableIndex_ = 0;
};

QByteArray VersionPath(const QString& language, const QString& key) {
  // A path looks like \StringFileInfo\<language>\<key> and is compared as UTF-8 bytes.
  return (QStringLiteral("\\StringFileInfo\\") + language + QLatin1Char('\\') + key).toUtf8();
}

}  // namespace

QByteArray ReadElfSection(const QString& path, const QByteArray& sectionName) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return ElfReader(file).Section(sectionName);
}

QByteArray LoadVersionBlock(const QString& path) {
  return ReadElfSection(path, kVersionSectionName);
}

bool QueryVersionValue(const QByteArray& block, const QString& key, QString* value) {
  const QByteArray wanted = VersionPath(QString::fromLatin1(kVersionLanguage), key);
  qsizetype at = 0;
  while (at < block.size()) {
    const qsizetype pathEnd = block.indexOf('\0', at);
    if (pathEnd < 0 || pathEnd == at) return false;  // unterminated, or the closing empty path
    const qsizetype valueEnd = block.indexOf('\0', pathEnd + 1);
    // A last value without a closing NUL runs to the block's end.
    const qsizetype end = valueEnd < 0 ? block.size() : valueEnd;
    if (block.mid(at, pathEnd - at) == wanted) {
      if (value) *value = QString::fromUtf8(block.mid(pathEnd + 1, end - pathEnd - 1));
      return true;
    }
    at = end + 1;
  }
  return false;
}

QByteArray BuildVersionBlock(const QString& language, const QList<QPair<QString, QString>>& values) {
  QByteArray block;
  for (const auto& [key, value] : values) {
    block += VersionPath(language, key);
    block += '\0';
    block += value.toUtf8();
    block += '\0';
  }
  // The extra NUL is the empty path that closes the block; one pair gives path, NUL, value, NUL,
  // NUL.
  block += '\0';
  return block;
}

}  // namespace velk
