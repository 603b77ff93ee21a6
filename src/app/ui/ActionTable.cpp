/*
 * Creates actions owned by the owner widget from ActionRow data, all disabled at first. Each
 * handler is wrapped so it runs only while the running predicate holds, and then through
 * RunGuarded. Fill lays out a menu or a tool bar from a list in which a null entry, kSeparator,
 * stands for a separator.
 */
#include "app/ui/ActionTable.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

#include "app/ui/Application.h"

namespace velk {

ActionTable::ActionTable(QWidget* owner, std::function<bool()> running) : owner_(owner), running_(std::move(running)) {}

QAction* ActionTable::Add(const ActionRow& row) {
  auto* action = new QAction(row.caption, owner_);
  action->setObjectName(QLatin1String(row.name));
  action->setToolTip(row.shortHint);
  action->setStatusTip(row.longHint);
  if (row.picture) action->setIcon(ImageList(*row.picture));
  if (!row.key.isEmpty()) action->setShortcut(row.key);
  action->setEnabled(false);  // the action list stays suspended until the start-up switches it on
  action->setVisible(!row.hidden);
  if (row.handler) Connect(action, row.handler);
  return action;
}

void ActionTable::Connect(QAction* action, std::function<void()> handler) {
  QObject::connect(action, &QAction::triggered, owner_, [this, handler = std::move(handler)] {
    // The predicate is asked at each trigger rather than at connect time, so switching the action
    // list off stops the handlers without disconnecting them.
    if (!running_()) return;
    RunGuarded(owner_, handler);
  });
}

void ActionTable::Fill(QMenu* menu, const QList<QAction*>& items) {
  for (QAction* item : items) {
    if (item)
      menu->addAction(item);
    else
      menu->addSeparator();
  }
}

void ActionTable::Fill(QToolBar* toolBar, const QList<QAction*>& items) {
  for (QAction* item : items) {
    if (item)
      toolBar->addAction(item);
    else
      toolBar->addSeparator();
  }
}

}  // namespace velk
