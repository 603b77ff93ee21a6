#pragma once
// The main window's actions, built from rows of data (name, caption, hints, picture, key, handler)
// instead of one block of code per action, and the menus and tool bar filled from lists of them.
//
// A feature adds its action as one more row after the program's own ones, and adds it to a menu or
// the tool bar after a separator following the program's own items.
#include <QKeySequence>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "app/ui/ActionIcons.h"

class QAction;
class QMenu;
class QToolBar;
class QWidget;

namespace velk {

struct ActionRow {
  const char* name;   // the action's object name
  QString caption;    // menu text
  QString shortHint;  // tooltip of its tool bar button
  QString longHint;   // what the status bar shows while it is pointed at
  std::optional<ActionPicture> picture = std::nullopt;
  QKeySequence key = {};
  std::function<void()> handler = {};  // none: choosing the action does nothing
  bool hidden = false;                 // hidden together with its menu item
};

class ActionTable {
 public:
  // Handlers run only while `running` says the action list runs, each through the general error handler
  // of `owner`, which also owns the actions.
  ActionTable(QWidget* owner, std::function<bool()> running);

  // A new action, disabled until the action list is switched on.
  QAction* Add(const ActionRow& row);
  // Runs `handler` when `action` is triggered, under the same rules as the rows' handlers.
  void Connect(QAction* action, std::function<void()> handler);

  // A separator in a list given to Fill.
  static constexpr QAction* kSeparator = nullptr;
  static void Fill(QMenu* menu, const QList<QAction*>& items);
  static void Fill(QToolBar* toolBar, const QList<QAction*>& items);

 private:
  QWidget* owner_;
  std::function<bool()> running_;
};

}  // namespace velk
