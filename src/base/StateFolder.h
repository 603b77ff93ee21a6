#pragma once
// The user's own folder for what the program keeps between runs without being asked: copies of unsaved
// work and the old content of files written in place. It follows the XDG rule: $XDG_STATE_HOME when it
// is an absolute path, else ~/.local/state, then "velk-r7". Every user has their own, so nothing kept
// for one user is ever offered to another.
#include <QString>

namespace velk {

// "<state home>/velk-r7/<name>/" (trailing '/'), created with mode 0700 when missing; empty when it
// cannot be made or is not a folder of this user, with the reason in `error`.
QString UserStateFolder(const QString& name, QString* error = nullptr);

// One folder level kept for this user alone: made with mode 0700 when missing; a folder that exists must be a
// real folder (not a link) of this user, and loses what others may do in it. False, with the reason in
// `error`, when it is none of that. What the program keeps in its state folder (the log, copies of unsaved
// work) is written only into such folders.
bool MakeOwnPrivateFolder(const QString& path, QString* error = nullptr);

}  // namespace velk
