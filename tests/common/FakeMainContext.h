#pragma once
// The main window as a command sees it, for the suites that run window commands without the window:
// a project store, the folder the file dialogs start in, and a plain widget to own the dialogs.
#include <QString>
#include <QWidget>
#include <utility>

#include "base/ui/MainContext.h"
#include "project/MainDataModule.h"

namespace velk::testing {

class FakeMainContext final : public MainContext {
 public:
  FakeMainContext(TMainDataModule& store, QString projectPath) : store_(store), projectPath_(std::move(projectPath)) {}
  QWidget* Window() override { return &window_; }
  TMainDataModule& DataModule() override { return store_; }
  QString GetProjectPath() const override { return projectPath_; }
  int32_t InkColor() const override { return 0; }
  void SetInkColor(int32_t) override {}
  int32_t BackgroundColor() const override { return 0xFFFFFF; }
  void SetBackgroundColor(int32_t) override {}
  void FocusGrid() override {}

 private:
  TMainDataModule& store_;
  QString projectPath_;
  QWidget window_;
};

}  // namespace velk::testing
