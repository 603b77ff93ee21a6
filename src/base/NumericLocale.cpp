#include "base/NumericLocale.h"

#include <QString>
#include <cerrno>
#include <stdexcept>

namespace velk {

CNumericLocale::CNumericLocale() {
  // The thread's present locale with only its number part replaced: messages stay in the user's language.
  locale_t base = duplocale(uselocale(static_cast<locale_t>(nullptr)));
  if (base) numeric_ = newlocale(LC_NUMERIC_MASK, "C", base);
  if (!numeric_) {
    const int error = errno;
    if (base) freelocale(base);
    throw std::runtime_error(
        QStringLiteral("Не удалось подготовить запись чисел с точкой: %1").arg(qt_error_string(error)).toStdString());
  }
  previous_ = uselocale(numeric_);
}

CNumericLocale::~CNumericLocale() {
  uselocale(previous_);
  freelocale(numeric_);
}

}  // namespace velk
