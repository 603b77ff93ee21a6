#pragma once
// Saved prepared reports (".vrp"): the rows' texts and the moment of preparation, not drawn pages,
// so a file reopened later draws exactly the report that was saved.
//
// Layout (integers big-endian):
//   8 bytes   magic "VELKRPT" followed by byte 0x1A
//   uint16    format version: 1, or 2 for a summary report
//   uint16    number of columns, 6
//   int64     moment of preparation, milliseconds since 1970-01-01 UTC
//   text      [DATE] as printed
//   text      [TIME] as printed
//   uint32    number of rows
//   text      the cells, row by row, left to right
//   (version 2 only) the summary's parts:
//     items     the first part's items, then the comments' items: uint32 count, then per item uint8
//               kind, uint32 number of cells, the cells as texts
//     float64   chart's first and last position (IEEE 754, big-endian)
//     points    the chart's line, then its readings below the minimum: uint32 count, then x, y as float64
//     limits    nominal, then minimum: uint8 1 when present else 0, then float64
//     rows      uint32 count, then each row below its minimum as int32, ascending
//   uint16    CRC-16 (qChecksum, ISO 3309) of every byte before it
// A text is a uint32 byte count followed by that many bytes of UTF-8.
#include <QString>
#include <optional>

#include "output/PreparedReport.h"

namespace velk {

inline constexpr const char* kPreparedReportSuffix = "vrp";

QByteArray SerializePreparedReport(const PreparedReport& report);
// Nothing when `bytes` is not a complete, undamaged prepared report of this format.
std::optional<PreparedReport> ParsePreparedReport(const QByteArray& bytes);

// Throw std::runtime_error (UTF-8 message) on a file that cannot be written, read, or is damaged.
void SavePreparedReport(const PreparedReport& report, const QString& path);
PreparedReport LoadPreparedReport(const QString& path);

}  // namespace velk
