// The dialogs of the history show their hints whole at their first size.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/WholeHints.h"
#include "history/ui/HistoryDialogs.h"

namespace velk {
namespace {

TEST(HistoryAddDialogLayout, EveryHintFitsItsField) {
  HistoryAddDialog dialog(QStringLiteral("Проект «труба.cdsm»"), QStringLiteral("история.sqlite"), {}, nullptr);
  dialog.show();
  QCoreApplication::processEvents();
  testing::ExpectEveryHintWhole(dialog);
}

}  // namespace
}  // namespace velk
