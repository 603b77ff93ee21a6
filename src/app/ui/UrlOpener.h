#pragma once
// Hands a document or an address to the desktop (browser, mail program, PDF viewer).
#include <QString>
#include <functional>

class QObject;

namespace velk {

// `target` is an address ("http://...", "mailto:...") or a local file path. The result is not looked at:
// the About box's links stay quiet when nothing takes them.
void OpenWithDesktop(const QString& target);

// Hands the local file `path` to the desktop's opener (xdg-open) and watches it: `failed` runs later, on
// the thread of `context`, when no program took the file (no opener, no program for its type, or the
// program could not start). Nothing runs once `context` is gone. A viewer that the opener waits for may
// keep running after the program ends.
void OpenDocumentWithDesktop(const QString& path, QObject* context, std::function<void()> failed);

// Replaces the desktop for tests (the function receives the target text; a document counts as taken);
// empty restores it.
void SetDesktopOpenerForTesting(std::function<void(const QString&)> opener);

}  // namespace velk
