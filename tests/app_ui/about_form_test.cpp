/*
 * Tests TAboutForm against program files it builds itself. ElfBuilder writes a small ELF file
 * whose version section holds chosen key/value pairs under a language code, and LoadVersionInfo
 * fills the form's labels from that section. The tests check label texts and their prefixes, the
 * layout, and the e-mail and web labels, whose clicks are recorded through the desktop opener.
 * They also check that a block under another code, or no block at all, leaves every label empty. A
 * last test reads the version block of the velk-r7 program built next to the tests.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include "BuildConfig.h"
#include "app/ui/AboutForm.h"
#include "app/ui/UrlOpener.h"
#include "base/ElfBuilder.h"
#include "base/VersionInfo.h"

namespace velk::testing {
namespace {

using Values = QList<QPair<QString, QString>>;

// The order of the entries matters: YearNeverTouchesTheVersion replaces values[2], the FileVersion
// entry.
const Values kRelease = {
    {QStringLiteral("ProductName"), QStringLiteral("VELK-R7")},
    {QStringLiteral("Comments"), QStringLiteral("Толщиномер ультразвуковой")},
    {QStringLiteral("FileVersion"), QStringLiteral("1.0.1.1")},
    {QStringLiteral("Year"), QStringLiteral("2012")},
    {QStringLiteral("CompanyName"), QStringLiteral("Завод")},
    {QStringLiteral("CompanyPhone"), QStringLiteral("(000) 111-22-33")},
    {QStringLiteral("CompanyEMail"), QStringLiteral("mail@maker.example")},
    {QStringLiteral("CompanyWeb"), QStringLiteral("www.maker.example")},
};

class AboutFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Link clicks are recorded in opened_ instead of reaching the desktop; TearDown removes the
    // hook so that it does not outlive the fixture.
    SetDesktopOpenerForTesting([this](const QString& target) { opened_.append(target); });
  }
  void TearDown() override { SetDesktopOpenerForTesting({}); }

  // A program file whose version block holds `values` under `language`.
  QString ProgramWith(const QString& language, const Values& values) {
    // The counter gives each built file its own name, so a test that builds several files in one
    // folder never overwrites an earlier one.
    const QString path = dir_.filePath(QStringLiteral("program-%1").arg(++files_));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        ElfBuilder(true, false)
            .Build({{".text", QByteArray(16, '\xC3')}, {kVersionSectionName, BuildVersionBlock(language, values)}}));
    return path;
  }
  QString Text(const char* label) const {
    const auto* found = form_.findChild<QLabel*>(QLatin1String(label));
    // A missing label returns a marker text that no expectation matches, so the test fails on the
    // comparison instead of on a null pointer.
    return found ? found->text() : QStringLiteral("<missing label>");
  }
  void Click(const char* label) {
    auto* found = form_.findChild<QLabel*>(QLatin1String(label));
    ASSERT_NE(found, nullptr);
    // Press and release are sent directly to the label at a point two pixels inside it, which
    // makes a full left click with no window system involved.
    const QPointF inside(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, inside, found->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, found->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(found, &press);
    QApplication::sendEvent(found, &release);
  }

  QTemporaryDir dir_;
  int files_ = 0;
  TAboutForm form_;
  QStringList opened_;
};

// The year stands right of the version with a space's room between them, also behind a longer
// version, and at its own place behind the release's short one.
TEST_F(AboutFormTest, YearNeverTouchesTheVersion) {
  // The versions grow from the release's own length to a much longer one. In every case the year
  // must keep at least a space's width after the version text, sit at x 104 or further right, and
  // stay on the version's row.
  for (const char* version : {"1.0.1.1", "1.0.1.1234", "10.200.3000.40000"}) {
    Values values = kRelease;
    values[2].second = QString::fromLatin1(version);
    TAboutForm form;
    form.LoadVersionInfo(ProgramWith(QStringLiteral("041904E3"), values));
    const auto* versionLabel = form.findChild<QLabel*>(QStringLiteral("FileVersionLabel"));
    const auto* yearLabel = form.findChild<QLabel*>(QStringLiteral("YearLabel"));
    ASSERT_TRUE(versionLabel && yearLabel);
    const QFontMetrics metrics = versionLabel->fontMetrics();
    // The right edge is taken from the text's advance, not the label's width, because a label can
    // be wider than the text it shows.
    const int versionTextRight = versionLabel->x() + metrics.horizontalAdvance(versionLabel->text());
    EXPECT_GE(yearLabel->x() - versionTextRight, metrics.horizontalAdvance(QLatin1Char(' '))) << version;
    EXPECT_GE(yearLabel->x(), 104) << version;
    EXPECT_EQ(yearLabel->y(), versionLabel->y()) << version;
  }
}

TEST_F(AboutFormTest, FillsEveryLabelFromTheProgramFilesBlock) {
  form_.LoadVersionInfo(ProgramWith(QStringLiteral("041904E3"), kRelease));
  EXPECT_EQ(Text("ProductNameLabel"), QStringLiteral("VELK-R7"));
  EXPECT_EQ(Text("CommentsLabel"), QStringLiteral("Толщиномер ультразвуковой"));
  EXPECT_EQ(Text("FileVersionLabel"), QStringLiteral("Версия 1.0.1.1,"));
  EXPECT_EQ(Text("YearLabel"), QStringLiteral("2012"));
  EXPECT_EQ(Text("CompanyNameLabel"), QStringLiteral("Завод"));
  EXPECT_EQ(Text("CompanyPhoneLabel"), QStringLiteral("тел. (000) 111-22-33"));
  EXPECT_EQ(Text("CompanyEMailLabel"), QStringLiteral("e-mail: mail@maker.example"));
  EXPECT_EQ(Text("CompanyWebLabel"), QStringLiteral("http://www.maker.example"));
  Click("CompanyEMailLabel");
  Click("CompanyWebLabel");
  EXPECT_EQ(opened_, (QStringList{QStringLiteral("mailto:mail@maker.example?subject=VELK-R7"),
                                  QStringLiteral("http://www.maker.example")}));
}

TEST_F(AboutFormTest, BlockUnderAnotherCodePageLeavesEverythingUnfilledAndLinksIdle) {
  // These are the same values under a different language code, so the form finds none of them.
  form_.LoadVersionInfo(ProgramWith(QStringLiteral("040904B0"), kRelease));
  for (const char* label : {"ProductNameLabel", "CommentsLabel", "FileVersionLabel", "YearLabel", "CompanyNameLabel",
                            "CompanyPhoneLabel", "CompanyEMailLabel", "CompanyWebLabel"}) {
    EXPECT_EQ(Text(label), QString()) << label;
  }
  Click("CompanyEMailLabel");
  Click("CompanyWebLabel");
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(AboutFormTest, FileWithoutABlockOpensUnfilled) {
  const QString path = dir_.filePath(QStringLiteral("plain"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // This ELF file has only a .text section and no version block. WebAddress stays empty, and
  // clicking the web label opens nothing.
  file.write(ElfBuilder(true, false).Build({{".text", QByteArray("code")}}));
  file.close();
  form_.LoadVersionInfo(path);
  EXPECT_EQ(Text("ProductNameLabel"), QString());
  EXPECT_EQ(form_.WebAddress(), QString());
  Click("CompanyWebLabel");
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(AboutFormTest, WebAddressWithItsOwnPrefixShowsItTwiceAndTheSubjectIsNotEscaped) {
  form_.LoadVersionInfo(ProgramWith(QStringLiteral("041904E3"),
                                    {{QStringLiteral("ProductName"), QStringLiteral("VELK R7 Pro")},
                                     {QStringLiteral("CompanyEMail"), QStringLiteral("a@b.example")},
                                     {QStringLiteral("CompanyWeb"), QStringLiteral("http://maker.example")}}));
  EXPECT_EQ(Text("CompanyWebLabel"), QStringLiteral("http://http://maker.example"));
  EXPECT_EQ(Text("YearLabel"), QString()) << "a missing key leaves its label unfilled";
  Click("CompanyEMailLabel");
  Click("CompanyWebLabel");
  EXPECT_EQ(opened_, (QStringList{QStringLiteral("mailto:a@b.example?subject=VELK R7 Pro"),
                                  QStringLiteral("http://http://maker.example")}));
}

TEST_F(AboutFormTest, LayoutAndClosing) {
  EXPECT_EQ(form_.windowTitle(), QStringLiteral("О программе"));
  EXPECT_EQ(form_.size(), QSize(323, 200));
  auto* close = form_.findChild<QPushButton*>(QStringLiteral("CloseButton"));
  ASSERT_NE(close, nullptr);
  // The size and positions are exact pixel values, so any change to the layout fails here.
  EXPECT_EQ(close->geometry(), QRect(232, 168, 81, 25));
  EXPECT_EQ(close->text(), QStringLiteral("Закрыть"));
  EXPECT_EQ(form_.findChild<QLabel*>(QStringLiteral("CompanyWebLabel"))->pos(), QPoint(184, 136));
  EXPECT_EQ(form_.findChild<QLabel*>(QStringLiteral("CompanyWebLabel"))->cursor().shape(), Qt::PointingHandCursor);
  form_.show();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&form_, &escape);
  EXPECT_FALSE(form_.isVisible());
}

}  // namespace
}  // namespace velk::testing

namespace velk::testing {
namespace {

TEST(ProgramVersionBlockTest, TheBuiltProgramCarriesItsBlock) {
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/velk-r7");
  // The test is skipped, not failed, when velk-r7 is not built beside the test binary.
  if (!QFileInfo(program).isFile()) GTEST_SKIP() << "velk-r7 is not built next to the tests";
  const QByteArray block = LoadVersionBlock(program);
  QString value;
  ASSERT_TRUE(QueryVersionValue(block, QStringLiteral("ProductName"), &value));
  EXPECT_EQ(value, QStringLiteral("VELK-R7"));
  ASSERT_TRUE(QueryVersionValue(block, QStringLiteral("FileVersion"), &value));
  // FileVersion must equal the build's VELK_VERSION_STRING, so the block carries the version the
  // build was configured with.
  EXPECT_EQ(value, QStringLiteral(VELK_VERSION_STRING));
  ASSERT_TRUE(QueryVersionValue(block, QStringLiteral("Comments"), &value));
  EXPECT_EQ(value, QStringLiteral("Толщиномер ультразвуковой"));
  ASSERT_TRUE(QueryVersionValue(block, QStringLiteral("Year"), &value));
  EXPECT_EQ(value, QStringLiteral("2012"));
  // For the company keys, the test only requires that each one is present and not empty; their
  // values are not fixed.
  for (const char* key : {"CompanyName", "CompanyPhone", "CompanyEMail", "CompanyWeb"}) {
    EXPECT_TRUE(QueryVersionValue(block, QLatin1String(key), &value)) << key;
    EXPECT_FALSE(value.isEmpty()) << key;
  }
}

}  // namespace
}  // namespace velk::testing
