// Arbitrary bytes as a simulator scenario: parsing fails with a message or gives a gauge that answers.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "sim/Simulator.h"

using namespace velk::sim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  QString error;
  const std::optional<Scenario> scenario = ParseScenario(bytes, &error);
  if (!scenario && error.isEmpty()) __builtin_trap();
  return 0;
}
