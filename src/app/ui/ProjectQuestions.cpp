#include "app/ui/ProjectQuestions.h"

#include "base/ui/Prompts.h"

namespace velk {

namespace {

TQuestionAnswer AskYesNoCancel(QWidget* window, const QString& question) {
  switch (Prompts().Message(window, QMessageBox::Warning, question,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return TQuestionAnswer::Yes;
    case QMessageBox::No:
      return TQuestionAnswer::No;
    default:  // Cancel, Escape, the close box
      return TQuestionAnswer::Cancel;
  }
}

}  // namespace

TQuestionAnswer TWindowProjectQuestions::AskSaveChanges(const QString&, const QString& question) {
  return AskYesNoCancel(window_, question);
}

TQuestionAnswer TWindowProjectQuestions::AskOverwriteReplaced(const QString&, const QString& question) {
  return AskYesNoCancel(window_, question);
}

void TWindowProjectQuestions::ReportFailure(TProjectFailure failure, const QString& message, const QString&) {
  if (failure == TProjectFailure::DeleteFailed) return;
  Prompts().Message(window_, QMessageBox::Critical, message, QMessageBox::Ok);
}

}  // namespace velk
