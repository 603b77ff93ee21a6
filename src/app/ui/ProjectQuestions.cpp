/*
 * Answers the project workflow's questions and failures with message boxes on window_: each
 * question becomes a Yes/No/Cancel warning, and failures a critical message.
 */
#include "app/ui/ProjectQuestions.h"

#include "base/ui/Prompts.h"

namespace velk {

namespace {

QuestionAnswer AskYesNoCancel(QWidget* window, const QString& question) {
  switch (Prompts().Message(window, QMessageBox::Warning, question,
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return QuestionAnswer::Yes;
    case QMessageBox::No:
      return QuestionAnswer::No;
    default:  // Cancel, Escape, the close box
      return QuestionAnswer::Cancel;
  }
}

}  // namespace

// Only the question text is shown; the first argument is ignored.
QuestionAnswer WindowProjectQuestions::AskSaveChanges(const QString&, const QString& question) {
  return AskYesNoCancel(window_, question);
}

QuestionAnswer WindowProjectQuestions::AskOverwriteReplaced(const QString&, const QString& question) {
  return AskYesNoCancel(window_, question);
}

void WindowProjectQuestions::ReportFailure(ProjectFailure failure, const QString& message, const QString&) {
  // A failed delete is shown to no one; every other failure gets its message.
  if (failure == ProjectFailure::DeleteFailed) return;
  Prompts().Message(window_, QMessageBox::Critical, message, QMessageBox::Ok);
}

}  // namespace velk
