// The C library writes numbers with the user's decimal separator; files whose format wants a dot are
// written under a CNumericLocale, which changes the calling thread alone and only its numbers.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/NumericLocale.h"
#include "common/ScopedLocale.h"

namespace velk {
namespace {

std::string Printed(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  return buffer;
}

class NumericLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(russian_.Available()) << "ru_RU.UTF-8 is not generated on this machine: run ./scripts/setup";
    // The premise: the user's locale writes a comma.
    ASSERT_EQ(Printed(3.25), "3,250");
  }
  testing::ScopedLocale russian_{"ru_RU.UTF-8"};
};

TEST_F(NumericLocaleTest, NumbersOfTheThreadAreWrittenAndReadWithADotWhileItLives) {
  {
    const CNumericLocale numbers;
    EXPECT_EQ(Printed(3.25), "3.250");
    EXPECT_EQ(std::strtod("41333.375", nullptr), 41333.375);
    {
      // Nested writers (a library that guards itself inside ours) restore what they found.
      const CNumericLocale inner;
      EXPECT_EQ(Printed(0.5), "0.500");
    }
    EXPECT_EQ(Printed(0.5), "0.500");
  }
  EXPECT_EQ(Printed(3.25), "3,250");
}

TEST_F(NumericLocaleTest, OtherThreadsKeepTheUsersLocale) {
  const CNumericLocale numbers;
  std::string other;
  std::thread([&] { other = Printed(3.25); }).join();
  EXPECT_EQ(other, "3,250");
  EXPECT_EQ(Printed(3.25), "3.250");
}

TEST_F(NumericLocaleTest, MessagesKeepTheUsersLanguage) {
  const std::string before = std::strerror(ENOENT);
  const CNumericLocale numbers;
  EXPECT_EQ(std::strerror(ENOENT), before);
  // With the system's translations installed (libc-l10n) the reason is Russian.
  EXPECT_STRNE(std::strerror(ENOENT), "No such file or directory");
}

}  // namespace
}  // namespace velk
