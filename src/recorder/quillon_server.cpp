/*
 * Runs the local socket that keeps one instance per data folder: Listen binds the server, and each
 * pending connection is checked against the current user. A socket from another user is aborted,
 * while a kept one waits for its first full line. A SHOW request goes to the handler, and the
 * handler's answer is sent before the socket closes. ShowRunningQuillon is the client side, used
 * by a second start.
 */
#include "recorder/quillon_server.h"

#include "program/take_handover_socket.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

TQuillonServer::TQuillonServer(TShowHandler AShow, QObject* AParent)
    : QObject(AParent), FShow(std::move(AShow)), FServer(new QLocalServer(this))
{
  connect(FServer, &QLocalServer::newConnection, this, &TQuillonServer::OnConnection);
}

TQuillonServer::~TQuillonServer() = default;

bool TQuillonServer::Listen(const QString& APath)
{
  return ListenForTheUser(FServer, APath);
}

void TQuillonServer::OnConnection()
{
  while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
    // Connected before the user check, so every accepted socket is freed by the event loop once it
    // disconnects.
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    if (!PeerIsSameUser(Socket)) {
      Socket->abort();
      Socket->deleteLater();
      continue;
    }
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { OnLine(Socket); });
  }
}

void TQuillonServer::OnLine(QLocalSocket* ASocket)
{
  // The property marks a socket that has already been answered, so later readyRead signals on it
  // do nothing.
  if (ASocket->property("quillonDone").toBool())
    return;
  if (!ASocket->canReadLine()) {
    // A partial line that already exceeds the limit is refused instead of being buffered until a
    // newline comes.
    if (ASocket->bytesAvailable() > CTakeHandoverMaxLine) {
      ASocket->setProperty("quillonDone", true);
      AnswerAndClose(ASocket, {false, QStringLiteral("The request is too long.")});
    }
    return;
  }
  ASocket->setProperty("quillonDone", true);
  TTakeHandoverRequest Request;
  if (!ParseTakeHandoverRequest(ASocket->readLine(CTakeHandoverMaxLine), Request) ||
      Request.Verb != hvShow) {
    AnswerAndClose(ASocket, {false, QStringLiteral("Unknown request.")});
    return;
  }
  // Whatever the handler returns, whether true or false, is sent as the answer and the socket is
  // closed.
  AnswerAndClose(ASocket, FShow(Request.Slot));
}

bool ShowRunningQuillon(const QString& APath, const QString& ASlot, int ATimeoutMs)
{
  return AskRunningToShow(APath, ASlot, ATimeoutMs);
}
