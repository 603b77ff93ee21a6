#pragma once
// Wall-thickness limits of a project: a nominal and a minimum allowed thickness for the whole
// project and, optionally, per material. Limits are held in millimetres, as the inspector types
// them, so that a typed 10.3 stays exactly the number compared with the readings.
//
// A reading is compared as it is shown (rounded to its row's accuracy): a reading shown as "10,50"
// is never flagged below a minimum of 10.5.
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace velk {

struct LimitPair {
  std::optional<double> nominal;  // mm
  std::optional<double> minimum;  // mm
  bool operator==(const LimitPair&) const = default;
};

struct MaterialLimits {
  QString material;  // the material name as the rows store it
  LimitPair limits;
  bool operator==(const MaterialLimits&) const = default;
};

struct ThicknessLimits {
  LimitPair project;
  std::vector<MaterialLimits> materials;  // each name at most once

  bool IsEmpty() const;
  bool HasAnyNominal() const;
  bool HasAnyMinimum() const;
  // The limits that apply to a material: its own where it has them, else the project's.
  LimitPair ForMaterial(const QString& material) const;
  bool operator==(const ThicknessLimits&) const = default;
};

// Where a reading stands against the limits of its material.
enum class ThicknessClass : uint8_t {
  Unrated,       // no thickness, or no limit applies
  Normal,        // at or above the nominal, or at or above the minimum when there is no nominal
  BelowNominal,  // at or above the minimum (or no minimum) but below the nominal
  BelowMinimum,
};

// The fills of readings below their minimum and below their nominal wherever readings are coloured
// by their limits (the grid, the thickness map, "Динамика", the workbook), as 0xRRGGBB.
inline constexpr uint32_t kBelowMinimumFill = 0xFF9696;
inline constexpr uint32_t kBelowNominalFill = 0xFFF4B4;

// The reading in millimetres as its thickness text shows it (rounded to the accuracy's places,
// halves away from zero); nothing for a value that is not finite.
std::optional<double> ShownMillimetres(int32_t accuracy, double hMetres);

// A quick lookup from material to its limits, built once per change of the limits, for the grid's
// paint, the statistics and the chart.
class LimitsLookup {
 public:
  LimitsLookup() = default;
  explicit LimitsLookup(const ThicknessLimits& limits);

  const LimitPair& ForMaterial(const QString& material) const;
  ThicknessClass Classify(const QString& material, int32_t accuracy, double hMetres) const;
  // The same with the material's limits already looked up.
  static ThicknessClass Classify(const LimitPair& limits, int32_t accuracy, double hMetres);
  // (nominal − h) / nominal × 100, with h in millimetres unrounded; nothing without a nominal.
  std::optional<double> ThinningPercent(const QString& material, double hMetres) const;
  bool HasAnyNominal() const { return anyNominal_; }
  bool HasAnyMinimum() const { return anyMinimum_; }

 private:
  LimitPair project_;
  QHash<QString, LimitPair> materials_;
  bool anyNominal_ = false;
  bool anyMinimum_ = false;
};

// The range of a limit the inspector may type, in millimetres.
inline constexpr double kSmallestLimitMm = 0.001;
inline constexpr double kLargestLimitMm = 10000;

// Typed: limits being set, from kSmallestLimitMm to kLargestLimitMm. Stored: limits read from a
// project file, which an earlier version let hold any positive finite value; it still opens.
enum class LimitCheck { Typed, Stored };

// Checks one pair: values in the range, the minimum not above the nominal. Returns the message for
// the inspector, naming the limit and the reason, or an empty text when the pair is sound.
QString CheckLimitPair(const LimitPair& pair, LimitCheck check = LimitCheck::Typed);
// Checks the whole set: every pair as above, the effective pair of every material too, no material
// twice. The message names the material when it concerns one. Linear in the number of materials.
QString CheckLimits(const ThicknessLimits& limits, LimitCheck check = LimitCheck::Typed);

// The per-material table as it is stored in the project file: a JSON array of
// {"material": text, "nominal": number or null, "minimum": number or null}.
QString MaterialLimitsToText(const std::vector<MaterialLimits>& materials);
// Throws std::runtime_error on anything but such an array.
std::vector<MaterialLimits> MaterialLimitsFromText(const QString& text);

// A millimetre value as the limits editor and the command line show it: the system's decimal
// separator, no trailing zeros.
QString LimitText(double millimetres, QChar decimal);
// Parses a millimetre value typed with "." or the given decimal separator, in plain or exponent
// notation; nothing for what is no such number ("abc", "3mm", "inf", "nan"). A number beyond what a
// double holds comes back as infinity or the smallest double, for the range check to refuse.
std::optional<double> ParseLimitText(const QString& text, QChar decimal);

}  // namespace velk
