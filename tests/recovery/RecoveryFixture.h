#pragma once
// Test helpers for kept copies: a state folder of the test's own (XDG_STATE_HOME), projects with rows and
// comments, and a way to run a step as another user (root may create files in any folder).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "common/ProjectSupport.h"
#include "project/MainDataModule.h"

namespace velk::testing {

// Sets (or, with a null value, unsets) an environment variable for a scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name)) {
    if (value.isNull())
      qunsetenv(name);
    else
      qputenv(name, QFile::encodeName(value));
  }
  ~ScopedEnv() {
    if (had_)
      qputenv(name_, saved_);
    else
      qunsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  bool had_;
  QByteArray saved_;
};

// The user's state folder inside a test's temporary folder.
class ScopedStateHome : public ScopedEnv {
 public:
  explicit ScopedStateHome(const QString& path) : ScopedEnv("XDG_STATE_HOME", path) {}
};

inline TMeasurement Reading(int i) {
  TMeasurement m;
  m.DateTime = At(2024, 3, 1, 8) + i / 86400.0;
  m.Number = i + 1;
  m.Accuracy = 2;
  m.StuffName = QStringLiteral("Сталь 20");
  m.StuffVelocity = 5920;
  m.H = 0.001 * (10 + i % 7);
  return m;
}

// Adds `rows` readings and writes a comment on the first.
inline void FillProject(TMainDataModule& store, int rows, const QString& comment = QStringLiteral("трещина")) {
  for (int i = 0; i < rows; ++i) store.AddMeasurement(Reading(i));
  store.cdsVELK().First();
  if (rows == 0) return;
  store.cdsVELK().Edit();
  store.cdsVELK().SetValue(cdsVELKComment, comment);
  store.cdsVELK().Post();
}

inline QString TextOf(const TFieldValue& value) {
  const QString* text = std::get_if<QString>(&value);
  return text ? *text : QString();
}

// The description, then number and comment of every row in order: what a user would miss.
inline QStringList ContentOf(const TMainDataModule& store) {
  QStringList content{store.cdsDesc().RecordCount() > 0 ? TextOf(store.cdsDesc().ValueAt(0, cdsDescComment))
                                                        : QString()};
  for (int p = 0; p < store.MeasurementCount(); ++p)
    content << store.FieldText(p, cdsVELKNumber) + QLatin1Char('/') +
                   TextOf(store.cdsVELK().ValueAt(p, cdsVELKComment));
  return content;
}

inline QByteArray ReadBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs `step` in a child process as the user nobody; returns its exit code (the step's result), or -1
// when the child did not end normally.
inline int RunAsNobody(const std::function<int()>& step) {
  const uid_t nobody = 65534;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) ::_exit(99);
    int code = 98;
    try {
      code = step();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velk::testing
