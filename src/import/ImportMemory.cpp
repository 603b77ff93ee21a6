/*
 * Keeps the import dialog's choices in the settings file under one section, one entry per header
 * key, as "unit=…;dates=…;columns=…" pairs. RememberImportChoices writes only the choices that are
 * set, and RecallImportChoices reads back the same keys.
 */
#include "import/ImportMemory.h"

#include <QCryptographicHash>

#include "base/IniFile.h"

namespace velk {

namespace {

const QString kSection = QStringLiteral("Import");

}  // namespace

QString ImportHeaderKey(const QStringList& names) {
  QStringList plain;
  for (const QString& name : names) plain << name.simplified().toLower();
  // The names are joined with U+001F, not a space, so ["a b", "c"] and ["a", "b c"] get different
  // keys.
  const QByteArray hash = QCryptographicHash::hash(plain.join(QChar(0x1F)).toUtf8(), QCryptographicHash::Sha1);
  // The key keeps the first 20 hex digits (80 bits) of the SHA-1.
  return QStringLiteral("Header_") + QString::fromLatin1(hash.toHex().left(20));
}

std::optional<ImportChoices> RecallImportChoices(const QString& iniPath, const QString& headerKey) {
  const TIniFile ini(iniPath);
  const QString value = ini.ReadString(kSection, headerKey, QString());
  // An entry written with no choices set is an empty string, so it reads back as nothing
  // remembered.
  if (value.isEmpty()) return std::nullopt;
  ImportChoices choices;
  for (const QString& part : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
    // Taking section 1 to the end keeps any later '=' inside the value.
    const QString text = part.section(QLatin1Char('='), 1).trimmed();
    if (key == QLatin1String("unit")) choices.unit = ThicknessUnitFromKey(text);
    if (key == QLatin1String("dates")) choices.dateOrder = DateOrderFromKey(text);
    if (key == QLatin1String("columns")) {
      try {
        choices.columns = ColumnMapping::Parse(text);
      } catch (const ImportError&) {
        // a hand-edited value that is no mapping is as if none were kept
      }
    }
  }
  return choices;
}

void RememberImportChoices(const QString& iniPath, const QString& headerKey, const ImportChoices& choices) {
  QStringList parts;
  if (choices.unit) parts << QStringLiteral("unit=") + ThicknessUnitKey(*choices.unit);
  if (choices.dateOrder) parts << QStringLiteral("dates=") + DateOrderKey(*choices.dateOrder);
  if (choices.columns) parts << QStringLiteral("columns=") + choices.columns->Text();
  TIniFile ini(iniPath);
  ini.WriteString(kSection, headerKey, parts.join(QLatin1Char(';')));
  ini.UpdateFile();
}

}  // namespace velk
