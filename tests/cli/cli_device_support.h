#pragma once
// Runs velk-r7-cli against a simulated gauge described by a scenario file in a temporary folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace velk::testing {

struct CliResult {
  int exitCode = -1;
  QString out;
  QString err;
};

// Runs velk-r7-cli with `env` in `folder` and collects what it printed.
inline CliResult RunCli(const QStringList& args, const QProcessEnvironment& env, const QString& folder,
                        int timeoutMs = 60000) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(folder);
  process.start(QStringLiteral(VELK_CLI_PATH), args);
  CliResult result;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    ADD_FAILURE() << "velk-r7-cli did not finish: " << args.join(' ').toStdString();
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

// The environment of a run whose home, settings and run-time folder are all `folder`.
inline QProcessEnvironment CliEnvironment(const QString& folder) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), folder);
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder);
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
  return env;
}

class CliDeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  QString Path(const QString& name) const { return dir_.filePath(name); }

  // Writes the scenario that the next runs use.
  void UseScenario(const QByteArray& json) {
    QFile file(Path(QStringLiteral("scenario.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
  }

  // The environment of a run in the fixture's folder, which is also its home and run-time folder.
  QProcessEnvironment Environment() const { return CliEnvironment(dir_.path()); }

  CliResult Run(const QStringList& args, int timeoutMs = 60000) const {
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("VELK_R7_SIMULATOR"), Path(QStringLiteral("scenario.json")));
    return RunCli(args, env, dir_.path(), timeoutMs);
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace velk::testing
