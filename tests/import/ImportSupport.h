#pragma once
// Test helpers of the import suite: texts in the encodings the files come in, and the texts of a row as the
// grid shows them.
#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace velk::testing {

inline QByteArray Cp1251(const QString& text) {
  QStringEncoder encoder("windows-1251");
  return encoder.encode(text);
}

inline QByteArray Utf8(const QString& text) {
  return text.toUtf8();
}

}  // namespace velk::testing
