/*
 * Serves both ends of the one-line exchange. ListenForTheUser claims the socket path.
 * PeerIsSameUser and AnswerAndClose handle an accepted connection, and AskRunningToShow is the
 * client asking a program that is already running to come forward.
 */
#include "program/take_handover_socket.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

bool ListenForTheUser(QLocalServer* AServer, const QString& APath)
{
  if (APath.isEmpty())
    return false;
  // Restricts the socket file to its owner.
  AServer->setSocketOptions(QLocalServer::UserAccessOption);
  if (QFileInfo::exists(APath)) {
    // If a connection is accepted within 500 ms, a live program owns the path. Otherwise the file
    // is a leftover, and removeServer deletes it so listen can succeed.
    QLocalSocket Probe;
    Probe.connectToServer(APath);
    if (Probe.waitForConnected(500))
      return false;
    QLocalServer::removeServer(APath);
  }
  return AServer->listen(APath);
}

bool PeerIsSameUser(QLocalSocket* ASocket)
{
  ucred Peer{};
  socklen_t Size = sizeof Peer;
  // SO_PEERCRED gives the connecting process's uid. A failed getsockopt counts as another user.
  return ::getsockopt(int(ASocket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &Peer, &Size) ==
             0 &&
         Peer.uid == ::getuid();
}

void AnswerAndClose(QLocalSocket* ASocket, const TTakeHandoverAnswer& AAnswer)
{
  ASocket->write(EncodeTakeHandoverAnswer(AAnswer));
  ASocket->flush();
  ASocket->disconnectFromServer();
}

bool AskRunningToShow(const QString& ASocketPath, const QString& ASlot, int ATimeoutMs)
{
  if (ASocketPath.isEmpty() || !QFileInfo::exists(ASocketPath))
    return false;
  QLocalSocket Socket;
  Socket.connectToServer(ASocketPath);
  if (!Socket.waitForConnected(ATimeoutMs))
    return false;
  Socket.write(EncodeTakeHandoverRequest(ShowRequest(ASlot)));
  if (!Socket.waitForBytesWritten(ATimeoutMs))
    return false;
  QByteArray Reply;
  QDeadlineTimer Deadline(ATimeoutMs);
  // One deadline covers the whole reply, so many small chunks cannot stretch the wait. qMax keeps
  // each wait at least 1 ms, so a remainingTime of 0 or -1 never becomes an endless wait.
  while (!Reply.contains('\n') && !Deadline.hasExpired()) {
    if (!Socket.waitForReadyRead(int(qMax<qint64>(1, Deadline.remainingTime()))) &&
        Socket.bytesAvailable() == 0)
      break;
    Reply += Socket.readAll();
  }
  const qsizetype End = Reply.indexOf('\n');
  // Only the first line counts; a reply with no line end gives false.
  return End >= 0 && ParseTakeHandoverAnswer(Reply.left(End)).Ok;
}
