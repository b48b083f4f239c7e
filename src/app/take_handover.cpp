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
#include <QScopeGuard>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ErrorText(int AError)
{
  return QString::fromLocal8Bit(std::strerror(AError));
}

// The STREAMINFO of an open file; AName names it in the words.
bool ReadFlacHead(QFile& AFile, const QString& AName, qint64& ADurationMs, QString& AError)
{
  // "fLaC", then the first metadata block, which is always STREAMINFO (type 0, 34 bytes).
  const QByteArray Head = AFile.read(4 + 4 + 34);
  const auto Byte = [&Head](int AIndex) { return quint64(quint8(Head[AIndex])); };
  if (Head.size() < 42 || !Head.startsWith("fLaC") || (Byte(4) & 0x7F) != 0 ||
      ((Byte(5) << 16) | (Byte(6) << 8) | Byte(7)) < 34) {
    AError = QStringLiteral("%1 is not a FLAC file.").arg(AName);
    return false;
  }
  // STREAMINFO from byte 8: block sizes (4 bytes), frame sizes (6), then 20 bits of sample
  // rate, 3 of channels, 5 of sample size and 36 of the sample count.
  const quint64 Rate = (Byte(18) << 12) | (Byte(19) << 4) | (Byte(20) >> 4);
  const quint64 Samples =
      ((Byte(21) & 0x0F) << 32) | (Byte(22) << 24) | (Byte(23) << 16) | (Byte(24) << 8) | Byte(25);
  if (Rate == 0) {
    AError = QStringLiteral("%1 is not a FLAC file (no sample rate).").arg(AName);
    return false;
  }
  ADurationMs = qint64((Samples * 1000 + Rate / 2) / Rate);
  return true;
}

// Copies the open file AIn to the new file APath; false, with the reason, when that fails, and
// then nothing is left at APath. EEXIST in AErrno when the name was taken meanwhile.
bool CopyTo(int AIn, const QByteArray& APath, mode_t AMode, int& AErrno)
{
  const int Out = ::open(APath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, AMode);
  if (Out < 0) {
    AErrno = errno;
    return false;
  }
  char Buffer[65536];
  off_t Offset = 0;
  AErrno = 0;
  for (;;) {
    const ssize_t Read = ::pread(AIn, Buffer, sizeof Buffer, Offset);
    if (Read < 0 && errno == EINTR)
      continue;
    if (Read <= 0) {
      if (Read < 0)
        AErrno = errno;
      break;
    }
    for (ssize_t Done = 0; Done < Read && AErrno == 0;) {
      const ssize_t Written = ::write(Out, Buffer + Done, size_t(Read - Done));
      if (Written < 0 && errno != EINTR)
        AErrno = errno;
      else if (Written > 0)
        Done += Written;
    }
    if (AErrno != 0)
      break;
    Offset += Read;
  }
  if (::close(Out) != 0 && AErrno == 0)
    AErrno = errno;
  if (AErrno != 0)
    ::unlink(APath.constData());
  return AErrno == 0;
}

// A file whose name is not UTF-8 (APath, its bytes) gets a second name that Qt can carry, beside
// it in its folder: its name read as Latin-1, the 8-bit code page such names mostly come from
// ("Caf\xe9.flac" -> "Café.flac"), with " (2)", " (3)"... when another file has that name. A
// hard link where the folder allows one, else a copy; the file itself stays as it is. AFile is
// the new name's path and ANote says what was done; false with the refusal in AError.
bool NameFileForQt(const QByteArray& APath, QString& AFile, QString& ANote, QString& AError)
{
  // Named as well as it can be in the words: the bad bytes as U+FFFD.
  const QString Shown = QString::fromUtf8(APath);
  const qsizetype Slash = APath.lastIndexOf('/');
  const QByteArray NameBytes = APath.mid(Slash + 1);
  QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Folder = Utf8(APath.left(Slash));
  if (Slash < 0 || !APath.startsWith('/') || !NameBytes.toLower().endsWith(".flac")) {
    AError = QStringLiteral("%1 is not a FLAC file.").arg(Shown);
    return false;
  }
  if (Utf8.hasError()) {
    AError = QStringLiteral("The name of the take's folder is not UTF-8 text, which Vexmo cannot "
                            "open: %1. Please rename the folder.")
                 .arg(Shown);
    return false;
  }
  const int In = ::open(APath.constData(), O_RDONLY | O_CLOEXEC);
  if (In < 0) {
    AError = QStringLiteral("%1 cannot be read: %2").arg(Shown, ErrorText(errno));
    return false;
  }
  const auto CloseIn = qScopeGuard([In] { ::close(In); });
  struct stat Info
  {};
  if (::fstat(In, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    AError = QStringLiteral("%1 is not a FLAC file.").arg(Shown);
    return false;
  }
  {
    QFile File;
    qint64 DurationMs = 0;
    if (!File.open(In, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) ||
        !ReadFlacHead(File, Shown, DurationMs, AError)) {
      if (AError.isEmpty())
        AError = QStringLiteral("%1 cannot be read: %2").arg(Shown, File.errorString());
      return false;
    }
  }

  const QString ShownName = QString::fromUtf8(NameBytes);
  const QString Twin = QString::fromLatin1(NameBytes);
  const qsizetype Dot = Twin.lastIndexOf(QLatin1Char('.'));
  const QString Base = Twin.left(Dot);
  const QString Suffix = Twin.mid(Dot);
  const QString Said =
      QStringLiteral("%1 was %2 as %3 so that it can be sent: its name is not UTF-8 text.");
  for (int Number = 1; Number < 1000; ++Number) {
    const QString Name =
        Number == 1 ? Twin : QStringLiteral("%1 (%2)%3").arg(Base, QString::number(Number), Suffix);
    const QString Path = Folder + QLatin1Char('/') + Name;
    const QByteArray PathBytes = QFile::encodeName(Path);
    struct stat Taken
    {};
    if (::stat(PathBytes.constData(), &Taken) == 0) {
      // Linked by an earlier hand-over of the same file.
      if (Taken.st_dev == Info.st_dev && Taken.st_ino == Info.st_ino) {
        AFile = Path;
        ANote = Said.arg(ShownName, QStringLiteral("linked"), Name);
        return true;
      }
      continue;
    }
    // Following a symbolic link, as opening the file did.
    if (::linkat(AT_FDCWD, APath.constData(), AT_FDCWD, PathBytes.constData(), AT_SYMLINK_FOLLOW) ==
        0) {
      AFile = Path;
      ANote = Said.arg(ShownName, QStringLiteral("linked"), Name);
      return true;
    }
    if (errno == EEXIST)
      continue;
    // A file system without hard links, or a kernel that allows none to this file.
    const int LinkError = errno;
    int CopyError = 0;
    if (CopyTo(In, PathBytes, Info.st_mode & 0777, CopyError)) {
      AFile = Path;
      ANote = Said.arg(ShownName, QStringLiteral("copied"), Name);
      return true;
    }
    if (CopyError == EEXIST)
      continue;
    AError = QStringLiteral("The name of %1 is not UTF-8 text, which Vexmo cannot open, and no "
                            "other name can be given to it in its folder: linking it as %2 "
                            "failed (%3), and so did copying it (%4). Please rename the file.")
                 .arg(Shown, Name, ErrorText(LinkError), ErrorText(CopyError));
    return false;
  }
  AError = QStringLiteral("The name of %1 is not UTF-8 text, which Vexmo cannot open, and every "
                          "other name Vexmo tried in its folder is taken. Please rename the file.")
               .arg(Shown);
  return false;
}

// The handler's answer with the note on a new name.
TTakeHandoverAnswer WithNote(TTakeHandoverAnswer AAnswer, const QString& ANote)
{
  if (ANote.isEmpty())
    return AAnswer;
  if (AAnswer.Message.isEmpty())
    AAnswer.Message = ANote;
  else if (AAnswer.Message.endsWith(QLatin1Char('.')))
    AAnswer.Message += QLatin1Char(' ') + ANote;
  else
    AAnswer.Message += QStringLiteral(". ") + ANote;
  return AAnswer;
}

} // namespace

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
  // U+FFFD in place of the bad bytes). A take's file gets a second name that Qt can carry.
  QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Text = Utf8(Line);
  TTakeHandoverRequest Request;
  QString Note;
  QByteArray BytePath;
  if (Utf8.hasError() && ParseTakeRequestWithBytePath(Line, Request, BytePath)) {
    QString Error;
    if (!NameFileForQt(BytePath, Request.File, Note, Error)) {
      AnswerAndClose(ASocket, {false, Error});
      return;
    }
  } else if (Utf8.hasError()) {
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
  } else if (!ParseTakeHandoverRequest(Line, Request)) {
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
  FHandler(Request, [Socket, Note](const TTakeHandoverAnswer& AAnswer) {
    if (Socket && Socket->state() == QLocalSocket::ConnectedState)
      AnswerAndClose(Socket, WithNote(AAnswer, Note));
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
  return ReadFlacHead(File, Name, ADurationMs, AError);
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
