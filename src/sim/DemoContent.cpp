/*
 * Draws a fixed gauge screen into a 128 x 64 one-bit bitmap, synthesises a 5120-sample echo
 * signal, and bundles both with two fixed values into the scenario that every parsed scenario
 * starts from. Screen stores rows of 16 bytes. Box, Print and the straight lines in DemoScreen all
 * draw through Set, which drops pixels outside the bitmap without error.
 */
#include "sim/DemoContent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace velk::sim {

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 64;

class Screen {
 public:
  // 128 * 64 / 8 = 1024 bytes, with every pixel starting off.
  Screen() : bytes_(kWidth * kHeight / 8, '\0') {}
  void Set(int x, int y) {
    if (x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
    // Row y starts at byte y * 16, and pixel x sits in byte x / 8 under mask 0x80 >> (x % 8). For
    // example, (10, 3) sets bit 0x20 of byte 49.
    bytes_[y * (kWidth / 8) + x / 8] = static_cast<char>(bytes_[y * (kWidth / 8) + x / 8] | (0x80 >> (x % 8)));
  }
  void Box(int x0, int y0, int x1, int y1) {
    for (int x = x0; x <= x1; ++x) Set(x, y0), Set(x, y1);
    for (int y = y0; y <= y1; ++y) Set(x0, y), Set(x1, y);
  }
  // A 5 pixel high font (mostly 3 wide), enlarged by `scale`.
  void Print(int x, int y, const char* text, int scale) {
    for (; *text; ++text) {
      const char* const* glyph = Glyph(*text);
      // The glyph width comes from its first row, so all five rows of an entry must have the same
      // length.
      const int width = static_cast<int>(std::strlen(glyph[0]));
      for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < width; ++col) {
          if (glyph[row][col] != '#') continue;
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) Set(x + col * scale + dx, y + row * scale + dy);
        }
      }
      // The cursor advances by the glyph width plus one blank column, all scaled. A 3-wide glyph
      // at scale 3 moves 12 pixels, so "12.34" drawn at x = 24 ends before x = 84.
      x += (width + 1) * scale;
    }
  }
  QByteArray Bytes() const { return bytes_; }

 private:
  // Linear search by character. A character missing from the table, such as the space in "V 5920
  // m/s", draws nothing but still advances as a 3-wide glyph.
  static const char* const* Glyph(char c) {
    struct Entry {
      char c;
      const char* rows[5];
    };
    static const Entry kFont[] = {
        {'0', {"###", "#.#", "#.#", "#.#", "###"}},      {'1', {".#.", "##.", ".#.", ".#.", "###"}},
        {'2', {"###", "..#", "###", "#..", "###"}},      {'3', {"###", "..#", ".##", "..#", "###"}},
        {'4', {"#.#", "#.#", "###", "..#", "..#"}},      {'5', {"###", "#..", "###", "..#", "###"}},
        {'6', {"###", "#..", "###", "#.#", "###"}},      {'7', {"###", "..#", ".#.", ".#.", ".#."}},
        {'8', {"###", "#.#", "###", "#.#", "###"}},      {'9', {"###", "#.#", "###", "..#", "###"}},
        {'.', {"...", "...", "...", "...", ".#."}},      {'/', {"..#", "..#", ".#.", "#..", "#.."}},
        {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},      {'V', {"#.#", "#.#", "#.#", "#.#", ".#."}},
        {'S', {"###", "#..", "###", "..#", "###"}},      {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
        {'E', {"###", "#..", "##.", "#..", "###"}},      {'L', {"#..", "#..", "#..", "#..", "###"}},
        {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}}, {'m', {".....", "##.#.", "#.#.#", "#.#.#", "#.#.#"}},
        {'s', {"...", ".##", ".#.", "..#", "##."}},      {'P', {"###", "#.#", "###", "#..", "#.."}},
        {':', {"...", ".#.", "...", ".#.", "..."}},      {'-', {"...", "...", "###", "...", "..."}},
    };
    static const char* const kBlank[5] = {"...", "...", "...", "...", "..."};
    for (const Entry& entry : kFont) {
      if (entry.c == c) return entry.rows;
    }
    return kBlank;
  }

  QByteArray bytes_;
};

}  // namespace

QByteArray DemoScreen() {
  Screen screen;
  screen.Box(0, 0, kWidth - 1, kHeight - 1);
  screen.Print(4, 4, "STEEL", 1);
  screen.Print(84, 4, "P1", 1);
  // Full-width rule under the header row, inside the border drawn by Box.
  for (int x = 1; x < kWidth - 1; ++x) screen.Set(x, 11);
  screen.Print(6, 24, "H", 2);
  screen.Print(24, 20, "12.34", 3);
  screen.Print(90, 26, "mm", 2);
  for (int x = 1; x < kWidth - 1; ++x) screen.Set(x, 46);
  screen.Print(4, 52, "V 5920 m/s", 1);
  screen.Print(92, 52, "N 17", 1);
  return screen.Bytes();
}

std::vector<uint16_t> DemoEcho() {
  constexpr int kCount = 5120;
  constexpr double kOffset = 300.0;  // a small DC offset that the monitor removes
  std::vector<uint16_t> words(kCount);
  uint32_t noise = 12345;
  for (int i = 0; i < kCount; ++i) {
    double value = kOffset;
    // The transmit pulse and a train of back-wall echoes, each weaker than the one before.
    const double centres[] = {150, 1100, 2050, 3000, 3950, 4900};
    for (int k = 0; k < 6; ++k) {
      // Each pulse has a Gaussian envelope about 40 samples wide around its centre, multiplied by
      // a carrier with a period of 18 samples.
      const double t = (i - centres[k]) / 40.0;
      // The transmit pulse has amplitude 15000. Echo k has 12000 * 0.62^(k-1), giving 12000, 7440,
      // about 4613 and so on.
      const double amplitude = (k == 0 ? 15000.0 : 12000.0 * std::pow(0.62, k - 1));
      value += amplitude * std::exp(-t * t) * std::sin(2 * std::numbers::pi * i / 18.0);
    }
    // A linear congruential generator with a fixed seed, so every call returns identical noise.
    // Its top 8 bits minus 128 add a value in -128..127.
    noise = noise * 1664525u + 1013904223u;
    value += static_cast<double>(noise >> 24) - 128.0;
    const int sample = std::clamp(static_cast<int>(std::lround(value)), -16384, 16383);
    // Clamping to the 15-bit range and then masking with 0x7FFF keeps 15-bit two's complement. For
    // example, -300 is stored as 32468.
    words[i] = static_cast<uint16_t>(sample & 0x7FFF);
  }
  return words;
}

// ParseScenario starts from this value and replaces only what the scenario JSON names.
Scenario DefaultContent() {
  Scenario scenario;
  scenario.screen = DemoScreen();
  scenario.samples = DemoEcho();
  scenario.ku = 24.5f;
  scenario.un = 2.75f;
  return scenario;
}

}  // namespace velk::sim
