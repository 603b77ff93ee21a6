// "Снимок экрана прибора": the command, the window's redraws, the picture file and the clipboard, against the
// simulated gauge.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>

#include "DeviceUiSupport.h"
#include "link/CommEngine.h"
#include "service/ScreenShot.h"
#include "service/ui/DeviceScreenShotForm.h"
#include "service/ui/ServiceCommands.h"
#include "sim/Backend.h"

namespace velk {
namespace {

using testing::FakeMainContext;
using testing::RecordingPrompts;
using testing::ShowWatcher;

// Tests the device screenshot command and window against the simulated gauge. The command opens
// the link and shows the window, and the fetch button asks the gauge for a screen. The decoded
// picture goes to the window, to a BMP file and to the clipboard, in the chosen ink and background
// colours. Scenarios carry the fixed screen from GaugeScreen, whose every byte follows from its
// index, plus optional faults. Expected images come from the same ScreenPicture decoder, so whole
// images are compared pixel by pixel. The fixture opens its own engine for tests that drive the
// form directly.
ScreenData GaugeScreen() {
  ScreenData data{};
  for (int i = 0; i < kScreenDataSize; ++i) data[i] = static_cast<uint8_t>((i * 29 + 3) & 0xFF);
  return data;
}

// An instant-timing scenario with the screen as hex and the given fault objects spliced into the
// faults array; empty faults gives [].
QByteArray ScenarioJson(const QByteArray& faults = {}) {
  const ScreenData screen = GaugeScreen();
  return R"({"timing":"instant","screen":")" +
         QByteArray(reinterpret_cast<const char*>(screen.data()), kScreenDataSize).toHex() + R"(","faults":[)" +
         faults + "]}";
}

// Decodes the screen and renders it in the given colours, as the window does.
QImage Expected(const ScreenData& data, TColor ink, TColor background) {
  ScreenPicture picture;
  picture.Decode(data);
  return picture.ToImage(ink, background);
}

// The picture of a default ScreenPicture, which is what is shown and written before any fetch or
// after a failed one.
QImage EmptyFramed(TColor ink, TColor background) {
  return ScreenPicture().ToImage(ink, background);
}

// Converted to RGB32 so comparisons do not depend on the format the clipboard returns.
QImage ClipboardImage() {
  return QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
}

// A missing file gives a null image, which never equals an expected picture.
QImage FileImage(const QString& path) {
  return QImage(path, "BMP").convertToFormat(QImage::Format_RGB32);
}

// Known text on the clipboard lets a test tell whether anything replaced it later.
void MarkClipboard() {
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
}

class ScreenShotTest : public ::testing::Test {
 protected:
  // Every test starts with the marker text on the clipboard.
  void SetUp() override { MarkClipboard(); }
  void TearDown() override {
    // The engine is released before the simulator is uninstalled, so the link closes while the
    // simulated gauge is still there.
    engine_.reset();
    sim::UninstallSimulator();
  }
  void Install(const QByteArray& json) {
    QString error;
    gauge_ = sim::InstallSimulator(json, &error);
    // ASSERT here only ends Install; the caller goes on with a null gauge_.
    ASSERT_TRUE(gauge_) << error.toStdString();
  }
  // A window on an open link, as the command prepares it.
  void OpenForm(TColor ink = kBlack, TColor background = kWhite, const QString& file = QString()) {
    engine_ = std::make_unique<TCommEngine>();
    // The engine must open with status 0 before the form is given it.
    ASSERT_EQ(engine_->Open(), 0u);
    form_ = std::make_unique<TDeviceScreenShotForm>();
    form_->SetEngine(engine_.get());
    form_->SetInkColor(ink);
    form_->SetBackgroundColor(background);
    // An empty name selects screenshot.bmp in the program directory, the path PicturePath checks.
    form_->SetPictureFileName(file.isEmpty() ? programDir_.FilePath(QStringLiteral("screenshot.bmp")) : file);
  }
  QString PicturePath() const { return programDir_.FilePath(QStringLiteral("screenshot.bmp")); }

  testing::TemporaryProgramDir programDir_;
  RecordingPrompts prompts_;
  std::shared_ptr<sim::SimulatedGauge> gauge_;
  std::unique_ptr<TCommEngine> engine_;
  std::unique_ptr<TDeviceScreenShotForm> form_;
};

TEST_F(ScreenShotTest, OpeningWritesNoFileButPutsTheEmptyPictureOnTheClipboard) {
  Install(ScenarioJson());
  FakeMainContext context;
  context.ink = 0x800000;         // navy
  context.background = 0x00FFFF;  // yellow
  ShowWatcher watcher;
  QImage clipboardWhenShown;
  // Starts true so the test fails if the handler never ran.
  bool fileWhenShown = true;
  watcher.On<TDeviceScreenShotForm>([&](TDeviceScreenShotForm& form) {
    // The checks run on the first turn of the window's own loop, after it has been shown.
    QTimer::singleShot(0, &form, [&] {
      clipboardWhenShown = ClipboardImage();
      fileWhenShown = QFile::exists(PicturePath());
      EXPECT_EQ(form.PictureFileName(), PicturePath());
      EXPECT_EQ(form.InkColorComboBox->currentIndex(), StandardColorIndex(0x800000));
      EXPECT_EQ(form.BackgroundColorComboBox->currentIndex(), StandardColorIndex(0x00FFFF));
      form.CloseButton->click();
    });
  });

  ScreenShotActionExecute(context);

  EXPECT_EQ(watcher.shown.size(), 1u);
  // Opening writes no file, yet the clipboard already holds the empty picture in the main window's
  // colours.
  EXPECT_FALSE(fileWhenShown);
  EXPECT_FALSE(QFile::exists(PicturePath()));
  EXPECT_EQ(clipboardWhenShown, EmptyFramed(0x800000, 0x00FFFF));
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 0);  // nothing fetched until the user asks
  // The link is closed again once the command returns.
  EXPECT_FALSE(gauge_->IsOpenByHost());
  EXPECT_TRUE(prompts_.boxes.empty());
}

TEST_F(ScreenShotTest, FetchWritesFileAndClipboardAndColoursGoBackToTheMainWindow) {
  Install(ScenarioJson());
  FakeMainContext context;
  ShowWatcher watcher;
  watcher.On<TDeviceScreenShotForm>([&](TDeviceScreenShotForm& form) {
    QTimer::singleShot(0, &form, [&] {
      // click runs the fetch before returning, so the file, the clipboard and the window image can
      // be checked straight after.
      form.GetPictureButton->click();
      EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), kBlack, kWhite));
      EXPECT_EQ(ClipboardImage(), Expected(GaugeScreen(), kBlack, kWhite));
      EXPECT_EQ(form.DeviceScreenShotImage->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
                Expected(GaugeScreen(), kBlack, kWhite));
      form.InkColorComboBox->setCurrentIndex(StandardColorIndex(0x0000FF));  // red, as the user picks it
      form.BackgroundColorComboBox->setCurrentIndex(StandardColorIndex(0x808080));
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      // Escape closes the window; the colours picked in it are then copied back to the main
      // context.
      QApplication::sendEvent(&form, &escape);
    });
  });

  ScreenShotActionExecute(context);

  EXPECT_EQ(context.ink, 0x0000FF);
  EXPECT_EQ(context.background, 0x808080);
  // The colour change alone rewrote the file in the new colours.
  EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), 0x0000FF, 0x808080));
  // Only the one fetch reached the gauge.
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 1);
  EXPECT_FALSE(gauge_->IsOpenByHost());
  EXPECT_TRUE(prompts_.boxes.empty());
}

TEST_F(ScreenShotTest, LinkThatCannotOpenShowsErrorAndNoWindow) {
  // A scenario with only a description makes the link fail to open.
  Install(R"({"description":"OTHER DEVICE"})");
  FakeMainContext context;
  ShowWatcher watcher;
  // If the window were ever shown, the handler closes it so the test fails instead of hanging.
  watcher.On<TDeviceScreenShotForm>([](TDeviceScreenShotForm& form) { form.close(); });

  ScreenShotActionExecute(context);

  EXPECT_TRUE(watcher.shown.empty());
  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(prompts_.boxes[0].text,
            QStringLiteral("Ошибка связи:") + QChar(13) + QStringLiteral("CommPort error: Device not found"));
  // The clipboard keeps the marker text.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

TEST_F(ScreenShotTest, FirstAttemptFailsSecondSucceedsWithoutMessage) {
  // One silent non-answer, then normal replies: the retry gets the screen, giving two transactions
  // and no box.
  Install(ScenarioJson(R"({"command":4,"times":1,"kind":"silent"})"));
  OpenForm();
  form_->GetPictureButton->click();
  EXPECT_TRUE(prompts_.boxes.empty());
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 2);
  EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), kBlack, kWhite));
}

TEST_F(ScreenShotTest, TenFailuresGiveTheEmptyPictureAndTheFetchMessage) {
  // Ten CRC errors in a row make every attempt fail: 10 transactions, then one message.
  Install(ScenarioJson(R"({"command":4,"times":10,"kind":"crc"})"));
  OpenForm(0x008000, 0xC0C0C0);
  form_->GetPictureButton->click();

  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(prompts_.boxes[0].text,
            QStringLiteral("Обшибка связи:") + QChar(13) + QStringLiteral("CommEngine error: device reply error"));
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), 10);
  // A failed fetch still writes a picture: the empty frame in the window's colours.
  EXPECT_EQ(FileImage(PicturePath()), EmptyFramed(0x008000, 0xC0C0C0));
  EXPECT_EQ(ClipboardImage(), EmptyFramed(0x008000, 0xC0C0C0));

  // The window stays usable: the next press gets the picture.
  form_->GetPictureButton->click();
  // The fault is used up after ten attempts, so the second press raises no new box.
  EXPECT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), 0x008000, 0xC0C0C0));
}

TEST_F(ScreenShotTest, FailedFetchDropsTheOldPicture) {
  Install(ScenarioJson());
  OpenForm();
  form_->GetPictureButton->click();
  ASSERT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), kBlack, kWhite));
  // A fault added after install makes the next fetch fail.
  gauge_->AddFault(sim::Fault{sim::FaultKind::Silent, 4, std::nullopt, 10, 0});
  form_->GetPictureButton->click();
  // The failed fetch resets the stored pixels to an empty picture instead of keeping the earlier
  // one.
  EXPECT_EQ(form_->Pixels(), ScreenPicture());
  EXPECT_EQ(FileImage(PicturePath()), EmptyFramed(kBlack, kWhite));
}

TEST_F(ScreenShotTest, ColourChangeRedrawsWithoutAskingTheGauge) {
  Install(ScenarioJson());
  OpenForm();
  form_->GetPictureButton->click();
  const int fetches = gauge_->Transactions(kScreenCommand);
  struct Change {
    QComboBox* comboBox;
    TColor color;
    TColor ink;
    TColor background;
  };
  // Each step changes one box: first the background, then the ink, then the ink to the
  // background's own value. The expected pair carries over from the step before.
  for (const Change& change : {Change{form_->BackgroundColorComboBox, 0x800080, kBlack, 0x800080},
                               Change{form_->InkColorComboBox, 0xFFFF00, 0xFFFF00, 0x800080},
                               Change{form_->InkColorComboBox, 0x800080, 0x800080, 0x800080}}) {
    change.comboBox->setCurrentIndex(StandardColorIndex(change.color));
    EXPECT_EQ(form_->InkColor(), change.ink);
    EXPECT_EQ(form_->BackgroundColor(), change.background);
    EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), change.ink, change.background));
    EXPECT_EQ(ClipboardImage(), Expected(GaugeScreen(), change.ink, change.background));
  }
  // Redraws use the stored pixels, with no new transaction with the gauge.
  EXPECT_EQ(gauge_->Transactions(kScreenCommand), fetches);
}

TEST_F(ScreenShotTest, ColourOutsideTheSixteenIsKeptWithoutSelection) {
  Install(ScenarioJson());
  OpenForm(0x123456, 0xFFFFFF);
  EXPECT_EQ(form_->InkColor(), 0x123456);
  // 0x123456 is not one of the sixteen swatches, so the ink box selects nothing while the colour
  // is still kept and used.
  EXPECT_EQ(form_->InkColorComboBox->currentIndex(), -1);
  EXPECT_EQ(form_->BackgroundColorComboBox->currentIndex(), 15);
  form_->GetPictureButton->click();
  EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), 0x123456, 0xFFFFFF));
}

TEST_F(ScreenShotTest, UnwritableFileIsReportedAndLeavesTheClipboardAlone) {
  Install(ScenarioJson());
  // The folder does not exist, so writing the BMP fails.
  const QString badPath = programDir_.FilePath(QStringLiteral("no-such-folder/screenshot.bmp"));
  OpenForm(kBlack, kWhite, badPath);
  // Marked again just before the press, so the check below sees only what this fetch did.
  MarkClipboard();

  form_->GetPictureButton->click();
  ASSERT_EQ(prompts_.boxes.size(), 1u);
  EXPECT_EQ(prompts_.boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(prompts_.boxes[0].text.contains(QStringLiteral("screenshot.bmp")));
  // A failed write leaves the clipboard untouched.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

  // On a failed fetch the file error replaces the link message.
  gauge_->AddFault(sim::Fault{sim::FaultKind::Crc, 4, std::nullopt, 10, 0});
  form_->GetPictureButton->click();
  ASSERT_EQ(prompts_.boxes.size(), 2u);
  EXPECT_FALSE(prompts_.boxes[1].text.startsWith(QStringLiteral("Обшибка")));

  // Still usable: with a writable file the picture goes out again.
  form_->SetPictureFileName(PicturePath());
  form_->GetPictureButton->click();
  EXPECT_EQ(prompts_.boxes.size(), 2u);
  EXPECT_EQ(FileImage(PicturePath()), Expected(GaugeScreen(), kBlack, kWhite));
}

TEST_F(ScreenShotTest, EnterAndEscapeCloseWithOk) {
  Install(ScenarioJson());
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    OpenForm();
    form_->show();
    // Focus is on the fetch button, yet Enter still goes to Close, the default button.
    form_->GetPictureButton->setFocus();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(form_.get(), &press);
    EXPECT_FALSE(form_->isVisible()) << key;
    EXPECT_EQ(form_->result(), QDialog::Accepted) << key;
    EXPECT_EQ(gauge_->Transactions(kScreenCommand), 0) << key;  // Enter is "Закрыть", not the fetch
    // Drops the engine so the next round opens a fresh one.
    engine_.reset();
  }
}

TEST(ScreenShotWindow, LayoutAndSwatches) {
  TDeviceScreenShotForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Снимок экрана прибора"));
  EXPECT_EQ(form.size(), QSize(322, 142));
  EXPECT_EQ(form.DeviceScreenShotImage->geometry(), QRect(8, 8, 132, 68));
  EXPECT_EQ(form.CloseButton->geometry(), QRect(232, 112, 81, 25));
  EXPECT_TRUE(form.CloseButton->isDefault());
  for (QComboBox* comboBox : {form.InkColorComboBox, form.BackgroundColorComboBox}) {
    // Each box holds the sixteen standard colours, with the colour as item data and a swatch icon
    // in place of text.
    ASSERT_EQ(comboBox->count(), 16);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(comboBox->itemData(i).toInt(), kStandardColors[i]);
      EXPECT_TRUE(comboBox->itemText(i).isEmpty());
      // Pixel (10, 7) of a 96 by 14 icon lies inside the swatch and must have its colour.
      EXPECT_EQ(comboBox->itemIcon(i).pixmap(QSize(96, 14)).toImage().pixelColor(10, 7), ToQColor(kStandardColors[i]));
    }
  }
  EXPECT_EQ(form.InkColor(), kBlack);
  EXPECT_EQ(form.BackgroundColor(), kWhite);
  // A fresh window has no file name until the command sets one.
  EXPECT_TRUE(form.PictureFileName().isEmpty());
}

// "Обновить изображение" at its normal spacing, whole on the button, which keeps its right edge in line with
// the colour boxes and stays clear of the picture.
TEST(ScreenShotWindow, RefreshCaptionIsShownWholeAtNormalSpacing) {
  TDeviceScreenShotForm form;
  const QPushButton& button = *form.GetPictureButton;
  EXPECT_EQ(button.text(), QStringLiteral("Обновить изображение"));
  EXPECT_EQ(button.font().letterSpacing(), 0.0);
  EXPECT_EQ(button.font().toString(), form.CloseButton->font().toString());
  // At least as wide as its size hint, so the caption is not clipped.
  EXPECT_GE(button.width(), button.sizeHint().width());
  EXPECT_GE(button.width(), 129);
  EXPECT_EQ(button.geometry().right(), form.InkColorComboBox->geometry().right());
  EXPECT_EQ(button.geometry().top(), 72);
  EXPECT_EQ(button.height(), 25);
  // The left edge lies past the picture's right edge, so the two do not overlap.
  EXPECT_GT(button.x(), form.DeviceScreenShotImage->geometry().right());
}

}  // namespace
}  // namespace velk
