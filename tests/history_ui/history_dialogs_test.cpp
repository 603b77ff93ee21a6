// The dialogs of the history show their hints whole at their first size.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

#include "history/ui/HistoryDialogs.h"

namespace velk {
namespace {

TEST(HistoryAddDialogLayout, EveryHintFitsItsField) {
  HistoryAddDialog dialog(QStringLiteral("Проект «труба.cdsm»"), QStringLiteral("история.sqlite"), {}, nullptr);
  dialog.show();
  QCoreApplication::processEvents();
  const QList<QLineEdit*> edits = dialog.findChildren<QLineEdit*>();
  ASSERT_FALSE(edits.isEmpty());
  for (QLineEdit* edit : edits) {
    if (edit->placeholderText().isEmpty()) continue;
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect text = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    EXPECT_LE(edit->fontMetrics().horizontalAdvance(edit->placeholderText()),
              text.width() - margins.left() - margins.right() - 4)
        << edit->placeholderText().toStdString();
  }
}

}  // namespace
}  // namespace velk
