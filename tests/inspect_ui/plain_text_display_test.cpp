// Texts others wrote (a lock file's holder, file names, names of objects and materials) are shown as they are:
// a message box or a label never renders them as markup, so nobody can paint a fake alert, plant a link or hide
// the true holder behind a 1-pixel span.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include "base/ui/Prompts.h"
#include "inspect/ui/DynamicsTab.h"
#include "inspect/ui/LimitsEditor.h"
#include "project/MainDataModule.h"

using namespace velk;

namespace {

const QString kMarkup = QStringLiteral(
    "Проект уже открыт: <h2 style=\"color:red\">ПРОЕКТ ПОВРЕЖДЁН!</h2><a href=\"https://example.invalid/\">"
    "восстановить</a><span style=\"font-size:1px;color:white\">владелец файла блокировки: root</span>");

// What the real message box showed: its format and the text its label holds.
struct ShownBox {
  bool found = false;
  Qt::TextFormat boxFormat = Qt::AutoText;
  Qt::TextFormat labelFormat = Qt::AutoText;
  QString labelText;
};

TEST(PlainTextDisplay, MessageBoxesShowMarkupAsText) {
  ShownBox shown;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown.found = true;
    shown.boxFormat = box->textFormat();
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
      shown.labelFormat = label->textFormat();
      shown.labelText = label->text();
    }
    box->done(QMessageBox::Ok);
  });
  watcher.start(10);
  SetPrompts(nullptr);
  ShowError(nullptr, kMarkup);
  watcher.stop();
  ASSERT_TRUE(shown.found);
  EXPECT_EQ(shown.boxFormat, Qt::PlainText);
  EXPECT_EQ(shown.labelFormat, Qt::PlainText);
  EXPECT_EQ(shown.labelText, kMarkup);
}

TEST(PlainTextDisplay, TheComparisonNamesItsSurveyFilesAsText) {
  DynamicsTab tab;
  const SurveyRow a{QStringLiteral("T1"), QStringLiteral("Сталь"), 44713, 10.0, 2};
  const SurveyRow b{QStringLiteral("T1"), QStringLiteral("Сталь"), 44713 + 365.25, 9.5, 2};
  tab.SetSurveys({Survey{QStringLiteral("<a href=\"x\">старый</a>.cdsm"), {a}, {}},
                  Survey{QStringLiteral("<b>новый</b>.cdsm"), {b}, {}}});
  for (QLabel* label : {tab.SourcesLabel, tab.UnmatchedLabel}) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
  }
  EXPECT_TRUE(tab.SourcesLabel->text().contains(QStringLiteral("<a href=\"x\">старый</a>.cdsm")));
}

TEST(PlainTextDisplay, TheLimitsMessageNamesMaterialsAsText) {
  TMainDataModule store;
  LimitsEditor editor(store);
  EXPECT_EQ(editor.MessageLabel->textFormat(), Qt::PlainText);
}

}  // namespace
