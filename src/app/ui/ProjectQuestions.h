#pragma once
// The project workflow's questions, answered by the user in message boxes over the main window.
#include "project/ProjectWorkflow.h"

class QWidget;

namespace velk {

class WindowProjectQuestions final : public ProjectQuestions {
 public:
  explicit WindowProjectQuestions(QWidget* window) : window_(window) {}
  QuestionAnswer AskSaveChanges(const QString& path, const QString& question) override;
  QuestionAnswer AskOverwriteReplaced(const QString& path, const QString& question) override;
  // The program's own message with the error icon; the window names no underlying reason, and says
  // nothing about a file a new project could not replace.
  void ReportFailure(ProjectFailure failure, const QString& message, const QString& reason) override;

 private:
  QWidget* window_;
};

}  // namespace velk
