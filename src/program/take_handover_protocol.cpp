/*
 * Builds and reads the one-line requests and answers of the hand-over, and picks where each socket
 * lives. Requests are made by TakeRequest, SlotRequest and ShowRequest, turned into bytes by
 * EncodeTakeHandoverRequest, and read back by ParseTakeHandoverRequest.
 * ParseTakeRequestWithBytePath reuses that parser for a TAKE line whose path may not be UTF-8.
 * Answers take the same route through EncodeTakeHandoverAnswer and ParseTakeHandoverAnswer. The
 * verb constants serve both directions, so writer and reader spell each verb alike.
 */
#include "program/take_handover_protocol.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QLatin1String CInsert("INSERT");
const QLatin1String CTake("TAKE");
const QLatin1String CSlot("SLOT");
const QLatin1String CShow("SHOW");
const QLatin1String CSelected("SELECTED");
const QLatin1String CFresh("FRESH");
const QLatin1String CNext("NEXT");
const QLatin1String CPrev("PREV");

// The folder both programs' sockets lie in, or empty when there is no safe one.
QString SocketFolder()
{
  // A runtime folder from the environment is used as it stands whenever it is a folder.
  QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!Runtime.isEmpty() && QFileInfo(Runtime).isDir())
    return Runtime;
  // Without a runtime folder: a folder of our own that only the user may enter.
  // The shared temporary folder is open to everyone: a folder of that name that someone else
  // made (or a link) could hand the takes to their program, so then there is no hand-over.
  Runtime = QDir::tempPath() + QStringLiteral("/vexmo-%1").arg(::getuid());
  const QByteArray Name = QFile::encodeName(Runtime);
  ::mkdir(Name.constData(), 0700);
  struct stat Info
  {};
  // lstat does not follow links, so a link fails S_ISDIR. Any permission bit for group or others,
  // (mode & 077) != 0, also refuses the folder.
  if (::lstat(Name.constData(), &Info) != 0 || !S_ISDIR(Info.st_mode) ||
      Info.st_uid != ::getuid() || (Info.st_mode & 077) != 0)
    return QString();
  return Runtime;
}

QString SocketPath(const QString& ADataFolder, QLatin1String APrefix)
{
  const QString Folder = SocketFolder();
  if (Folder.isEmpty())
    return QString();
  // The first 12 hex digits of the SHA-1 of the cleaned data-folder path give each installation
  // its own socket. Cleaning makes "/a/b/" and "/a/b" share one.
  const QByteArray Id =
      QCryptographicHash::hash(QDir::cleanPath(ADataFolder).toUtf8(), QCryptographicHash::Sha1)
          .toHex()
          .left(12);
  return Folder + QLatin1Char('/') + APrefix + QString::fromLatin1(Id);
}

QByteArray Latin(QLatin1String AText)
{
  // The Latin-1 bytes are copied without conversion; the verbs are ASCII, so this matches their
  // UTF-8.
  return QByteArray(AText.data(), AText.size());
}

// A slot field: one token, no blanks (its text form escapes them).
bool IsToken(QStringView AText)
{
  if (AText.isEmpty())
    return false;
  for (QChar C : AText)
    if (C.isSpace())
      return false;
  return true;
}

} // namespace

QString TakeHandoverSocketPath(const QString& ADataFolder)
{
  return SocketPath(ADataFolder, QLatin1String("vexmo-takes-"));
}

QString QuillonSocketPath(const QString& ADataFolder)
{
  return SocketPath(ADataFolder, QLatin1String("quillon-"));
}

TTakeHandoverRequest TakeRequest(const QString& ASlot, const QString& AFile)
{
  TTakeHandoverRequest Request;
  Request.Verb = hvTake;
  Request.Slot = ASlot;
  Request.File = AFile;
  return Request;
}

TTakeHandoverRequest SlotRequest(TSlotQuery AQuery, const QString& ASlot)
{
  TTakeHandoverRequest Request;
  Request.Verb = hvSlot;
  Request.Query = AQuery;
  Request.Slot = ASlot;
  return Request;
}

TTakeHandoverRequest ShowRequest(const QString& ASlot)
{
  TTakeHandoverRequest Request;
  Request.Verb = hvShow;
  Request.Slot = ASlot;
  return Request;
}

QByteArray EncodeTakeHandoverRequest(const TTakeHandoverRequest& ARequest)
{
  QByteArray Line;
  switch (ARequest.Verb) {
  case hvInsert:
    // The path is written raw after the blank; the parser takes the rest of the line, so blanks
    // inside it survive.
    Line = Latin(CInsert) + ' ' + ARequest.File.toUtf8();
    break;
  case hvTake:
    Line = Latin(CTake) + ' ' + ARequest.Slot.toUtf8() + ' ' + ARequest.File.toUtf8();
    break;
  case hvSlot: {
    // Indexed by TSlotQuery, so this order must match the enum's: sqSelected, sqFresh, sqNext,
    // sqPrev.
    const QLatin1String Query[] = {CSelected, CFresh, CNext, CPrev};
    Line = Latin(CSlot) + ' ' + Latin(Query[ARequest.Query]);
    // SELECTED carries no slot; the other queries append one.
    if (ARequest.Query != sqSelected)
      Line += ' ' + ARequest.Slot.toUtf8();
    break;
  }
  case hvShow:
    Line = Latin(CShow);
    if (!ARequest.Slot.isEmpty())
      Line += ' ' + ARequest.Slot.toUtf8();
    break;
  }
  return Line + '\n';
}

bool ParseTakeHandoverRequest(const QByteArray& ALine, TTakeHandoverRequest& ARequest)
{
  // trimmed() drops the line end and any surrounding blanks, so " SHOW\n" reads as "SHOW".
  const QString Line = QString::fromUtf8(ALine).trimmed();
  const qsizetype VerbEnd = Line.indexOf(QLatin1Char(' '));
  // The verb runs up to the first blank and is compared case-sensitively.
  const QStringView Verb = QStringView(Line).left(VerbEnd < 0 ? Line.size() : VerbEnd);
  // Everything after the verb's blank; a path takes the rest of the line, blanks and all.
  const QString Rest = VerbEnd < 0 ? QString() : Line.mid(VerbEnd + 1);
  TTakeHandoverRequest Request;
  if (Verb == CInsert) {
    // "INSERT" with nothing after it is refused; a trailing blank alone is trimmed away first, so
    // it is refused too.
    if (VerbEnd < 0)
      return false;
    Request.Verb = hvInsert;
    Request.File = Rest;
  } else if (Verb == CTake) {
    const qsizetype SlotEnd = Rest.indexOf(QLatin1Char(' '));
    // The slot ends at the first blank. For example, "TAKE s1 /a b.flac" gives slot "s1" and file
    // "/a b.flac". A leading blank (SlotEnd 0), no blank, or an empty path is refused.
    if (SlotEnd <= 0 || SlotEnd + 1 >= Rest.size())
      return false;
    Request = TakeRequest(Rest.left(SlotEnd), Rest.mid(SlotEnd + 1));
  } else if (Verb == CSlot) {
    const qsizetype QueryEnd = Rest.indexOf(QLatin1Char(' '));
    const QStringView Query = QStringView(Rest).left(QueryEnd < 0 ? Rest.size() : QueryEnd);
    const QString Slot = QueryEnd < 0 ? QString() : Rest.mid(QueryEnd + 1);
    // SELECTED is accepted only with nothing after it. "SLOT SELECTED x" fails the query checks
    // below, and "SLOT NEXT a b" fails IsToken.
    if (Query == CSelected && QueryEnd < 0)
      Request = SlotRequest(sqSelected);
    else if (!IsToken(Slot))
      return false;
    else if (Query == CFresh)
      Request = SlotRequest(sqFresh, Slot);
    else if (Query == CNext)
      Request = SlotRequest(sqNext, Slot);
    else if (Query == CPrev)
      Request = SlotRequest(sqPrev, Slot);
    else
      return false;
  } else if (Verb == CShow) {
    // A bare "SHOW" gives an empty slot, while "SHOW a b" is refused.
    if (VerbEnd >= 0 && !IsToken(Rest))
      return false;
    Request = ShowRequest(Rest);
  } else {
    return false;
  }
  // ARequest is written only on success; a false return leaves it as it was.
  ARequest = Request;
  return true;
}

bool ParseTakeRequestWithBytePath(const QByteArray& ALine, TTakeHandoverRequest& ARequest,
                                  QByteArray& APath)
{
  const QByteArray Line = ALine.trimmed();
  const QByteArray Verb = Latin(CTake) + ' ';
  if (!Line.startsWith(Verb))
    return false;
  const qsizetype SlotEnd = Line.indexOf(' ', Verb.size());
  if (SlotEnd < 0 || SlotEnd + 1 >= Line.size())
    return false;
  // Stateless decoding with hasError rejects bad UTF-8 in the verb and slot, while the path bytes
  // are never decoded.
  QStringDecoder Utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString Fields = Utf8(Line.left(SlotEnd));
  if (Utf8.hasError())
    return false;
  // Verb and slot are read as in any TAKE line, with a stand-in for the path.
  TTakeHandoverRequest Request;
  if (!ParseTakeHandoverRequest(Fields.toUtf8() + " /", Request) || Request.Verb != hvTake)
    return false;
  // The path travels in APath as raw bytes, so File is left empty.
  Request.File.clear();
  ARequest = Request;
  APath = Line.mid(SlotEnd + 1);
  return true;
}

TTakeHandoverAnswer SlotAnswer(const QString& ASlot)
{
  // A SLOT answer is always Ok.
  return {true, ASlot, akSlot};
}

TTakeHandoverAnswer NoSlotAnswer(TTakeHandoverAnswerKind AKind, const QString& AMessage)
{
  return {false, AMessage, AKind};
}

QByteArray EncodeTakeHandoverAnswer(const TTakeHandoverAnswer& AAnswer)
{
  QString Text = AAnswer.Message;
  // Line ends inside the message become blanks, so the answer stays one line.
  Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QByteArray Verb;
  switch (AAnswer.Kind) {
  case akPlain:
    Verb = AAnswer.Ok ? QByteArrayLiteral("OK") : QByteArrayLiteral("FAILED");
    break;
  case akSlot:
    Verb = Latin(CSlot);
    break;
  case akNone:
    Verb = QByteArrayLiteral("NONE");
    break;
  case akGone:
    Verb = QByteArrayLiteral("GONE");
    break;
  }
  // The blank is written even for an empty message, for example "OK \n", and the parser reads that
  // back as an empty Rest.
  return Verb + ' ' + Text.toUtf8() + '\n';
}

TTakeHandoverAnswer ParseTakeHandoverAnswer(const QByteArray& ALine)
{
  const QString Line = QString::fromUtf8(ALine);
  const qsizetype VerbEnd = Line.indexOf(QLatin1Char(' '));
  const QStringView Verb = QStringView(Line).left(VerbEnd < 0 ? Line.size() : VerbEnd);
  const QString Rest = VerbEnd < 0 ? QString() : Line.mid(VerbEnd + 1);
  if (Verb == QLatin1String("OK"))
    return {true, Rest, akPlain};
  if (Verb == QLatin1String("FAILED"))
    return {false, Rest, akPlain};
  // A SLOT answer whose rest is not one token falls through to the last return as a failure.
  if (Verb == CSlot && IsToken(Rest))
    return SlotAnswer(Rest);
  if (Verb == QLatin1String("NONE"))
    return NoSlotAnswer(akNone, Rest);
  if (Verb == QLatin1String("GONE"))
    return NoSlotAnswer(akGone, Rest);
  // For example, "HELLO" gives {false, "HELLO", akPlain}.
  return {false, Line, akPlain};
}
