/*
 * A project path passes between copies of the program as one UTF-8 line ending in '\n' over a
 * local socket. The sender retries connecting until its deadline, writes the line and waits for
 * the kReceived reply; the receiver reads one line per connection, answers with kReceived,
 * disconnects and emits the path.
 */
#include "app/ui/ProjectHandoff.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace velk {

namespace {
// A sender that writes this much with no newline is cut off.
constexpr qint64 kMaxRequestBytes = 64 * 1024;  // a path, never more
constexpr int kRetryMs = 100;
const QByteArray kReceived = QByteArrayLiteral("OK\n");

// Every wait draws on the caller's one deadline, so connecting and this exchange together stay
// within timeoutMs.
bool SendAndConfirm(QLocalSocket& socket, const QString& projectPath, const QDeadlineTimer& deadline) {
  socket.write(projectPath.toUtf8() + '\n');
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
  // A line may arrive in several pieces, so reading waits until a whole line is buffered.
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime()))) return false;
  }
  return socket.readLine() == kReceived;
}
}  // namespace

QString HandoffSocketPath(const QString& runtimeDir) {
  return runtimeDir + QStringLiteral("velk-r7.socket");
}

bool HandProjectToRunningCopy(const QString& socketPath, const QString& projectPath, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  for (;;) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(int(deadline.remainingTime()))) return SendAndConfirm(socket, projectPath, deadline);
    if (deadline.hasExpired()) return false;
    QThread::msleep(kRetryMs);  // the running copy may not be listening yet
  }
}

ProjectHandoffServer::ProjectHandoffServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, &ProjectHandoffServer::OnNewConnection);
}

bool ProjectHandoffServer::Listen(const QString& socketPath) {
  if (server_->listen(socketPath)) return true;
  if (server_->serverError() != QAbstractSocket::AddressInUseError) return false;
  // The listen failed because a socket file is already in place; it is removed and listening is
  // tried once more.
  QLocalServer::removeServer(socketPath);
  return server_->listen(socketPath);
}

void ProjectHandoffServer::OnNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    // Bytes that arrived before readyRead was connected would otherwise wait for the next signal.
    if (socket->bytesAvailable() > 0) OnReadyRead(socket);
  }
}

void ProjectHandoffServer::OnReadyRead(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
    return;
  }
  // chopped(1) drops the '\n' that canReadLine guaranteed.
  const QString path = QString::fromUtf8(socket->readLine()).chopped(1);
  socket->write(kReceived);
  socket->flush();
  socket->disconnectFromServer();
  // An empty line still gets the reply but requests nothing.
  if (!path.isEmpty()) emit ProjectRequested(path);
}

}  // namespace velk
