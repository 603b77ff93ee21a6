#pragma once
// Test helper: the C library's locale of a user's environment for the duration of a test, as the
// application object sets it at start-up (setlocale(LC_ALL, "")). Tests that depend on the locale set
// it themselves instead of relying on the machine's; scripts/setup generates ru_RU.UTF-8 and en_US.UTF-8.
#include <clocale>
#include <string>

namespace velk::testing {

// The locales the program's users run and the tests check: Russian, English and the plain C one.
inline constexpr const char* kUserLocales[] = {"ru_RU.UTF-8", "en_US.UTF-8", "C.UTF-8"};

class ScopedLocale {
 public:
  explicit ScopedLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    available_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  // False when the machine lacks the locale (./scripts/setup generates it).
  bool Available() const { return available_; }

 private:
  std::string previous_;
  bool available_ = false;
};

}  // namespace velk::testing
