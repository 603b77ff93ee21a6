#pragma once
// What a scenario gets unless it says otherwise: a gauge screen picture, an ultrasonic echo train and the two
// measured values that go with it.
#include <QByteArray>
#include <cstdint>
#include <vector>

#include "sim/Simulator.h"

namespace velk::sim {

// 1024 bytes, 128 x 64 pixels, one bit per pixel, most significant bit leftmost.
QByteArray DemoScreen();
// 5120 raw 16-bit words (15-bit two's complement in bits 0..14).
std::vector<uint16_t> DemoEcho();
Scenario DefaultContent();

}  // namespace velk::sim
