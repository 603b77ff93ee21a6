#pragma once
// Hands a document or an address to the desktop (browser, mail program, PDF viewer). The result is
// not looked at by the callers: a missing viewer is not reported.
#include <QString>
#include <functional>

namespace velk {

// `target` is an address ("http://...", "mailto:...") or a local file path.
void OpenWithDesktop(const QString& target);
// Replaces the desktop for tests (the function receives the target text); empty restores it.
void SetDesktopOpenerForTesting(std::function<void(const QString&)> opener);

}  // namespace velk
