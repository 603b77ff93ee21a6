#pragma once
// What a command run from the main window may use of it. The main window implements this; the
// commands of the download, service and output windows take it, so they never depend on the window.
#include <QString>
#include <cstdint>

class QWidget;

namespace velk {

class TMainDataModule;

class MainContext {
 public:
  virtual ~MainContext() = default;
  virtual QWidget* Window() = 0;               // owner of the command's windows and dialogs
  virtual TMainDataModule& DataModule() = 0;   // the project store
  virtual QString GetProjectPath() const = 0;  // folder offered by file dialogs
  virtual int32_t InkColor() const = 0;        // screen-capture colours, 0x00BBGGRR
  virtual void SetInkColor(int32_t color) = 0;
  virtual int32_t BackgroundColor() const = 0;
  virtual void SetBackgroundColor(int32_t color) = 0;
  virtual void FocusGrid() = 0;  // gives the measurement grid the focus when it can take it
};

}  // namespace velk
