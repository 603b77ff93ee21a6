#pragma once
// Test helper: names for the cases of parameterised tests, made from the cases' own labels, so that
// ctest lists the same readable name on every run (ctest -R, --rerun-failed and the cost history
// follow a test by its name).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace velk::testing {

// A label as a test name: letters and digits stay, every run of anything else becomes one '_'
// (GoogleTest allows nothing else in a name).
inline std::string TestNameOf(std::string_view label) {
  std::string name;
  bool gap = false;
  for (const char c : label) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !name.empty()) name += '_';
      name += c;
      gap = false;
    } else {
      gap = true;
    }
  }
  return name;
}

// Name generator for INSTANTIATE_TEST_SUITE_P from a text member of the case, e.g.
// NameFromLabel<&DamageCase::what>().
template <auto Label>
struct NameFromLabel {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    return TestNameOf(info.param.*Label);
  }
};

}  // namespace velk::testing
