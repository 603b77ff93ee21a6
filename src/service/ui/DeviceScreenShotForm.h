#pragma once
// "Снимок экрана прибора": shows the gauge's screen in two chosen colours, and after every redraw writes it to
// the picture file and puts it on the clipboard. The link is opened by the command before the window is shown.
#include <QDialog>
#include <QString>

#include "service/ScreenShot.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;

namespace velk {

class TCommEngine;

class TDeviceScreenShotForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDeviceScreenShotForm(QWidget* owner = nullptr);
  ~TDeviceScreenShotForm() override;

  TColor InkColor() const { return inkColor_; }
  TColor BackgroundColor() const { return backgroundColor_; }
  // Store the colour, select it in its chooser (no selection for a colour that is not offered) and redraw.
  void SetInkColor(TColor color);
  void SetBackgroundColor(TColor color);

  QString PictureFileName() const { return pictureFileName_; }
  void SetPictureFileName(const QString& path) { pictureFileName_ = path; }
  // The open link, owned by the command.
  TCommEngine* Engine() const { return engine_; }
  void SetEngine(TCommEngine* engine) { engine_ = engine; }

  const ScreenPicture& Pixels() const { return pixels_; }
  void ClearPicture() { pixels_.ClearPicture(); }
  // Paints the picture, writes the picture file when a name is set, then puts the picture on the clipboard.
  // Throws std::runtime_error when the file cannot be written; the clipboard then keeps what it held.
  void DrawPicture();

  void GetPictureButtonClick();
  void InkColorComboBoxChange();
  void BackgroundColorComboBoxChange();

  QLabel* DeviceScreenShotImage = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* InkColorComboBox = nullptr;
  QComboBox* BackgroundColorComboBox = nullptr;
  QPushButton* GetPictureButton = nullptr;
  QFrame* Bevel1 = nullptr;
  QPushButton* CloseButton = nullptr;

 public slots:
  // Enter, Esc and "Закрыть" all end the window with the result OK.
  void reject() override;

 private:
  void BuildControls();
  QComboBox* MakeColorComboBox(const QRect& geometry);
  static void SelectColor(QComboBox* comboBox, TColor color);
  // Runs a handler and shows any error it raises, so the window stays usable.
  template <typename Fn>
  void ReportingErrors(Fn&& handler);

  TColor inkColor_ = kBlack;
  TColor backgroundColor_ = kWhite;
  QString pictureFileName_;
  ScreenPicture pixels_;
  ScreenData screenData_{};
  TCommEngine* engine_ = nullptr;
};

}  // namespace velk
