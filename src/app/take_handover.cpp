#include "app/take_handover.h"

#include "app/main_frm.h"
#include "base/data_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

void Answer(QLocalSocket* ASocket, bool AOk, const QString& AMessage)
{
  ASocket->write(EncodeTakeHandoverAnswer({AOk, AMessage}));
  ASocket->flush();
  ASocket->disconnectFromServer();
}

bool SameUser(QLocalSocket* ASocket)
{
  ucred Peer{};
  socklen_t Size = sizeof Peer;
  return ::getsockopt(int(ASocket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &Peer, &Size) ==
             0 &&
         Peer.uid == ::getuid();
}

} // namespace

TTakeHandoverServer::TTakeHandoverServer(TTakeHandoverHandler AHandler, QObject* AParent)
    : QObject(AParent), FHandler(std::move(AHandler)), FServer(new QLocalServer(this))
{
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TTakeHandoverServer::OnConnection);
}

TTakeHandoverServer::~TTakeHandoverServer() = default;

bool TTakeHandoverServer::Listen(const QString& APath)
{
  if (QFileInfo::exists(APath)) {
    QLocalSocket Probe;
    Probe.connectToServer(APath);
    if (Probe.waitForConnected(500))
      return false; // another Vexmo of this installation takes the takes
    QLocalServer::removeServer(APath);
  }
  return FServer->listen(APath);
}

QString TTakeHandoverServer::Path() const
{
  return FServer->fullServerName();
}

void TTakeHandoverServer::OnConnection()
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

void TTakeHandoverServer::OnLine(QLocalSocket* ASocket)
{
  if (ASocket->property("vexmoBusy").toBool())
    return;
  if (!ASocket->canReadLine()) {
    if (ASocket->bytesAvailable() > CTakeHandoverMaxLine)
      Answer(ASocket, false, QStringLiteral("The request is too long."));
    return;
  }
  ASocket->setProperty("vexmoBusy", true);
  TTakeHandoverRequest Request;
  if (!ParseTakeHandoverRequest(ASocket->readLine(CTakeHandoverMaxLine), Request)) {
    Answer(ASocket, false, QStringLiteral("Unknown request."));
    return;
  }
  const QString& File = Request.File;
  const QFileInfo Info(File);
  if (!Info.isAbsolute() || !Info.isFile() ||
      Info.suffix().compare(QLatin1String("flac"), Qt::CaseInsensitive) != 0) {
    Answer(ASocket, false, QStringLiteral("%1 is not a FLAC file.").arg(File));
    return;
  }
  const QPointer<QLocalSocket> Socket(ASocket);
  FHandler(Info.absoluteFilePath(), [Socket](bool AOk, const QString& AMessage) {
    if (Socket && Socket->state() == QLocalSocket::ConnectedState)
      Answer(Socket, AOk, AMessage);
  });
}

void StartTakeHandover(TMainFrm* AWindow)
{
  if (AWindow->findChild<TTakeHandoverServer*>())
    return;
  const QPointer<TMainFrm> Window(AWindow);
  auto* Server = new TTakeHandoverServer(
      [Window](const QString& AFile, TTakeHandoverReply AReply) {
        if (Window)
          Window->InsertVoiceTrackFile(AFile, std::move(AReply));
        else
          AReply(false, QStringLiteral("Vexmo is closing."));
      },
      AWindow);
  // Without the socket Vexmo works on; the recorder then says that nobody took the take.
  Server->Listen(TakeHandoverSocketPath(DataFolder()));
}

QString NewestVoiceTrack(const QString& AFolder)
{
  if (AFolder.isEmpty())
    return AFolder;
  const QFileInfoList Files =
      QDir(AFolder).entryInfoList({QStringLiteral("*.flac")}, QDir::Files, QDir::Time);
  return Files.isEmpty() ? AFolder : Files.first().absoluteFilePath();
}
