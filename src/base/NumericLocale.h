#pragma once
// Files whose format fixes the number syntax (the workbook's XML, for one) are written by C libraries that
// format numbers with the C library's locale. The application object sets that locale from the user's
// environment, so under a Russian locale such a library writes "3,23" where its format needs "3.23".
// While a CNumericLocale lives, the calling thread alone formats and reads numbers the C way; texts such as
// system error messages keep the user's language, and other threads are not touched (setlocale would touch
// them all, and is not safe while they run).
#include <locale.h>

namespace velk {

class CNumericLocale {
 public:
  // Throws std::runtime_error (UTF-8 message) when the C library cannot make the locale.
  CNumericLocale();
  ~CNumericLocale();
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

 private:
  locale_t numeric_ = nullptr;
  locale_t previous_ = nullptr;
};

}  // namespace velk
