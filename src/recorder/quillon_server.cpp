#include "recorder/quillon_server.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void Answer(QLocalSocket* ASocket, const TTakeHandoverAnswer& AAnswer)
{
  ASocket->write(EncodeTakeHandoverAnswer(AAnswer));
  ASocket->flush();
  ASocket->disconnectFromServer();
}

// The socket is made user-only; the peer's uid is checked as well, as Vexmo does.
bool SameUser(QLocalSocket* ASocket)
{
  ucred Peer{};
  socklen_t Size = sizeof Peer;
  return ::getsockopt(int(ASocket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &Peer, &Size) ==
             0 &&
         Peer.uid == ::getuid();
}

} // namespace

TQuillonServer::TQuillonServer(TShowHandler AShow, QObject* AParent)
    : QObject(AParent), FShow(std::move(AShow)), FServer(new QLocalServer(this))
{
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TQuillonServer::OnConnection);
}

TQuillonServer::~TQuillonServer() = default;

bool TQuillonServer::Listen(const QString& APath)
{
  if (APath.isEmpty())
    return false;
  if (QFileInfo::exists(APath)) {
    QLocalSocket Probe;
    Probe.connectToServer(APath);
    if (Probe.waitForConnected(500))
      return false;
    QLocalServer::removeServer(APath);
  }
  return FServer->listen(APath);
}

void TQuillonServer::OnConnection()
{
  while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    if (!SameUser(Socket)) {
      Socket->abort();
      Socket->deleteLater();
      continue;
    }
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { OnLine(Socket); });
  }
}

void TQuillonServer::OnLine(QLocalSocket* ASocket)
{
  if (ASocket->property("quillonDone").toBool())
    return;
  if (!ASocket->canReadLine()) {
    if (ASocket->bytesAvailable() > CTakeHandoverMaxLine) {
      ASocket->setProperty("quillonDone", true);
      Answer(ASocket, {false, QStringLiteral("The request is too long.")});
    }
    return;
  }
  ASocket->setProperty("quillonDone", true);
  TTakeHandoverRequest Request;
  if (!ParseTakeHandoverRequest(ASocket->readLine(CTakeHandoverMaxLine), Request) ||
      Request.Verb != hvShow) {
    Answer(ASocket, {false, QStringLiteral("Unknown request.")});
    return;
  }
  Answer(ASocket, FShow(Request.Slot));
}

bool ShowRunningQuillon(const QString& APath, const QString& ASlot, int ATimeoutMs)
{
  if (APath.isEmpty() || !QFileInfo::exists(APath))
    return false;
  QLocalSocket Socket;
  Socket.connectToServer(APath);
  if (!Socket.waitForConnected(ATimeoutMs))
    return false;
  Socket.write(EncodeTakeHandoverRequest(ShowRequest(ASlot)));
  if (!Socket.waitForBytesWritten(ATimeoutMs))
    return false;
  QByteArray Reply;
  while (!Reply.contains('\n') && Socket.waitForReadyRead(ATimeoutMs))
    Reply += Socket.readAll();
  Reply += Socket.readAll();
  const qsizetype End = Reply.indexOf('\n');
  return End >= 0 && ParseTakeHandoverAnswer(Reply.left(End)).Ok;
}
