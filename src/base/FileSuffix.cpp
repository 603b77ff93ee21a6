/*
 * Gives a typed path the dialog's default extension unless its last path component already ends in
 * that or another accepted extension, compared without regard to case.
 */
#include "base/FileSuffix.h"

namespace velk {

namespace {

bool EndsWithSuffix(const QString& fileName, const QString& suffix) {
  // The length test wants at least one character before the dot: a bare ".cdsm" counts as a name,
  // not as an extension.
  return !suffix.isEmpty() && fileName.size() > suffix.size() + 1 &&
         fileName.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive);
}

}  // namespace

QString WithDefaultSuffix(const QString& path, const QString& defaultSuffix, const QStringList& ownSuffixes) {
  if (path.isEmpty() || defaultSuffix.isEmpty() || path.endsWith(QLatin1Char('/'))) return path;
  const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
  if (EndsWithSuffix(fileName, defaultSuffix)) return path;
  for (const QString& suffix : ownSuffixes)
    if (EndsWithSuffix(fileName, suffix)) return path;
  return path.endsWith(QLatin1Char('.')) ? path + defaultSuffix : path + QLatin1Char('.') + defaultSuffix;
}

}  // namespace velk
