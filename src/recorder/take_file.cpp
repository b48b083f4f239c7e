/*
 * Writes, checks, repairs and reads takes: 32-bit float WAV files whose fixed 44-byte header has
 * the format chunk followed by the data chunk. TTakeFile creates a file that must not exist yet,
 * appends interleaved frames with Write, and has Flush patch the two size fields and sync. When
 * the file has lost its name, Flush hands it to SaveAgain, which copies it into its old folder or
 * the fallback folder. After a crash, FindUnfinishedTakes lists leftover takes, InspectTakeFile
 * describes one, and RepairTakeFile cuts off partial frames and rewrites the header. ReadTakeFile
 * copies the samples into memory and MapTakeFile maps them read-only; both go through OpenTake.
 */
#include "recorder/take_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The RIFF header (12 bytes), a 16-byte fmt chunk with its 8-byte header, and the 8-byte data
// chunk header.
constexpr int CHeaderSize = 44;
// The WAV format tag for IEEE floating-point samples.
constexpr uint16_t CFormatFloat = 3;

// WAV fields are little-endian; these helpers write and read bytes in that order whatever the
// host's byte order.
void Put16(uint8_t* AAt, uint16_t AValue)
{
  AAt[0] = uint8_t(AValue);
  AAt[1] = uint8_t(AValue >> 8);
}

void Put32(uint8_t* AAt, uint32_t AValue)
{
  for (int I = 0; I < 4; ++I)
    AAt[I] = uint8_t(AValue >> (8 * I));
}

uint32_t Get32(const uint8_t* AAt)
{
  return uint32_t(AAt[0]) | uint32_t(AAt[1]) << 8 | uint32_t(AAt[2]) << 16 | uint32_t(AAt[3]) << 24;
}

uint16_t Get16(const uint8_t* AAt)
{
  return uint16_t(AAt[0] | AAt[1] << 8);
}

// Sizes above 4 GiB cannot be told in a WAV header; the header then says as much as it can.
uint32_t Clamp32(uint64_t AValue)
{
  // E.g. 5 GiB of data is written as 0xFFFFFFFF, which SizeProblem and OpenTake read as "as long
  // as the file".
  return AValue > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(AValue);
}

void BuildHeader(uint8_t* AHeader, int ARate, int AChans, uint64_t ADataBytes)
{
  std::memcpy(AHeader, "RIFF", 4);
  // The RIFF size counts everything after its own first 8 bytes, which is the data plus 36.
  Put32(AHeader + 4, Clamp32(ADataBytes + CHeaderSize - 8));
  std::memcpy(AHeader + 8, "WAVEfmt ", 8);
  Put32(AHeader + 16, 16);
  Put16(AHeader + 20, CFormatFloat);
  Put16(AHeader + 22, uint16_t(AChans));
  Put32(AHeader + 24, uint32_t(ARate));
  // Byte rate and block alignment for 4-byte samples, e.g. 48000 Hz stereo gives 384000 bytes per
  // second and 8 bytes per frame.
  Put32(AHeader + 28, uint32_t(ARate * AChans * 4));
  Put16(AHeader + 32, uint16_t(AChans * 4));
  Put16(AHeader + 34, 32);
  std::memcpy(AHeader + 36, "data", 4);
  Put32(AHeader + 40, Clamp32(ADataBytes));
}

bool WriteAll(int AFd, const void* AData, size_t ASize, int64_t AOffset = -1)
{
  auto* At = static_cast<const char*>(AData);
  while (ASize > 0) {
    // With an offset, pwrite leaves the file position alone, so Flush can patch the header without
    // disturbing where Write appends.
    const ssize_t Done = AOffset < 0 ? ::write(AFd, At, ASize) : ::pwrite(AFd, At, ASize, AOffset);
    if (Done < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    // A write that makes no progress is reported as a full disk instead of looping forever.
    if (Done == 0) {
      errno = ENOSPC;
      return false;
    }
    At += Done;
    ASize -= size_t(Done);
    if (AOffset >= 0)
      AOffset += Done;
  }
  return true;
}

// Reads and checks our header: float WAV with the data chunk right after the format chunk.
bool ParseHeader(const uint8_t* AHeader, int& ARate, int& AChans, uint32_t& ADataBytes)
{
  if (std::memcmp(AHeader, "RIFF", 4) != 0 || std::memcmp(AHeader + 8, "WAVEfmt ", 8) != 0 ||
      Get32(AHeader + 16) != 16 || Get16(AHeader + 20) != CFormatFloat ||
      Get16(AHeader + 34) != 32 || std::memcmp(AHeader + 36, "data", 4) != 0)
    return false;
  AChans = Get16(AHeader + 22);
  ARate = int(Get32(AHeader + 24));
  ADataBytes = Get32(AHeader + 40);
  // Only 1 to 8 channels and rates up to 384000 Hz are accepted.
  return AChans > 0 && AChans <= 8 && ARate > 0 && ARate <= 384000;
}

void SetError(QString* AError, const QString& AText)
{
  if (AError)
    *AError = AText;
}

QString Megabytes(int64_t ABytes)
{
  return QString::number(double(ABytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// Why a file with a good header still cannot be a take, in words; empty when it can. A take is
// written front to back, so every byte of it is on the disk, and its header never claims more
// than was written (up to what a crash may lose of the last flushes).
QString SizeProblem(int ARate, int AChans, uint32_t ADataBytes, const struct stat& AInfo)
{
  const int64_t OnDisk = std::max<int64_t>(0, int64_t(AInfo.st_size) - CHeaderSize);
  // Ten seconds of sound, e.g. 3840000 bytes at 48000 Hz stereo: the most a header may claim
  // beyond the data on disk.
  const int64_t Slack = int64_t(ARate) * AChans * 4 * 10;
  // A header that says 4 GiB may stand for more; such a take is as long as its file.
  if (ADataBytes != 0xFFFFFFFFu && int64_t(ADataBytes) > OnDisk + Slack)
    return QStringLiteral("the header claims %1 of sound but the file holds only %2")
        .arg(Megabytes(ADataBytes), Megabytes(OnDisk));
  // Blocks the file system keeps for it; a file with holes was never recorded.
  const int64_t Allocated = int64_t(AInfo.st_blocks) * 512;
  constexpr int64_t CTolerance = 16 << 20;
  // Only files over 16 MiB are checked. st_blocks counts 512-byte units, and a file with under
  // half of its size allocated is sparse.
  if (int64_t(AInfo.st_size) > CTolerance && Allocated < int64_t(AInfo.st_size) / 2)
    return QStringLiteral("the file claims %1 but only %2 of it is on the disk (a file with "
                          "holes, not a recording)")
        .arg(Megabytes(AInfo.st_size), Megabytes(Allocated));
  return {};
}

// Opens a take file and checks its header and sizes; the descriptor, or -1 with AError.
int OpenTake(const QString& APath, int& ARate, int& AChans, int64_t& AFrames, QString* AError)
{
  const int Fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    SetError(AError, QString::fromLocal8Bit(strerror(errno)));
    return -1;
  }
  uint8_t Header[CHeaderSize];
  uint32_t DataBytes = 0;
  struct stat Info
  {};
  // A short read, a wrong header or a failed fstat all give the same message.
  if (::pread(Fd, Header, sizeof Header, 0) != CHeaderSize ||
      !ParseHeader(Header, ARate, AChans, DataBytes) || ::fstat(Fd, &Info) != 0) {
    ::close(Fd);
    SetError(AError, QStringLiteral("not a take file"));
    return -1;
  }
  const QString Problem = SizeProblem(ARate, AChans, DataBytes, Info);
  if (!Problem.isEmpty()) {
    ::close(Fd);
    SetError(AError, Problem);
    return -1;
  }
  const int64_t FrameBytes = int64_t(AChans) * 4;
  const int64_t OnDisk = int64_t(Info.st_size) - CHeaderSize;
  const int64_t Claimed = DataBytes == 0xFFFFFFFFu ? OnDisk : int64_t(DataBytes);
  // The smaller of the claimed and the stored size, rounded down to whole frames; e.g. 1000 bytes
  // of stereo data gives 125 frames.
  AFrames = std::min(Claimed, OnDisk) / FrameBytes;
  return Fd;
}

} // namespace

TTakeMap::TTakeMap(void* ABase, size_t ALength, const float* ASamples, int64_t AFrames)
    : FBase(ABase), FLength(ALength), FSamples(ASamples), FFrames(AFrames)
{}

TTakeMap::~TTakeMap()
{
  if (FBase)
    ::munmap(FBase, FLength);
}

TTakeFile::~TTakeFile()
{
  Close();
}

bool TTakeFile::Fail(const QString& AWhat, int AErrno)
{
  FError =
      QStringLiteral("%1 (%2): %3")
          .arg(AWhat, QDir::toNativeSeparators(FPath), QString::fromLocal8Bit(strerror(AErrno)));
  return false;
}

bool TTakeFile::Create(const QString& APath, int ARate, int AChans)
{
  Close();
  FPath = APath;
  FChans = AChans;
  FFrames = 0;
  FError.clear();
  FSavedAgain = false;
  // Readable too: when the file loses its name the take is read back through it.
  FFd = ::open(QFile::encodeName(APath).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (FFd < 0)
    return Fail(QStringLiteral("Cannot create the take file"), errno);
  uint8_t Header[CHeaderSize];
  BuildHeader(Header, ARate, AChans, 0);
  // The rate is kept for later patches in the header itself: Flush rewrites only the sizes.
  if (!WriteAll(FFd, Header, sizeof Header)) {
    const int Err = errno;
    ::close(FFd);
    FFd = -1;
    ::unlink(QFile::encodeName(APath).constData());
    return Fail(QStringLiteral("Cannot write the take file"), Err);
  }
  return true;
}

bool TTakeFile::Write(const float* ASamples, int64_t AFrames)
{
  if (FFd < 0)
    return false;
  // FFrames grows only after the whole block is written, so it always counts frames that are fully
  // on disk.
  const size_t Bytes = size_t(AFrames) * size_t(FChans) * sizeof(float);
  if (!WriteAll(FFd, ASamples, Bytes)) {
    const int Err = errno;
    // A partly written block is cut off again, so the file ends on a whole frame.
    [[maybe_unused]] const int Cut =
        ::ftruncate(FFd, CHeaderSize + FFrames * FChans * int64_t(sizeof(float)));
    ::lseek(FFd, 0, SEEK_END);
    return Fail(QStringLiteral("Cannot write the take file"), Err);
  }
  FFrames += AFrames;
  return true;
}

bool TTakeFile::Flush()
{
  if (FFd < 0)
    return false;
  const uint64_t DataBytes = uint64_t(FFrames) * uint64_t(FChans) * sizeof(float);
  uint8_t Sizes[4];
  Put32(Sizes, Clamp32(DataBytes + CHeaderSize - 8));
  // Offsets 4 and 40 are the RIFF and data size fields that BuildHeader fills.
  bool Ok = WriteAll(FFd, Sizes, 4, 4);
  Put32(Sizes, Clamp32(DataBytes));
  Ok = Ok && WriteAll(FFd, Sizes, 4, 40);
  // Syncing after each patch means a crash loses at most what was written since the last Flush.
  Ok = Ok && ::fdatasync(FFd) == 0;
  if (!Ok)
    return Fail(QStringLiteral("Cannot write the take file"), errno);
  // A file without a name (its folder was removed) would vanish at Close with all it holds.
  struct stat Info
  {};
  // A link count of 0 means the file no longer has a name anywhere.
  if (::fstat(FFd, &Info) == 0 && Info.st_nlink == 0 && !SaveAgain())
    return false;
  return true;
}

bool TTakeFile::SaveAgain()
{
  const QFileInfo Old(FPath);
  QString Base = Old.fileName();
  // The suffix is taken off so numbered copies come out as "name (2)" followed by the suffix.
  if (Base.endsWith(TakeFileSuffix()))
    Base.chop(TakeFileSuffix().size());
  QStringList Folders{Old.absolutePath()};
  if (!FFallbackFolder.isEmpty())
    Folders << QDir(FFallbackFolder).absolutePath();
  int Err = ENOENT;
  for (const QString& Folder : Folders) {
    // Made again when it was removed.
    if (!QDir().mkpath(Folder)) {
      Err = errno ? errno : EACCES;
      continue;
    }
    int Fd = -1;
    QString Path;
    // Tries the plain name, then " (2)" up to " (99)"; any error other than an existing name gives
    // up on this folder.
    for (int N = 1; Fd < 0 && N < 100; ++N) {
      Path = Folder + QLatin1Char('/') + Base +
             (N == 1 ? QString() : QStringLiteral(" (%1)").arg(N)) + TakeFileSuffix();
      Fd = ::open(QFile::encodeName(Path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (Fd < 0 && errno != EEXIST)
        break;
    }
    if (Fd < 0) {
      Err = errno;
      continue;
    }
    // Everything written so far, read through the old descriptor.
    const int64_t Bytes = CHeaderSize + FFrames * FChans * int64_t(sizeof(float));
    std::vector<char> Buffer(1 << 20);
    bool Ok = true;
    for (int64_t At = 0; Ok && At < Bytes;) {
      const ssize_t Got =
          ::pread(FFd, Buffer.data(), size_t(std::min<int64_t>(Bytes - At, Buffer.size())), At);
      if (Got < 0 && errno == EINTR)
        continue;
      // A read that returns nothing ends the copy as a failure.
      Ok = Got > 0 && WriteAll(Fd, Buffer.data(), size_t(Got));
      At += Got > 0 ? Got : 0;
    }
    Ok = Ok && ::fdatasync(Fd) == 0;
    // A failed copy is deleted and the next folder is tried.
    if (!Ok) {
      Err = errno ? errno : EIO;
      ::close(Fd);
      ::unlink(QFile::encodeName(Path).constData());
      continue;
    }
    ::close(FFd);
    FFd = Fd;
    FPath = Path;
    FSavedAgain = true;
    return true;
  }
  return Fail(QStringLiteral("The take's folder was removed and the take cannot be saved again"),
              Err);
}

bool TTakeFile::Close()
{
  if (FFd < 0)
    return true;
  // The descriptor is closed even when the flush fails; the flush result is returned.
  const bool Ok = Flush();
  ::close(FFd);
  FFd = -1;
  return Ok;
}

TLeftoverTake InspectTakeFile(const QString& APath)
{
  TLeftoverTake Take;
  Take.Path = APath;
  const QFileInfo Info(APath);
  // The name tells when the recording began (see NewVoiceTrackPath); the creation time is next.
  static const QRegularExpression Stamp(
      QStringLiteral("(\\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d)"));
  const QRegularExpressionMatch Match = Stamp.match(Info.fileName());
  if (Match.hasMatch())
    Take.Recorded = QDateTime::fromString(Match.captured(1), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
  if (!Take.Recorded.isValid())
    Take.Recorded = Info.birthTime();
  if (!Take.Recorded.isValid())
    Take.Recorded = Info.lastModified();

  QFile File(APath);
  if (!File.open(QIODevice::ReadOnly)) {
    Take.Unreadable = File.errorString();
    return Take;
  }
  const qint64 Size = File.size();
  uint8_t Header[CHeaderSize];
  if (Size == 0) {
    Take.Unreadable = QStringLiteral("the file is empty");
    return Take;
  }
  if (Size < CHeaderSize ||
      File.read(reinterpret_cast<char*>(Header), CHeaderSize) != CHeaderSize ||
      std::memcmp(Header, "RIFF", 4) != 0 || std::memcmp(Header + 8, "WAVEfmt ", 8) != 0) {
    Take.Unreadable = QStringLiteral("not a WAV file");
    return Take;
  }
  uint32_t DataBytes = 0;
  if (!ParseHeader(Header, Take.Rate, Take.Chans, DataBytes)) {
    // Separates a sample format other than 32-bit float from any other header mismatch.
    if (Get16(Header + 20) != CFormatFloat || Get16(Header + 34) != 32)
      Take.Unreadable = QStringLiteral("%1-bit samples; takes hold 32-bit floating point")
                            .arg(Get16(Header + 34));
    else
      Take.Unreadable = QStringLiteral("a WAV file this program did not write");
    Take.Rate = Take.Chans = 0;
    return Take;
  }
  struct stat Status
  {};
  // When stat fails, the size checks are skipped.
  if (::stat(QFile::encodeName(APath).constData(), &Status) == 0) {
    Take.Unreadable = SizeProblem(Take.Rate, Take.Chans, DataBytes, Status);
    if (!Take.Unreadable.isEmpty())
      return Take;
  }
  // Whole frames on disk, as a repair will count them.
  Take.Frames = (Size - CHeaderSize) / (int64_t(Take.Chans) * 4);
  if (Take.Frames == 0)
    Take.Unreadable = QStringLiteral("no sound was recorded");
  return Take;
}

QString TakeFileSuffix()
{
  return QStringLiteral(".take.wav");
}

QStringList FindUnfinishedTakes(const QString& AFolder)
{
  QDir Dir(AFolder);
  QStringList Result;
  const QFileInfoList Files =
      Dir.entryInfoList(QStringList{QLatin1Char('*') + TakeFileSuffix()}, QDir::Files, QDir::Time);
  for (const QFileInfo& File : Files)
    Result << File.absoluteFilePath();
  return Result;
}

bool RepairTakeFile(const QString& APath, QString* AError)
{
  const QByteArray Name = QFile::encodeName(APath);
  const int Fd = ::open(Name.constData(), O_RDWR | O_CLOEXEC);
  if (Fd < 0) {
    SetError(AError, QString::fromLocal8Bit(strerror(errno)));
    return false;
  }
  uint8_t Header[CHeaderSize];
  int Rate = 0, Chans = 0;
  uint32_t DataBytes = 0;
  struct stat Info
  {};
  bool Ok = ::pread(Fd, Header, sizeof Header, 0) == CHeaderSize &&
            ParseHeader(Header, Rate, Chans, DataBytes) && ::fstat(Fd, &Info) == 0;
  if (!Ok) {
    ::close(Fd);
    SetError(AError, QStringLiteral("not a take file"));
    return false;
  }
  const int64_t FrameBytes = int64_t(Chans) * 4;
  // Rounded down to whole frames; e.g. mono data with 10 bytes past a whole frame loses 2 of them.
  const int64_t Data = (int64_t(Info.st_size) - CHeaderSize) / FrameBytes * FrameBytes;
  if (CHeaderSize + Data != Info.st_size)
    Ok = ::ftruncate(Fd, CHeaderSize + Data) == 0;
  // The header is rebuilt from scratch with the actual data size, so wrong size fields are
  // replaced too.
  BuildHeader(Header, Rate, Chans, uint64_t(Data));
  Ok = Ok && WriteAll(Fd, Header, sizeof Header, 0) && ::fdatasync(Fd) == 0;
  if (!Ok)
    SetError(AError, QString::fromLocal8Bit(strerror(errno)));
  ::close(Fd);
  return Ok;
}

bool ReadTakeFile(const QString& APath, TTakeAudio& AAudio, QString* AError)
{
  int64_t Frames = 0;
  const int Fd = OpenTake(APath, AAudio.Rate, AAudio.Chans, Frames, AError);
  if (Fd < 0)
    return false;
  // Any earlier mapping is released before Samples is filled.
  AAudio.Map.reset();
  AAudio.Samples.resize(size_t(Frames * AAudio.Chans));
  const int64_t Bytes = Frames * AAudio.Chans * 4;
  auto* Into = reinterpret_cast<char*>(AAudio.Samples.data());
  for (int64_t At = 0; At < Bytes;) {
    // Loops over short reads and EINTR. A read of zero bytes means the file shrank after OpenTake
    // measured it.
    const ssize_t Got = ::pread(Fd, Into + At, size_t(Bytes - At), CHeaderSize + At);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0) {
      SetError(AError, Got < 0 ? QString::fromLocal8Bit(strerror(errno))
                               : QStringLiteral("the file ended early"));
      ::close(Fd);
      return false;
    }
    At += Got;
  }
  ::close(Fd);
  return true;
}

bool MapTakeFile(const QString& APath, TTakeAudio& AAudio, QString* AError)
{
  int Rate = 0, Chans = 0;
  int64_t Frames = 0;
  const int Fd = OpenTake(APath, Rate, Chans, Frames, AError);
  if (Fd < 0)
    return false;
  const size_t Length = size_t(CHeaderSize + Frames * Chans * 4);
  // Private and read-only: the file is never written through the map, and a page once read
  // stays file-backed, so the kernel may drop it under pressure.
  void* Base = ::mmap(nullptr, Length, PROT_READ, MAP_PRIVATE, Fd, 0);
  // Saved before close, which may change errno.
  const int Err = errno;
  ::close(Fd);
  // The descriptor is closed straight away; under POSIX the mapping stays valid after the close.
  if (Base == MAP_FAILED) {
    SetError(AError, QString::fromLocal8Bit(strerror(Err)));
    return false;
  }
  // AAudio is reset whole so any earlier Samples are freed. The TTakeMap owns the mapping and
  // unmaps it when the last reference goes.
  AAudio = TTakeAudio{};
  AAudio.Rate = Rate;
  AAudio.Chans = Chans;
  AAudio.Map = std::make_shared<TTakeMap>(
      Base, Length, reinterpret_cast<const float*>(static_cast<char*>(Base) + CHeaderSize), Frames);
  return true;
}
