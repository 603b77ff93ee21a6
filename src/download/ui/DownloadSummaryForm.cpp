/*
 * Builds a fixed-size modal summary with two captions and two count labels placed at fixed pixel
 * positions. The setters replace a count's text and resize its label to fit, and every way of
 * closing the window ends with accept.
 */
#include "download/ui/DownloadSummaryForm.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "base/ui/FormLayout.h"

namespace velk {

TDownloadSummaryForm::TDownloadSummaryForm(QWidget* owner)
    : QDialog(owner, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setWindowTitle(QStringLiteral("Результаты чтения"));
  setFixedSize(194, 119);
  UseLayoutFont(this);
  CenterOnDesktop(this);

  Bevel1 = new QFrame(this);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(0, 72 + 9 - 2, 193, 2);  // the bottom line of its band

  Label1 = new QLabel(QStringLiteral("В памяти прибора"), this);
  Label1->move(16, 16);
  Label1->adjustSize();
  Label2 = new QLabel(QStringLiteral("Добавлено в проект"), this);
  Label2->move(16, 56);
  Label2->adjustSize();
  // Both counts read 0 until the setters are called.
  ResultsInDeviceMemoryLabel = new QLabel(QStringLiteral("0"), this);
  ResultsInDeviceMemoryLabel->move(152, 16);
  ResultsAddedToProjectLabel = new QLabel(QStringLiteral("0"), this);
  ResultsAddedToProjectLabel->move(152, 56);
  // Sized after the text is set; the setters resize again, since a longer number would be clipped
  // at the old width.
  ResultsInDeviceMemoryLabel->adjustSize();
  ResultsAddedToProjectLabel->adjustSize();

  CloseButton = new QPushButton(QStringLiteral("Закрыть"), this);
  CloseButton->setGeometry(104, 88, 81, 25);
  // The default button, so Enter closes the window.
  CloseButton->setDefault(true);
  connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TDownloadSummaryForm::SetResultsInDeviceMemory(int32_t count) {
  ResultsInDeviceMemoryLabel->setText(QString::number(count));
  ResultsInDeviceMemoryLabel->adjustSize();
}

void TDownloadSummaryForm::SetResultsAddedToProject(int32_t count) {
  ResultsAddedToProjectLabel->setText(QString::number(count));
  ResultsAddedToProjectLabel->adjustSize();
}

// Esc and any other reject are turned into accept, so exec returns Accepted however the window is
// closed.
void TDownloadSummaryForm::reject() {
  accept();
}

}  // namespace velk
