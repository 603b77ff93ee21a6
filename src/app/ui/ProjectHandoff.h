#pragma once
// A project file given to a second copy of the program goes to the copy already running for the same
// user, over a local socket in the user's private run-time folder. The running copy answers once it
// has the path, so the second copy ends only when the request has arrived.
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace velk {

// The socket of the running copy in `runtimeDir` (with its trailing '/').
QString HandoffSocketPath(const QString& runtimeDir);

// Hands the full path `projectPath` to the copy listening at `socketPath`, trying to reach it for at
// most `timeoutMs` (it may still be starting). True once the running copy has confirmed it.
bool HandProjectToRunningCopy(const QString& socketPath, const QString& projectPath, int timeoutMs = 5000);

class ProjectHandoffServer : public QObject {
  Q_OBJECT
 public:
  explicit ProjectHandoffServer(QObject* parent = nullptr);
  // Only the holder of the single-copy guard listens, so a socket file found in the way was left by a
  // copy that ended without removing it and is replaced.
  bool Listen(const QString& socketPath);

 signals:
  void ProjectRequested(const QString& path);

 private:
  void OnNewConnection();
  void OnReadyRead(QLocalSocket* socket);

  QLocalServer* server_;
};

}  // namespace velk
