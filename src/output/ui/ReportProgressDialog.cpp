/*
 * Provides a cancellable progress window that long work drives through Step: each call moves the
 * bar to done/total percent and processes pending events, so the window repaints and Cancel can be
 * clicked, then returns false once cancelled. Cancel, Escape and the close box only set a flag;
 * the dialog stays open and the caller decides when to stop.
 */
#include "output/ui/ReportProgressDialog.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "output/ui/ReportLanguage.h"

namespace velk {

ReportProgressDialog::ReportProgressDialog(const QString& text, QWidget* parent)
    : QDialog(parent), label_(new QLabel(text, this)), bar_(new QProgressBar(this)) {
  setObjectName(QStringLiteral("ReportProgressDialog"));
  setWindowTitle(ReportEngine::tr("Report"));
  setWindowModality(Qt::ApplicationModal);
  setMinimumWidth(320);
  // Plain text, so the caption is never read as rich text.
  label_->setTextFormat(Qt::PlainText);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  auto* cancel = new QPushButton(ReportEngine::tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  connect(cancel, &QPushButton::clicked, this, &ReportProgressDialog::Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(bar_);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
}

bool ReportProgressDialog::Step(int done, int total) {
  // For example, 3 of 8 gives 37%; the 64-bit product keeps done*100 from overflowing, and a total
  // of 0 shows a full bar.
  bar_->setValue(total > 0 ? int(qint64(done) * 100 / total) : 100);
  QApplication::processEvents();
  return !cancelled_;
}

void ReportProgressDialog::Cancel() {
  cancelled_ = true;
}

// Escape and the close box cancel as the button does; the work notices at its next step.
void ReportProgressDialog::reject() {
  Cancel();
}

}  // namespace velk
