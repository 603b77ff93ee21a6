// Arbitrary bytes as a project file, and as a single dataset packet: reading must fail cleanly or
// give a usable store, never crash, hang or allocate beyond the bytes given.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "project/MainDataModule.h"

using namespace velk;

namespace {

// Walks what was loaded the way the grid and the export would.
void Use(TMainDataModule& store) {
  const TDataSet& ds = store.cdsVELK();
  const RegionalSeparators sep;
  for (int p = 0; p < ds.RecordCount() && p < 64; ++p)
    for (int f = 0; f < kVelkFieldCount; ++f) store.FieldText(p, f, sep);
  store.cdsVELK().SaveToPacket();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TMainDataModule store;
  try {
    store.ReadProjectImage(bytes);
    store.cdsVELK().AddIndex(TMainDataModule::MainIndex, QStringLiteral("DateTime;Number"));
    store.cdsVELK().SetIndexName(TMainDataModule::MainIndex);
    Use(store);
  } catch (const std::exception&) {
  }
  TDataSet dataset;
  QByteArray again;
  try {
    dataset.LoadFromPacket(bytes);
    for (int p = 0; p < dataset.RecordCount() && p < 64; ++p)
      for (int f = 0; f < static_cast<int>(dataset.FieldDefs().size()); ++f) dataset.ValueAt(p, f);
    again = dataset.SaveToPacket();
  } catch (const std::exception&) {
    return 0;
  }
  // What was written must read back with the same rows.
  TDataSet copy;
  try {
    copy.LoadFromPacket(again);
  } catch (const std::exception&) {
    __builtin_trap();
  }
  if (copy.RecordCount() != dataset.RecordCount()) __builtin_trap();
  return 0;
}
