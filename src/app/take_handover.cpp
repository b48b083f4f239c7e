#include "app/take_handover.h"

#include "app/main_frm.h"
#include "base/data_folders.h"
#include "program/take_handover_socket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

TTakeHandoverServer::TTakeHandoverServer(TTakeHandoverHandler AHandler, QObject* AParent)
    : QObject(AParent), FHandler(std::move(AHandler)), FServer(new QLocalServer(this))
{
  connect(FServer, &QLocalServer::newConnection, this, &TTakeHandoverServer::OnConnection);
}

TTakeHandoverServer::~TTakeHandoverServer() = default;

bool TTakeHandoverServer::Listen(const QString& APath)
{
  // False when another Vexmo of this installation takes the takes.
  return ListenForTheUser(FServer, APath);
}

QString TTakeHandoverServer::Path() const
{
  return FServer->fullServerName();
}

void TTakeHandoverServer::SetLimits(int AIdleMs, int AConnections)
{
  FIdleMs = AIdleMs;
  FMaxConnections = AConnections;
}

void TTakeHandoverServer::OnConnection()
{
  while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    if (!PeerIsSameUser(Socket) || FOpen >= FMaxConnections) {
      Socket->abort();
      Socket->deleteLater();
      continue;
    }
    ++FOpen;
    const QPointer<TTakeHandoverServer> Self(this);
    connect(Socket, &QObject::destroyed, this, [Self] {
      if (Self)
        --Self->FOpen;
    });
    // Until its request is complete; a request being served takes what time it needs.
    auto* Idle = new QTimer(Socket);
    Idle->setObjectName(QStringLiteral("idle"));
    Idle->setSingleShot(true);
    connect(Idle, &QTimer::timeout, Socket, [Socket] {
      Socket->abort();
      Socket->deleteLater();
    });
    Idle->start(FIdleMs);
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { OnLine(Socket); });
  }
}

void TTakeHandoverServer::OnLine(QLocalSocket* ASocket)
{
  if (ASocket->property("vexmoBusy").toBool())
    return;
  if (!ASocket->canReadLine()) {
    if (ASocket->bytesAvailable() > CTakeHandoverMaxLine)
      AnswerAndClose(ASocket, {false, QStringLiteral("The request is too long.")});
    return;
  }
  ASocket->setProperty("vexmoBusy", true);
  if (auto* Idle = ASocket->findChild<QTimer*>(QStringLiteral("idle")))
    Idle->stop();
  const QByteArray Line = ASocket->readLine(CTakeHandoverMaxLine);
  // A Linux file name is bytes; one that is not UTF-8 has no QString that names it (Qt puts
  // U+FFFD in place of the bad bytes), so it would be refused later as a missing file under a
  // name that is not its own.
  QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Text = Utf8(Line);
  if (Utf8.hasError()) {
    // Named as well as it can be (the bad bytes shown as U+FFFD), without the request's words.
    TTakeHandoverRequest Named;
    const QString Name = ParseTakeHandoverRequest(Text.toUtf8(), Named) && !Named.File.isEmpty()
                             ? Named.File
                             : Text.trimmed();
    AnswerAndClose(ASocket,
                   {false, QStringLiteral("The file name is not UTF-8 text, which Vexmo cannot "
                                          "open: %1. Please rename the file.")
                               .arg(Name)});
    return;
  }
  TTakeHandoverRequest Request;
  if (!ParseTakeHandoverRequest(Line, Request)) {
    AnswerAndClose(ASocket, {false, QStringLiteral("Unknown request.")});
    return;
  }
  if (Request.Verb == hvInsert || Request.Verb == hvTake) {
    const QFileInfo Info(Request.File);
    if (!Info.isAbsolute() || !Info.isFile() ||
        Info.suffix().compare(QLatin1String("flac"), Qt::CaseInsensitive) != 0) {
      AnswerAndClose(ASocket, {false, QStringLiteral("%1 is not a FLAC file.").arg(Request.File)});
      return;
    }
    Request.File = Info.absoluteFilePath();
  }
  const QPointer<QLocalSocket> Socket(ASocket);
  FHandler(Request, [Socket](const TTakeHandoverAnswer& AAnswer) {
    if (Socket && Socket->state() == QLocalSocket::ConnectedState)
      AnswerAndClose(Socket, AAnswer);
  });
}

void StartTakeHandover(TMainFrm* AWindow)
{
  if (AWindow->findChild<TTakeHandoverServer*>())
    return;
  const QPointer<TMainFrm> Window(AWindow);
  auto* Server = new TTakeHandoverServer(
      [Window](const TTakeHandoverRequest& ARequest, TTakeHandoverReply AReply) {
        if (Window)
          Window->HandleTakeRequest(ARequest, std::move(AReply));
        else
          AReply({false, QStringLiteral("Vexmo is closing.")});
      },
      AWindow);
  // Without the socket Vexmo works on; the recorder then says that nobody took the take.
  Server->Listen(TakeHandoverSocketPath(DataFolder()));
}

bool ReadFlacDuration(const QString& AFile, qint64& ADurationMs, QString& AError)
{
  const QString Name = QFileInfo(AFile).fileName();
  QFile File(AFile);
  if (!File.open(QIODevice::ReadOnly)) {
    AError = QStringLiteral("%1 cannot be read: %2").arg(Name, File.errorString());
    return false;
  }
  // "fLaC", then the first metadata block, which is always STREAMINFO (type 0, 34 bytes).
  const QByteArray Head = File.read(4 + 4 + 34);
  const auto Byte = [&Head](int AIndex) { return quint64(quint8(Head[AIndex])); };
  if (Head.size() < 42 || !Head.startsWith("fLaC") || (Byte(4) & 0x7F) != 0 ||
      ((Byte(5) << 16) | (Byte(6) << 8) | Byte(7)) < 34) {
    AError = QStringLiteral("%1 is not a FLAC file.").arg(Name);
    return false;
  }
  // STREAMINFO from byte 8: block sizes (4 bytes), frame sizes (6), then 20 bits of sample
  // rate, 3 of channels, 5 of sample size and 36 of the sample count.
  const quint64 Rate = (Byte(18) << 12) | (Byte(19) << 4) | (Byte(20) >> 4);
  const quint64 Samples =
      ((Byte(21) & 0x0F) << 32) | (Byte(22) << 24) | (Byte(23) << 16) | (Byte(24) << 8) | Byte(25);
  if (Rate == 0) {
    AError = QStringLiteral("%1 is not a FLAC file (no sample rate).").arg(Name);
    return false;
  }
  ADurationMs = qint64((Samples * 1000 + Rate / 2) / Rate);
  return true;
}

QString NewestVoiceTrack(const QString& AFolder, const QStringList& ASent)
{
  if (AFolder.isEmpty())
    return AFolder;
  const QFileInfoList Files =
      QDir(AFolder).entryInfoList({QStringLiteral("*.flac")}, QDir::Files, QDir::Time);
  for (const QFileInfo& File : Files)
    if (!ASent.contains(File.absoluteFilePath()))
      return File.absoluteFilePath();
  return AFolder;
}
