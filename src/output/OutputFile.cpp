#include "output/OutputFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "base/AtomicFile.h"
#include "output/OutputLog.h"

namespace velk {

namespace {

// Streams a finished file into the atomic writer, for targets it must write in place.
void CopyInto(AtomicFile& target, const QString& source) {
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error(in.errorString().toStdString());
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty()) target.Write(chunk);
  if (in.error() != QFileDevice::NoError) throw std::runtime_error(in.errorString().toStdString());
}

}  // namespace

std::runtime_error OutputFileError(const QString& what, const QString& path, const QString& reason) {
  return std::runtime_error(
      QStringLiteral("%1 «%2»: %3").arg(what, QDir::toNativeSeparators(path), reason).toUtf8().toStdString());
}

void WriteByName(const QString& path, const QString& what, const std::function<void(const QString& file)>& write) {
  try {
    AtomicFile file(path);
    file.Begin();
    if (!file.WritesInPlace()) {
      // The writer's own temporary file in the target's folder: renamed into place on commit.
      write(file.WorkingPath());
    } else {
      // No file can be made beside the target (or it is no regular file): written aside first,
      // so that a failing writer never leaves the target half written.
      QTemporaryDir aside;
      if (!aside.isValid()) throw std::runtime_error(aside.errorString().toStdString());
      const QString name = aside.filePath(QStringLiteral("output"));
      write(name);
      CopyInto(file, name);
    }
    file.Commit();
  } catch (const FileWriteError& error) {
    LogOutputRefused("file", path, error.Reason());
    throw OutputFileError(what, path, error.Reason());
  } catch (const std::exception& error) {
    LogOutputRefused("file", path, QString::fromUtf8(error.what()));
    throw OutputFileError(what, path, QString::fromUtf8(error.what()));
  }
  LogOutputWritten("file", path);
}

}  // namespace velk
