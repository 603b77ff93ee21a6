#pragma once
// Choosing the device backend of the process: the USB bridge, or the simulated gauge of a scenario.
#include <QByteArray>
#include <QString>
#include <memory>

#include "sim/Simulator.h"

namespace velk::sim {

// Called once at program start: VELK_R7_SIMULATOR unset or empty -> the libftdi1 backend; "demo" or the path of a
// scenario file -> the simulated gauge. A scenario that cannot be read: returns false with *error set and installs a
// backend without devices, so every open reports "Device not found".
bool InstallBackendFromEnvironment(QString* error = nullptr);

// Installs a simulator from scenario JSON text and returns its gauge for inspection; nullptr (and *error) when the
// scenario cannot be used, in which case the backend is left as it was.
std::shared_ptr<SimulatedGauge> InstallSimulator(const QByteArray& scenarioJson, QString* error = nullptr);
// Restores the default (libftdi1) backend.
void UninstallSimulator();

}  // namespace velk::sim
