#include "api/upload_form.h"

#include "api/station_address.h"
#include "api/url_base64.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

TStreamError::TStreamError(const QString& AMessage)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage)
{}

namespace {

constexpr qint64 LineBytes = UrlBase64::LineBytes;
constexpr qint64 ChunkBytes = TUploadForm::PieceBytes;

// Room for the encoded form of ASize bytes when 2 of 64 Base64 characters ("+" and "/") take
// three bytes, as in compressed audio, plus a little slack; other data just grows the buffer.
qint64 ExpectedEncodedSize(qint64 ASize)
{
  const qint64 Chars = (ASize + 2) / 3 * 4;
  const qint64 Breaks = ASize / LineBytes;
  return Chars + Chars / 16 + Chars / 256 + Breaks * 6 + 64;
}

// Reads until the buffer is full or the file ends; a short read in the middle would otherwise
// shift the line breaks.
qint64 ReadFully(QFile& AFile, char* ABuffer, qint64 ASize)
{
  qint64 Total = 0;
  while (Total < ASize) {
    const qint64 Got = AFile.read(ABuffer + Total, ASize - Total);
    if (Got < 0)
      return -1;
    if (Got == 0)
      break;
    Total += Got;
  }
  return Total;
}

} // namespace

QByteArray BuildUploadForm(const QString& AUser, const QString& APass, const QString& AFileName,
                           int APos)
{
  QFile File(AFileName);
  if (!File.open(QIODevice::ReadOnly))
    throw TStreamError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, File.errorString()));
  const qint64 FileSize = File.size();

  QByteArray Form;
  Form.reserve(ExpectedEncodedSize(FileSize) + 256);
  Form.append("user=");
  URLEncodeAppend(Form, AUser);
  Form.append("&pass=");
  URLEncodeAppend(Form, APass);
  Form.append("&action=vexmo&fn=");
  URLEncodeAppend(Form, QFileInfo(AFileName).fileName());
  Form.append("&pos=");
  Form.append(QByteArray::number(APos));
  Form.append("&vt=");

  const auto Chunk = std::make_unique<unsigned char[]>(ChunkBytes);
  constexpr qint64 ChunkWorstCase = UrlBase64::WorstCase(ChunkBytes) + UrlBase64::OutputSlack;
  for (;;) {
    const qint64 Got = ReadFully(File, reinterpret_cast<char*>(Chunk.get()), ChunkBytes);
    if (Got < 0)
      throw TStreamError(
          QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, File.errorString()));
    if (Got == 0)
      break;
    const qsizetype Used = Form.size();
    if (Form.capacity() - Used < ChunkWorstCase) {
      // Grows by what is left plus this chunk's worst case; realloc of a large block moves
      // pages rather than copying them.
      Form.reserve(Used + ChunkWorstCase + ExpectedEncodedSize(FileSize - File.pos()));
    }
    Form.resize(Used + ChunkWorstCase);
    char* const End = UrlBase64::Encode(Chunk.get(), Got, Form.data() + Used);
    Form.resize(End - Form.constData());
    if (Got < ChunkBytes)
      break;
  }
  return Form;
}

namespace {

// The most one line (or the short last line) can take: 76 characters of 3 bytes and a break.
constexpr qint64 LineWorstCase = 76 * 3 + 6;
static_assert(UrlBase64::WorstCase(LineBytes) + UrlBase64::OutputSlack <= TUploadForm::CarryBytes);
static_assert(TUploadForm::PieceBytes % LineBytes == 0, "pieces must hold whole Base64 lines");

QString SystemError(int AError)
{
  return QString::fromLocal8Bit(std::strerror(AError));
}

} // namespace

TUploadForm::TUploadForm(const QString& AUser, const QString& APass, const QString& AFileName,
                         int APos)
    : FFileName(AFileName)
{
  const QByteArray Path = QFile::encodeName(AFileName);
  FFile = ::open(Path.constData(), O_RDONLY | O_CLOEXEC);
  int Error = errno;
  if (FFile >= 0 && ::fstat(FFile, &FOpened) != 0)
    Error = errno;
  else if (FFile >= 0 && S_ISDIR(FOpened.st_mode))
    Error = EISDIR;
  else if (FFile >= 0 && !S_ISREG(FOpened.st_mode))
    Error = EINVAL; // a pipe or a device has no length to announce
  else if (FFile >= 0)
    Error = 0;
  if (Error != 0) {
    if (FFile >= 0)
      ::close(FFile);
    FFile = -1;
    throw TStreamError(
        QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, SystemError(Error)));
  }
  FFileSize = FOpened.st_size;

  FHead.append("user=");
  URLEncodeAppend(FHead, AUser);
  FHead.append("&pass=");
  URLEncodeAppend(FHead, APass);
  FHead.append("&action=vexmo&fn=");
  URLEncodeAppend(FHead, QFileInfo(AFileName).fileName());
  FHead.append("&pos=");
  FHead.append(QByteArray::number(APos));
  FHead.append("&vt=");

  FPiece = std::make_unique<unsigned char[]>(PieceBytes);
  // A file that opens but cannot be read fails now, while nothing has been sent.
  if (!ReadPiece(0, std::min(PieceBytes, FFileSize), FPiece.get())) {
    ::close(FFile);
    FFile = -1;
    throw TStreamError(FError);
  }
  FOutPos = FHead.constData();
  FOutEnd = FOutPos + FHead.size();
}

TUploadForm::~TUploadForm()
{
  if (FFile >= 0)
    ::close(FFile);
}

QString TUploadForm::Error() const
{
  std::lock_guard Guard(FMutex);
  return FError;
}

// Either side; the first error is the one reported. Never called with FMutex held.
bool TUploadForm::Fail(const QString& AMessage)
{
  std::lock_guard Guard(FMutex);
  if (FError.isEmpty())
    FError = AMessage;
  return false;
}

// Reads ASize bytes at AOffset into ABuffer. Fewer bytes than the file had when it was
// opened means it was cut short.
bool TUploadForm::ReadPiece(qint64 AOffset, qint64 ASize, unsigned char* ABuffer)
{
  qint64 Done = 0;
  while (Done < ASize) {
    const ssize_t Got = ::pread(FFile, ABuffer + Done, size_t(ASize - Done), AOffset + Done);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0)
      return Fail(QStringLiteral("Cannot read file \"%1\". %2").arg(FFileName, SystemError(errno)));
    if (Got == 0)
      return Fail(QStringLiteral("The file \"%1\" became shorter while it was being uploaded. "
                                 "The upload was stopped.")
                      .arg(FFileName));
    Done += Got;
  }
  return StillTheSameFile();
}

// The file as opened: same length and modification time, still linked, and still the file
// that its name leads to.
bool TUploadForm::StillTheSameFile()
{
  struct stat Now = {};
  if (::fstat(FFile, &Now) != 0)
    return Fail(QStringLiteral("Cannot read file \"%1\". %2").arg(FFileName, SystemError(errno)));
  struct stat AtName = {};
  const bool Named = ::stat(QFile::encodeName(FFileName).constData(), &AtName) == 0;
  if (Now.st_nlink == 0 || !Named || AtName.st_dev != FOpened.st_dev ||
      AtName.st_ino != FOpened.st_ino)
    return Fail(QStringLiteral("The file \"%1\" was deleted or replaced while it was being "
                               "uploaded. The upload was stopped.")
                    .arg(FFileName));
  if (Now.st_size != FOpened.st_size || Now.st_mtim.tv_sec != FOpened.st_mtim.tv_sec ||
      Now.st_mtim.tv_nsec != FOpened.st_mtim.tv_nsec)
    return Fail(QStringLiteral("The file \"%1\" changed while it was being uploaded. The upload "
                               "was stopped.")
                    .arg(FFileName));
  return true;
}

bool TUploadForm::Prepare(const std::function<bool()>& ACancelled)
{
  if (FSize >= 0)
    return true;
  if (!FError.isEmpty())
    return false;
  // Nothing can be sent before the count is known, so a large file is counted in two halves at
  // once, the second on a thread of its own.
  const qint64 Pieces = (FFileSize + PieceBytes - 1) / PieceBytes;
  const qint64 Split = Pieces >= 16 ? Pieces / 2 * PieceBytes : FFileSize;
  std::atomic<bool> Stop{false};
  qint64 SecondHalf = 0;
  std::thread Helper;
  if (Split < FFileSize)
    Helper = std::thread([&] {
      const auto Buffer = std::make_unique<unsigned char[]>(PieceBytes);
      for (qint64 Offset = Split; Offset < FFileSize && !Stop; Offset += PieceBytes) {
        const qint64 Size = std::min(PieceBytes, FFileSize - Offset);
        if (!ReadPiece(Offset, Size, Buffer.get())) {
          Stop = true;
          return;
        }
        SecondHalf += UrlBase64::CountWide(Buffer.get(), Size);
      }
    });
  qint64 Wide = 0;
  for (qint64 Offset = 0; Offset < Split && !Stop; Offset += PieceBytes) {
    const qint64 Size = std::min(PieceBytes, Split - Offset);
    if (ACancelled && ACancelled()) {
      Fail(QStringLiteral("The upload was cancelled."));
      Stop = true;
    } else if (!ReadPiece(Offset, Size, FPiece.get())) {
      Stop = true;
    } else {
      Wide += UrlBase64::CountWide(FPiece.get(), Size);
    }
  }
  if (Helper.joinable())
    Helper.join();
  if (Stop)
    return false;
  FSize = FHead.size() + UrlBase64::EncodedSize(FFileSize, Wide + SecondHalf);
  return true;
}

// The next piece of the file into the piece buffer. False at the end of the file or when it
// cannot be read any more.
bool TUploadForm::NextPiece()
{
  if (FNextPiece >= FFileSize)
    return false;
  const qint64 Size = std::min(PieceBytes, FFileSize - FNextPiece);
  if (!ReadPiece(FNextPiece, Size, FPiece.get()))
    return false;
  FNextPiece += Size;
  FInPos = FPiece.get();
  FInEnd = FInPos + Size;
  return true;
}

qint64 TUploadForm::Read(char* AOut, qint64 AMax)
{
  {
    std::lock_guard Guard(FMutex);
    if (!FError.isEmpty() || FSize < 0)
      return -1;
  }
  qint64 Written = 0;
  bool Ended = false;
  while (Written < AMax) {
    // The head, or the rest of a line that did not fit last time.
    if (FOutPos != FOutEnd) {
      const qint64 Take = std::min<qint64>(AMax - Written, FOutEnd - FOutPos);
      std::memcpy(AOut + Written, FOutPos, size_t(Take));
      FOutPos += Take;
      Written += Take;
      continue;
    }
    if (FInPos == FInEnd && !NextPiece()) {
      std::lock_guard Guard(FMutex);
      if (!FError.isEmpty())
        return -1;
      Ended = true;
      break;
    }
    // As many whole lines as surely fit go straight into the caller's buffer; the bytes after
    // the last whole line of the file make the short last line.
    const qint64 Left = FInEnd - FInPos;
    const qint64 Room = AMax - Written - UrlBase64::OutputSlack;
    const qint64 Fits = Room > 0 ? Room / LineWorstCase * LineBytes : 0;
    if (Fits > 0) {
      const qint64 Take = std::min(Left, Fits);
      char* const At = AOut + Written;
      Written += UrlBase64::Encode(FInPos, Take, At) - At;
      FInPos += Take;
    } else {
      const qint64 Take = std::min(Left, LineBytes);
      FOutPos = FCarry;
      FOutEnd = UrlBase64::Encode(FInPos, Take, FCarry);
      FInPos += Take;
    }
  }
  FProduced += Written;
  // The content changed without its length or time showing it: the form no longer matches the
  // length announced, which must be reached exactly where the encoded file ends.
  bool Matches = FProduced <= FSize && (!Ended || FProduced == FSize);
  if (Matches && FProduced == FSize && !Ended) {
    Matches = FOutPos == FOutEnd && FInPos == FInEnd && FNextPiece == FFileSize;
  }
  if (!Matches) {
    Fail(QStringLiteral("The file \"%1\" changed while it was being uploaded. The upload was "
                        "stopped.")
             .arg(FFileName));
    return -1;
  }
  return Written;
}
