#pragma once
// The program's version block: named string values that the build embeds in the program file (an
// ELF section of its own) and the About window reads back from the file at run time.
//
// Block layout: a sequence of entries "<path>\0<value>\0" in UTF-8, ended by an empty path or by
// the end of the block. A path is "\StringFileInfo\<language and code page>\<key>", for example
// "\StringFileInfo\041904E3\ProductName".
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velk {

inline constexpr char kVersionSectionName[] = ".velk_version";
inline constexpr char kVersionLanguage[] = "041904E3";  // Russian, Windows-1251: the one the program reads

// The contents of the named section of an ELF file (32- or 64-bit, either byte order); empty when
// the file cannot be read, is not ELF, is damaged or has no such section.
QByteArray ReadElfSection(const QString& path, const QByteArray& sectionName);
// The version block of a program file; empty when it has none.
QByteArray LoadVersionBlock(const QString& path);
// Looks up "\StringFileInfo\041904E3\" + key; the text runs up to the value's terminating zero.
bool QueryVersionValue(const QByteArray& block, const QString& key, QString* value);
// Builds a block with every value stored under the given language and code page.
QByteArray BuildVersionBlock(const QString& language, const QList<QPair<QString, QString>>& values);

}  // namespace velk
