#pragma once
// Builds minimal ELF files for the version-block readers.
#include <QByteArray>
#include <QList>
#include <QPair>

namespace velk::testing {

struct Section {
  QByteArray name;
  QByteArray data;
};

// Builds a minimal ELF file: header, the section contents, the section-name table and the section
// header table (index 0 is the null section, the last one the name table).
class ElfBuilder {
 public:
  ElfBuilder(bool wide, bool bigEndian) : wide_(wide), big_(bigEndian) {}

  QByteArray Build(const QList<Section>& sections) const {
    const int headerSize = wide_ ? 64 : 52;
    const int entrySize = wide_ ? 64 : 40;
    QByteArray body;
    QByteArray names("\0", 1);
    QList<QPair<quint32, QPair<quint64, quint64>>> entries;  // name offset, data offset, size
    for (const Section& s : sections) {
      entries.append({quint32(names.size()), {quint64(headerSize + body.size()), quint64(s.data.size())}});
      names += s.name + '\0';
      body += s.data;
    }
    const quint32 namesNameOffset = quint32(names.size());
    names += QByteArray(".shstrtab") + '\0';
    entries.append({namesNameOffset, {quint64(headerSize + body.size()), quint64(names.size())}});
    body += names;
    const quint64 tableOffset = headerSize + body.size();

    QByteArray file(headerSize, '\0');
    file[0] = 0x7F;
    file[1] = 'E';
    file[2] = 'L';
    file[3] = 'F';
    file[4] = wide_ ? 2 : 1;
    file[5] = big_ ? 2 : 1;
    file[6] = 1;
    const quint16 count = quint16(entries.size() + 1);
    Put(file, wide_ ? 40 : 32, tableOffset, wide_ ? 8 : 4);
    Put(file, wide_ ? 58 : 46, entrySize, 2);
    Put(file, wide_ ? 60 : 48, count, 2);
    Put(file, wide_ ? 62 : 50, count - 1, 2);
    file += body;
    file += QByteArray(entrySize, '\0');  // the null section
    for (const auto& [nameOffset, place] : entries) {
      QByteArray entry(entrySize, '\0');
      Put(entry, 0, nameOffset, 4);
      Put(entry, wide_ ? 24 : 16, place.first, wide_ ? 8 : 4);
      Put(entry, wide_ ? 32 : 20, place.second, wide_ ? 8 : 4);
      file += entry;
    }
    return file;
  }

 private:
  void Put(QByteArray& b, int at, quint64 value, int width) const {
    for (int i = 0; i < width; ++i) {
      const int shift = big_ ? (width - 1 - i) * 8 : i * 8;
      b[at + i] = char((value >> shift) & 0xFF);
    }
  }
  bool wide_;
  bool big_;
};

}  // namespace velk::testing
