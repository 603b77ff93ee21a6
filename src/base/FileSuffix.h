#pragma once
// The extension a typed file name is given. Names of objects carry dots of their own ("ДКВР-10 зав.4512
// барабан", "Линия 4.2"): only an ending the dialog itself offers counts as the file's extension, so such a
// name is written with it and shows in the dialogs that look for it.
#include <QString>
#include <QStringList>

namespace velk {

// The path with ".<defaultSuffix>" appended unless its file name already ends with "." and one of
// `ownSuffixes` or the default suffix (in any case: "P.CDSM" stays). Suffixes are given without the dot.
// A file name ending in a dot gets the suffix after that dot. An empty path, a folder path (ending in "/")
// and an empty default suffix leave the path as it is.
QString WithDefaultSuffix(const QString& path, const QString& defaultSuffix, const QStringList& ownSuffixes = {});

}  // namespace velk
