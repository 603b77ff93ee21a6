/*
 * The "О программе" dialog builds its labels at fixed pixel places in the constructor, and all of
 * them stay empty until LoadVersionInfo fills them from the version block of a program file.
 * LoadVersionInfo also keeps the product name and the mail and web addresses. The two click
 * handlers read those fields: the mail one builds a mailto link with the product name as its
 * subject, and the web one opens the stored address. The year label can only be placed once the
 * version text is known, so PlaceYearLabel runs inside LoadVersionInfo after both are set.
 */
#include "app/ui/AboutForm.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <algorithm>

#include "app/ui/UrlOpener.h"
#include "base/VersionInfo.h"

namespace velk {

namespace {

// The dialog's fixed client size; setFixedSize in the constructor keeps it from being resized.
constexpr int kClientWidth = 323;
constexpr int kClientHeight = 200;
// The year's left edge while the version text is short; PlaceYearLabel never moves the year
// further left than this.
constexpr int kYearLeft = 104;

// A label that reports a left click, for the mail and web links.
class LinkLabel : public QLabel {
 public:
  LinkLabel(QWidget* parent, std::function<void()> onClick) : QLabel(parent), onClick_(std::move(onClick)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The click fires only when the release lands inside the label, so pressing and dragging off
    // cancels it; the base handler runs in either case.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    QLabel::mouseReleaseEvent(event);
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutForm"));
  setWindowTitle(QStringLiteral("О программе"));
  // A small tool window with a caption and no caption buttons.
  setWindowFlags(Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(kClientWidth, kClientHeight);
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  // Only the two wrapping labels get a fixed size. The others take their width from their text
  // through adjustSize in LoadVersionInfo.
  ProductNameLabel = AddLabel("ProductNameLabel", 16, 16);
  CommentsLabel = AddLabel("CommentsLabel", 16, 32, QSize(249, 25), true);
  FileVersionLabel = AddLabel("FileVersionLabel", 16, 64);
  YearLabel = AddLabel("YearLabel", kYearLeft, 64);
  CompanyNameLabel = AddLabel("CompanyNameLabel", 16, 88);
  CompanyPhoneLabel = AddLabel("CompanyPhoneLabel", 16, 104, QSize(297, 25), true);
  CompanyEMailLabel = AddLink("CompanyEMailLabel", 16, 136, &TAboutForm::CompanyEMailLabelClick);
  CompanyWebLabel = AddLink("CompanyWebLabel", 184, 136, &TAboutForm::CompanyWebLabelClick);

  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  // 152 + 9 - 2 = 159, so the 2-pixel line covers rows 159 and 160, the last two of the band from
  // 152 to 160.
  bevel->setGeometry(0, 152 + 9 - 2, 321, 2);  // the line along the bottom of its 9-pixel band

  auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
  close->setObjectName(QStringLiteral("CloseButton"));
  close->setGeometry(232, 168, 81, 25);
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);  // Escape closes through reject()
}

QLabel* TAboutForm::AddLabel(const char* objectName, int left, int top, QSize fixedSize, bool wrap) {
  auto* label = new QLabel(this);
  label->setObjectName(QLatin1String(objectName));
  // Plain text, so values read from the version block are shown as written and never rendered as
  // markup.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->move(left, top);
  // The default QSize is invalid, so a call without a size leaves the label to size itself.
  if (fixedSize.isValid()) label->setFixedSize(fixedSize);
  return label;
}

QLabel* TAboutForm::AddLink(const char* objectName, int left, int top, void (TAboutForm::*onClick)()) {
  // The lambda holds `this`. The label is a child of the dialog and is deleted with it, so the
  // pointer cannot outlive the dialog.
  auto* label = new LinkLabel(this, [this, onClick] { (this->*onClick)(); });
  label->setObjectName(QLatin1String(objectName));
  label->setTextFormat(Qt::PlainText);
  label->move(left, top);
  QFont underlined = label->font();
  underlined.setUnderline(true);
  label->setFont(underlined);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::blue);
  label->setPalette(palette);
  label->setCursor(Qt::PointingHandCursor);
  return label;
}

void TAboutForm::LoadVersionInfo(const QString& path) {
  const QByteArray block = LoadVersionBlock(path);
  // Without a block every label stays empty, and so do all three addresses, so both click handlers
  // return at once.
  if (block.isEmpty()) return;
  auto show = [](QLabel* label, const QString& text) {
    label->setText(text);
    // Wrapping labels keep their fixed box. The others resize to their text, and PlaceYearLabel
    // needs that to read the version label's right edge.
    if (!label->wordWrap()) label->adjustSize();
  };
  QString v;
  if (QueryVersionValue(block, QStringLiteral("ProductName"), &v)) {
    productName_ = v;
    show(ProductNameLabel, v);
  }
  if (QueryVersionValue(block, QStringLiteral("Comments"), &v)) show(CommentsLabel, v);
  if (QueryVersionValue(block, QStringLiteral("FileVersion"), &v))
    show(FileVersionLabel, QStringLiteral("Версия ") + v + QLatin1Char(','));
  if (QueryVersionValue(block, QStringLiteral("Year"), &v)) show(YearLabel, v);
  // Placed after both the version and the year are set, because it reads the version label's
  // geometry. It also runs when neither key is found.
  PlaceYearLabel();
  if (QueryVersionValue(block, QStringLiteral("CompanyName"), &v)) show(CompanyNameLabel, v);
  if (QueryVersionValue(block, QStringLiteral("CompanyPhone"), &v))
    show(CompanyPhoneLabel, QStringLiteral("тел. ") + v);
  if (QueryVersionValue(block, QStringLiteral("CompanyEMail"), &v)) {
    emailAddress_ = v;
    show(CompanyEMailLabel, QStringLiteral("e-mail: ") + v);
  }
  if (QueryVersionValue(block, QStringLiteral("CompanyWeb"), &v)) {
    webAddress_ = QStringLiteral("http://") + v;
    show(CompanyWebLabel, webAddress_);
  }
}

// The year reads as the continuation of the version line: it keeps its place while the version
// leaves room for a space before it, and moves right behind a longer version, never touching it.
void TAboutForm::PlaceYearLabel() {
  // Example: the version label starts at 16 and is 80 wide, so right() is 95 and versionRight is
  // 96; with a 3-pixel space that gives 99, and the year stays at 104. At a width of 100, right()
  // is 115, giving 116 + 3 = 119, and the year moves to 119. With empty text the value is 0 + gap,
  // so the year stays at 104.
  const int versionRight = FileVersionLabel->text().isEmpty() ? 0 : FileVersionLabel->geometry().right() + 1;
  const int gap = FileVersionLabel->fontMetrics().horizontalAdvance(QLatin1Char(' '));
  YearLabel->move(std::max(kYearLeft, versionRight + gap), YearLabel->y());
}

void TAboutForm::CompanyEMailLabelClick() {
  if (emailAddress_.isEmpty()) return;
  // The product name kept by LoadVersionInfo becomes the subject; it is empty when the block had
  // no ProductName.
  OpenWithDesktop(QStringLiteral("mailto:") + emailAddress_ + QStringLiteral("?subject=") + productName_);
}

void TAboutForm::CompanyWebLabelClick() {
  if (webAddress_.isEmpty()) return;
  OpenWithDesktop(webAddress_);
}

}  // namespace velk
