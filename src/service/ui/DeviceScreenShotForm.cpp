/*
 * Builds the fixed-size capture window by hand and sends every change of picture or colour through
 * DrawPicture, which renders pixels_ in inkColor_ on backgroundColor_ and hands one image to the
 * label, the picture file and the clipboard. GetPictureButtonClick fetches screen data over
 * engine_ into screenData_, then either decodes it into pixels_ or clears the picture and reports
 * the link error. The user's handlers run inside ReportingErrors, so a thrown std::exception
 * becomes a message. The constructor puts the cleared picture straight into the label, so building
 * the window writes no file and leaves the clipboard alone.
 */
#include "service/ui/DeviceScreenShotForm.h"

#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <exception>

#include "base/ui/Prompts.h"
#include "base/ui/FormLayout.h"
#include "link/CommEngine.h"

namespace velk {

namespace {

// Draws a 96 by 14 swatch, the icon size the colour choosers use, with a black outline; the
// rectangle is shrunk by one pixel on the right and bottom because a one-pixel pen around the full
// rect would fall outside the pixmap.
QIcon ColorSwatch(TColor color) {
  QPixmap swatch(96, 14);
  swatch.fill(ToQColor(color));
  QPainter painter(&swatch);
  painter.setPen(Qt::black);
  painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
  return QIcon(swatch);
}

// A bevel drawn as the bottom line of its band.
QFrame* MakeBottomLine(QWidget* parent, const QRect& band) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  // The line takes the band's last two rows: for QRect(0, 97, 321, 8), bottom() is 104, so the
  // line covers rows 103 and 104.
  line->setGeometry(band.x(), band.bottom() - 1, band.width(), 2);
  return line;
}

// Tightens the letters of a caption that the button's fixed width would otherwise clip.
void FitCaption(QPushButton* button) {
  constexpr int kStyleMargins = 12;
  QFont font = button->font();
  // Spacing goes from 0 toward -1 pixel in steps of 0.1 and stops at the first value where the
  // text plus 12 pixels of style margin fits the width; if none fits, the tightest value tried
  // stays.
  for (qreal spacing = 0; spacing > -1.0; spacing -= 0.1) {
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    if (QFontMetrics(font).horizontalAdvance(button->text()) + kStyleMargins <= button->width()) break;
  }
  button->setFont(font);
}

}  // namespace

TDeviceScreenShotForm::TDeviceScreenShotForm(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Снимок экрана прибора"));
  setFixedSize(322, 142);
  UseLayoutFont(this);
  CenterOnDesktop(this);
  BuildControls();
  ClearPicture();
  DeviceScreenShotImage->setPixmap(QPixmap::fromImage(pixels_.ToImage(inkColor_, backgroundColor_)));
}

TDeviceScreenShotForm::~TDeviceScreenShotForm() = default;

void TDeviceScreenShotForm::BuildControls() {
  DeviceScreenShotImage = new QLabel(this);
  DeviceScreenShotImage->setGeometry(8, 8, kPictureWidth, kPictureHeight);
  DeviceScreenShotImage->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Label1 = new QLabel(QStringLiteral("Перо"), this);
  Label1->move(152, 16);
  Label1->adjustSize();
  Label2 = new QLabel(QStringLiteral("Фон"), this);
  Label2->move(152, 48);
  Label2->adjustSize();

  InkColorComboBox = MakeColorComboBox(QRect(184, 8, 129, 22));
  BackgroundColorComboBox = MakeColorComboBox(QRect(184, 40, 129, 22));
  // The choosers get their initial empty selection before these connections exist, so that fires
  // no handler; later selections made from code are blocked in SelectColor.
  connect(InkColorComboBox, &QComboBox::currentIndexChanged, this, [this] { InkColorComboBoxChange(); });
  connect(BackgroundColorComboBox, &QComboBox::currentIndexChanged, this, [this] { BackgroundColorComboBoxChange(); });

  GetPictureButton = new QPushButton(QStringLiteral("Обновить изображение"), this);
  GetPictureButton->setGeometry(184, 72, 129, 25);
  GetPictureButton->setAutoDefault(false);
  FitCaption(GetPictureButton);
  connect(GetPictureButton, &QPushButton::clicked, this, [this] { GetPictureButtonClick(); });

  Bevel1 = MakeBottomLine(this, QRect(0, 97, 321, 8));

  CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
  CloseButton->setGeometry(232, 112, 81, 25);
  CloseButton->setDefault(true);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);

  setTabOrder(CloseButton, InkColorComboBox);
  setTabOrder(InkColorComboBox, BackgroundColorComboBox);
  setTabOrder(BackgroundColorComboBox, GetPictureButton);
  CloseButton->setFocus();
}

QComboBox* TDeviceScreenShotForm::MakeColorComboBox(const QRect& geometry) {
  auto* comboBox = new QComboBox(this);
  comboBox->setGeometry(geometry);
  comboBox->setIconSize(QSize(96, 14));
  // Each item has no text, only the swatch, and keeps the colour itself as item data, which the
  // change handlers read back.
  for (TColor color : kStandardColors) comboBox->addItem(ColorSwatch(color), QString(), color);
  comboBox->setCurrentIndex(-1);
  return comboBox;
}

void TDeviceScreenShotForm::SelectColor(QComboBox* comboBox, TColor color) {
  // Selecting from code is not a user's choice: the setter redraws itself.
  const QSignalBlocker blocker(comboBox);
  comboBox->setCurrentIndex(StandardColorIndex(color));
}

void TDeviceScreenShotForm::SetInkColor(TColor color) {
  inkColor_ = color;
  SelectColor(InkColorComboBox, color);
  // DrawPicture is not wrapped here, so a picture file that cannot be written throws out of this
  // setter to its caller.
  DrawPicture();
}

void TDeviceScreenShotForm::SetBackgroundColor(TColor color) {
  backgroundColor_ = color;
  SelectColor(BackgroundColorComboBox, color);
  DrawPicture();
}

void TDeviceScreenShotForm::DrawPicture() {
  const QImage image = pixels_.ToImage(inkColor_, backgroundColor_);
  DeviceScreenShotImage->setPixmap(QPixmap::fromImage(image));
  if (!pictureFileName_.isEmpty()) SavePictureFile(image, pictureFileName_);
  QGuiApplication::clipboard()->setImage(image);
}

template <typename Fn>
void TDeviceScreenShotForm::ReportingErrors(Fn&& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    ShowError(this, QString::fromUtf8(error.what()));
  }
}

void TDeviceScreenShotForm::GetPictureButtonClick() {
  ReportingErrors([this] {
    // Without an engine the click takes the same path as a failed fetch, with
    // CE_DEVICE_REPLY_ERROR as the status; 0 means the fetch succeeded.
    const TStatus status = engine_ ? FetchScreenData(*engine_, screenData_) : TStatus(CE_DEVICE_REPLY_ERROR);
    if (status == 0) {
      pixels_.Decode(screenData_);
      DrawPicture();
      return;
    }
    ClearPicture();
    DrawPicture();  // a picture file that cannot be written ends the handler before the link message
    ShowError(this, QStringLiteral("Обшибка связи:") + QChar(13) + TCommEngine::GetErrorText(status));
  });
}

void TDeviceScreenShotForm::InkColorComboBoxChange() {
  // Index -1 means no selection, as after a colour that is not offered; the stored colour is then
  // kept.
  if (InkColorComboBox->currentIndex() < 0) return;
  inkColor_ = InkColorComboBox->currentData().toInt();
  ReportingErrors([this] { DrawPicture(); });
}

void TDeviceScreenShotForm::BackgroundColorComboBoxChange() {
  if (BackgroundColorComboBox->currentIndex() < 0) return;
  backgroundColor_ = BackgroundColorComboBox->currentData().toInt();
  ReportingErrors([this] { DrawPicture(); });
}

void TDeviceScreenShotForm::reject() {
  done(QDialog::Accepted);
}

}  // namespace velk
