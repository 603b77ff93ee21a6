#pragma once
// "О программе": product, version and maker, read from the version block of the program file.
#include <QDialog>

class QLabel;

namespace velk {

class TAboutForm : public QDialog {
  Q_OBJECT
 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  // Fills the labels and the link addresses from the version block of the file at `path`; a file
  // without a block, or a key the block lacks, leaves its label empty.
  void LoadVersionInfo(const QString& path);

  QString ProductName() const { return productName_; }
  QString EMailAddress() const { return emailAddress_; }
  QString WebAddress() const { return webAddress_; }

  void CompanyEMailLabelClick();
  void CompanyWebLabelClick();

 private:
  QLabel* AddLabel(const char* objectName, int left, int top, QSize fixedSize = {}, bool wrap = false);
  QLabel* AddLink(const char* objectName, int left, int top, void (TAboutForm::*onClick)());
  void PlaceYearLabel();

  QString productName_;
  QString emailAddress_;
  QString webAddress_;
  QLabel* ProductNameLabel = nullptr;
  QLabel* CommentsLabel = nullptr;
  QLabel* FileVersionLabel = nullptr;
  QLabel* YearLabel = nullptr;
  QLabel* CompanyNameLabel = nullptr;
  QLabel* CompanyPhoneLabel = nullptr;
  QLabel* CompanyEMailLabel = nullptr;
  QLabel* CompanyWebLabel = nullptr;
};

}  // namespace velk
