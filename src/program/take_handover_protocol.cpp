#include "program/take_handover_protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String CInsert("INSERT");

} // namespace

QString TakeHandoverSocketPath(const QString& ADataFolder)
{
  QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (Runtime.isEmpty() || !QFileInfo(Runtime).isDir()) {
    // Without a runtime folder: a folder of our own that only the user may enter.
    // The shared temporary folder is open to everyone: a folder of that name that someone else
    // made (or a link) could hand the takes to their program, so then there is no hand-over.
    Runtime = QDir::tempPath() + QStringLiteral("/vexmo-%1").arg(::getuid());
    const QByteArray Name = QFile::encodeName(Runtime);
    ::mkdir(Name.constData(), 0700);
    struct stat Info
    {};
    if (::lstat(Name.constData(), &Info) != 0 || !S_ISDIR(Info.st_mode) ||
        Info.st_uid != ::getuid() || (Info.st_mode & 077) != 0)
      return QString();
  }
  const QByteArray Id =
      QCryptographicHash::hash(QDir::cleanPath(ADataFolder).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(12);
  return Runtime + QStringLiteral("/vexmo-takes-") + QString::fromLatin1(Id);
}

QByteArray EncodeTakeHandoverRequest(const TTakeHandoverRequest& ARequest)
{
  return QByteArray(CInsert.data(), CInsert.size()) + ' ' + ARequest.File.toUtf8() + '\n';
}

bool ParseTakeHandoverRequest(const QByteArray& ALine, TTakeHandoverRequest& ARequest)
{
  const QString Line = QString::fromUtf8(ALine).trimmed();
  // The verb, then its fields; the file is the last one and takes the rest of the line, blanks
  // and all.
  const qsizetype VerbEnd = Line.indexOf(QLatin1Char(' '));
  if (VerbEnd < 0 || QStringView(Line).left(VerbEnd) != CInsert)
    return false;
  ARequest = TTakeHandoverRequest();
  ARequest.File = Line.mid(VerbEnd + 1);
  return true;
}

QByteArray EncodeTakeHandoverAnswer(const TTakeHandoverAnswer& AAnswer)
{
  QString Text = AAnswer.Message;
  Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return (AAnswer.Ok ? QByteArrayLiteral("OK ") : QByteArrayLiteral("FAILED ")) + Text.toUtf8() +
         '\n';
}

TTakeHandoverAnswer ParseTakeHandoverAnswer(const QByteArray& ALine)
{
  const QString Line = QString::fromUtf8(ALine);
  if (Line.startsWith(QLatin1String("OK")))
    return {true, Line.mid(3)};
  return {false, Line.startsWith(QLatin1String("FAILED ")) ? Line.mid(7) : Line};
}
