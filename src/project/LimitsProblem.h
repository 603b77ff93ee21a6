#pragma once
// Where a problem of a set of limits lies, so that an editor can point at the field at fault.
#include <QString>

#include "project/ThicknessLimits.h"

namespace velk {

enum class LimitField { Nominal, Minimum, Material };

struct LimitsProblem {
  QString message;         // as CheckLimits gives it; empty when the limits are sound
  int materialIndex = -1;  // the entry of `materials`, or -1 for the project's own pair
  LimitField field = LimitField::Nominal;
  bool IsEmpty() const { return message.isEmpty(); }
};

// The first problem CheckLimits finds, with where it lies: a minimum above its nominal is the minimum's; a
// material's value at odds with the project's value it leaves in force is the material's own value.
LimitsProblem FindLimitsProblem(const ThicknessLimits& limits, LimitCheck check = LimitCheck::Typed);

}  // namespace velk
