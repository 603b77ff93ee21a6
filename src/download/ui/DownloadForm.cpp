#include "download/ui/DownloadForm.h"

#include <QFrame>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "base/ui/FormLayout.h"

namespace velk {

namespace {

// A navy bar on white whose percentage reads over both parts: black over the empty part and white
// over the filled one, split exactly where the bar ends (a style's single text colour is lost on
// the bar once it passes the middle).
class TwoToneGauge : public QProgressBar {
 public:
  using QProgressBar::QProgressBar;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect inner = rect().adjusted(1, 1, -1, -1);
    const int span = std::max(1, maximum() - minimum());
    const int filledWidth = static_cast<int>(qint64(inner.width()) * (value() - minimum()) / span);
    const QRect filled(inner.topLeft(), QSize(filledWidth, inner.height()));
    painter.fillRect(rect(), Qt::white);
    painter.fillRect(filled, QColor(0, 0, 128));
    painter.setPen(Qt::gray);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    if (!isTextVisible()) return;
    const QString label = text();
    painter.setClipRegion(QRegion(inner).subtracted(filled));
    painter.setPen(Qt::black);
    painter.drawText(inner, Qt::AlignCenter, label);
    painter.setClipRect(filled);
    painter.setPen(Qt::white);
    painter.drawText(inner, Qt::AlignCenter, label);
  }
};

}  // namespace

TDownloadForm::TDownloadForm(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Чтение из прибора"));
  setFixedSize(274, 98);
  UseLayoutFont(this);
  CenterOnDesktop(this);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 48 + 9 - 2, 273, 2);  // the bottom line of its band

  DownloadGauge = new TwoToneGauge(this);
  DownloadGauge->setGeometry(8, 16, 257, 25);
  DownloadGauge->setRange(0, 100);
  DownloadGauge->setValue(0);
  DownloadGauge->setTextVisible(true);
  DownloadGauge->setAlignment(Qt::AlignCenter);
  DownloadGauge->setFormat(QStringLiteral("%p%"));

  CancelButton = new QPushButton(QStringLiteral("Отмена"), this);
  CancelButton->setGeometry(184, 64, 81, 25);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TDownloadForm::WMProgress(int32_t value) {
  if (value <= 100) {
    DownloadGauge->setValue(std::clamp<int32_t>(value, 0, 100));
    return;
  }
  reject();
}

void TDownloadForm::done(int result) {
  FormClose();
  QDialog::done(result);
}

void TDownloadForm::FormClose() {
  closed_ = true;
}

void TDownloadForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Closed before it was shown (the final message came first): leave as soon as the modal loop runs, since
  // closing from inside show would happen before the loop starts and leave it waiting for ever.
  if (closed_)
    QMetaObject::invokeMethod(
        this, [this] { QDialog::done(QDialog::Rejected); }, Qt::QueuedConnection);
}

void TDownloadForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // Esc does not cancel the read
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace velk
