#pragma once
// Conditions under which a write fails part-way: a file-size limit and a small, full file system.
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

namespace velk::testing {

// A file-size limit for this process (as "ulimit -f"), with SIGXFSZ ignored so that a write beyond
// it fails with EFBIG instead of ending the process. Both are put back on destruction.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~ScopedFileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  bool Ok() const { return ok_; }

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
  bool ok_ = false;
};

// A tmpfs of `kilobytes` mounted on a temporary folder (needs root), unmounted on destruction.
// Fill() leaves about `freeBytes` free.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(int kilobytes) {
    if (!dir_.isValid()) {
      reason_ = QStringLiteral("no temporary folder");
      return;
    }
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    if (::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) != 0) {
      reason_ =
          QStringLiteral("cannot mount a tmpfs here (%1); needs root").arg(QString::fromLocal8Bit(strerror(errno)));
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const QString& WhyNot() const { return reason_; }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Takes all but about `freeBytes` of the space with a filler file.
  void Fill(qint64 freeBytes) {
    QFile filler(Path(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    filler.close();
    filler.resize(qMax<qint64>(0, filler.size() - freeBytes));
  }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
  QString reason_;
};

inline QByteArray ReadWholeFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Names in a folder other than `keep`: what a write left behind.
inline QStringList StrayFiles(const QString& folder, const QStringList& keep) {
  QStringList stray;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (!keep.contains(name)) stray.append(name);
  }
  return stray;
}

}  // namespace velk::testing
