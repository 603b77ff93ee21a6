#pragma once
// The pictures of the main window's actions and of the record navigator. Each comes from the
// desktop's icon theme when it has one, else from the program's own drawings.
#include <QIcon>

namespace velk {

enum class ActionPicture : int {
  Create = 0,
  Open,
  Save,
  SaveAs,
  Close,
  Exit,
  Report,
  ReadArchive,
  DeleteAll,
  CancelChanges,
  ScreenCapture,
  About,
  Export,
  // The pictures of the actions added after the program's own.
  Undo,
  Redo,
  SummaryReport,
  Limits,
};
inline constexpr int kActionPictureCount = 17;

QIcon ImageList(ActionPicture picture);

enum class NavigatorButton : int { First = 0, Prior, Next, Last, Delete };
QIcon NavigatorIcon(NavigatorButton button);

}  // namespace velk
