// Arbitrary bytes as a saved prepared report: the reader accepts only complete, undamaged files, and
// what it accepts writes back to a report of the same pages. The bytes are tried as they are and with
// their checksum appended, so that the fuzzer reaches the reader behind the checksum.
#include <QByteArray>
#include <QtEndian>
#include <cstddef>
#include <cstdint>

#include "output/ReportFile.h"

using namespace velk;

namespace {

void Check(const QByteArray& bytes) {
  const std::optional<PreparedReport> report = ParsePreparedReport(bytes);
  if (!report) return;
  const std::optional<PreparedReport> again = ParsePreparedReport(SerializePreparedReport(*report));
  if (!again || again->PageCount() != report->PageCount()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  Check(bytes);
  char crc[2];
  qToBigEndian<quint16>(qChecksum(bytes), crc);
  Check(bytes + QByteArray(crc, 2));
  return 0;
}
