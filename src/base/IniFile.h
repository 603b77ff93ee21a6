#pragma once
// A Windows-style profile file: "[Section]" lines and "Key=Value" lines. Section and key names
// compare without regard to case, values are taken as they stand (surrounding blanks trimmed, no
// quoting). Writing keeps every other line of the file, in its order, and replaces the file
// atomically, so a failed write never leaves half a settings file behind.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace velk {

// Reads a 32-bit integer the way the settings file stores it: decimal, or hexadecimal with the
// prefix "$", "0x" or "0X", with an optional sign. Hexadecimal values up to FFFFFFFF wrap into
// the signed range (colour values). Anything else gives nothing.
std::optional<int32_t> ParseProfileInteger(const QString& text);

class TIniFile {
 public:
  // Reads the file at path; a missing or unreadable file reads as empty.
  explicit TIniFile(QString path);

  const QString& Path() const { return path_; }
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  int32_t ReadInteger(const QString& section, const QString& key, int32_t defaultValue) const;
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int32_t value);
  // Writes the file; throws std::runtime_error (UTF-8 text naming the file) when it cannot.
  void UpdateFile() const;

  // The file's text as it would be written (tests, diagnostics).
  QString Text() const;
  void SetText(const QString& text);

 private:
  struct Location {
    int sectionLine = -1;  // index of the "[Section]" line
    int keyLine = -1;      // index of the "Key=" line, -1 when the key is missing
    int lastLine = -1;     // last non-blank line of the section (where a new key goes after)
  };
  Location Find(const QString& section, const QString& key) const;

  QString path_;
  QStringList lines_;
  QString lineEnd_ = QStringLiteral("\n");
};

}  // namespace velk
