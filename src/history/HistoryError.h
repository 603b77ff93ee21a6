#pragma once
// Failures of the survey history. The message is Russian, for the window's error box and for velk-r7-cli's
// standard error; a server's own reason is part of it.
#include <QString>
#include <stdexcept>

namespace velk {

class HistoryError : public std::runtime_error {
 public:
  explicit HistoryError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString Message() const { return QString::fromUtf8(what()); }
};

// The survey is already in the object's history: the same readings were added before.
class HistoryDuplicate : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// The database was made by a newer version of the program; it is left as it is.
class HistoryTooNew : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

// Why a server refused a connection, as far as libpq tells it.
enum class ServerRefusal { NoPassword, WrongPassword, Unreachable, NoDatabase, Other };

// The server could not be reached or refused the login; the message says why in Russian and gives libpq's words.
class HistoryConnectionRefused : public HistoryError {
 public:
  HistoryConnectionRefused(const QString& message, ServerRefusal reason) : HistoryError(message), reason_(reason) {}
  ServerRefusal Reason() const { return reason_; }

 private:
  ServerRefusal reason_;
};

}  // namespace velk
