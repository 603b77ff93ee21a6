// When a survey was added, as the user reads it: the stored UTC stamp in the computer's local time.
#include <gtest/gtest.h>

#include <QByteArray>
#include <ctime>
#include <ostream>
#include <string>

#include "common/CaseNames.h"
#include "history/HistoryTimes.h"

namespace velk {
namespace {

// The process's time zone for the life of the object.
class ScopedTimeZone {
 public:
  // Records whether TZ was set and its old value before overwriting it, so the destructor can
  // restore the exact prior state; tzset makes the C library reread TZ, so local-time conversions
  // use the new zone at once.
  explicit ScopedTimeZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), before_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    // Puts the old value back only if there was one, otherwise removes the variable; tzset again
    // so later tests convert in the zone they started with.
    if (had_)
      qputenv("TZ", before_);
    else
      qunsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  QByteArray before_;
};

// One case: the zone to convert in, the stored UTC stamp, and the text expected in that zone;
// label names the test instance.
struct StampCase {
  std::string label;
  const char* zone;
  QString stamp;
  QString shown;
};

// gtest prints a failing parameter through this, so the report shows the case's label instead of
// the struct's raw bytes.
void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.label;
}

class LocalAddedTextTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(LocalAddedTextTest, ShowsTheLocalDateAndTimeToTheMinute) {
  const StampCase& c = GetParam();
  // Lives to the end of the test, so TZ is restored even when the expectation fails.
  const ScopedTimeZone zone(c.zone);
  EXPECT_EQ(LocalAddedText(c.stamp), c.shown);
}

// Seconds are dropped, not rounded: 15:17:59Z in Moscow, three hours ahead, shows 18:17. New York
// in July is four hours behind, so 01:05Z shows 21:05 the day before; Novosibirsk, seven ahead,
// turns 23:30Z into 06:30 the next day. A text that is not a stamp comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Stamps, LocalAddedTextTest,
    ::testing::Values(
        StampCase{"Moscow", "Europe/Moscow", QStringLiteral("2026-12-17T15:17:59Z"),
                  QStringLiteral("17.12.2026 в 18:17")},
        StampCase{"Novosibirsk next day", "Asia/Novosibirsk", QStringLiteral("2026-12-17T23:30:00Z"),
                  QStringLiteral("18.12.2026 в 06:30")},
        StampCase{"New York day before with summer time", "America/New_York", QStringLiteral("2026-07-02T01:05:00Z"),
                  QStringLiteral("1.07.2026 в 21:05")},
        StampCase{"UTC", "UTC", QStringLiteral("2026-03-05T09:12:44Z"), QStringLiteral("5.03.2026 в 09:12")},
        StampCase{"not a stamp stays", "Europe/Moscow", QStringLiteral("вчера"), QStringLiteral("вчера")}),
    velk::testing::NameFromLabel<&StampCase::label>());

}  // namespace
}  // namespace velk
