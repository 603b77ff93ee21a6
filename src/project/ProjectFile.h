#pragma once
// The project file ("*.cdsm"): the description packet and the measurement packet, each behind its byte count (a
// signed 32-bit little-endian number), nothing else. A packet is a dataset's binary save form with its field
// definitions. The description packet carries the project's details (limits, report details, point labels) in
// further fields, only while they hold something, so a project without them keeps the bytes other programs read.
// The store reads and writes its file through these functions (TMainDataModule::ReadProjectFile and
// WriteProjectFile).
#include <QByteArray>
#include <optional>
#include <vector>

#include "base/AtomicFile.h"
#include "project/DataSet.h"
#include "project/ProjectDetails.h"

class QIODevice;

namespace velk {

class TMainDataModule;

// Content to open instead of a project's file: the bytes of a whole project file (a kept copy of unsaved
// work) and the version of the file it was based on (none: the file as it is now).
struct ProjectContent {
  QByteArray image;
  std::optional<FileStamp> base;
};

// The fields of cdsVELK and cdsDesc, in their order.
std::vector<TFieldDef> VelkFieldDefs();
std::vector<TFieldDef> DescFieldDefs();
// The further fields the description packet carries when the project has limits, and when some row has a label.
std::vector<TFieldDef> LimitFieldDefs();
TFieldDef PointLabelFieldDef();

// The description packet of the dataset (or of its snapshot) with the project's details. `rows` are the rows it
// shows: none while closed, when a closed dataset writes the row it keeps, without further fields.
QByteArray DescPacket(const TDataSet& desc, int rows, const ProjectDetailValues& details);
QByteArray DescPacket(const DataSetSnapshot& desc, int rows, const ProjectDetailValues& details);
// The bytes of a whole project file.
QByteArray FileImageOf(const QByteArray& descPacket, const QByteArray& velkPacket);
// Writes one packet behind its count.
void WriteCountedPacket(AtomicFile& file, const QByteArray& packet);

// Reads both packets of a project file from `device` into the store's datasets and details. Throws
// std::runtime_error for a file that ends early, a count of 0 or less, a packet that is no valid save form, lacks a
// field or holds one with another kind, and details that do not pass their checks; the datasets may be half
// loaded then.
void LoadProjectPackets(QIODevice& device, TMainDataModule& store);
// The same from the bytes of a whole project file.
void ReadProjectImage(TMainDataModule& store, const QByteArray& image);

// True when the open project's file was replaced or rewritten by someone else since the store read or last wrote
// it (a file removed meanwhile is not: writing it back loses nothing).
bool FileReplacedOnDisk(const TMainDataModule& store);

}  // namespace velk
