#pragma once
// Test helper: whether every hint (placeholder text) of a window's line edits shows whole in its field.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QWidget>

namespace velk::testing {

// Fails the test once for each line edit of `window` whose hint is wider than the room for text in its field.
inline void ExpectEveryHintWhole(const QWidget& window) {
  const QList<QLineEdit*> edits = window.findChildren<QLineEdit*>();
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
        << edit->objectName().toStdString() << ": " << edit->placeholderText().toStdString();
  }
}

}  // namespace velk::testing
