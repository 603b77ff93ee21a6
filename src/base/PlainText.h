#pragma once
// Texts of users and of files (material and object names, comments, file names, lock holders) on their way to
// a terminal or a tab-separated line. Such a text may hold anything: a tab or a line break would split a line
// into columns or lines that were never there, and an ESC sequence would be run by the terminal.
#include <QString>
#include <QStringList>

namespace velk {

// True for the characters a terminal acts on instead of showing them: C0 controls, DEL and C1 controls.
bool IsControlCharacter(QChar c);

// One field of a tab-separated line: a line break (CR LF, CR or LF) becomes "\n", a tab "\t", and every other
// control character "\xHH" (ESC: "\x1b"), so that a field stays one field on one line.
QString TabSeparatedCell(const QString& text);

// The fields escaped and joined with tabs, without the line end. A line that would start with "#" starts
// with "\#" instead: "#" begins the comment lines of these outputs (the rows without a pair of compare).
QString TabSeparatedLine(const QStringList& fields);

// A message for a terminal: control characters other than line breaks and tabs are left out.
QString WithoutControlCharacters(const QString& text);

}  // namespace velk
