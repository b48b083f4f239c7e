// Feeds arbitrary bytes as a take work file left behind by a crash: the header check, the repair
// and the reading back, on a real file.
//
// Besides not crashing, a repaired file must read back whole: its length is the header plus whole
// frames, the samples read are all of them, and a second repair changes nothing.
#include "recorder/take_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>

namespace {

QString GPath;

void Check(bool ACondition, const char* AWhat)
{
  if (ACondition)
    return;
  std::fprintf(stderr, "%s\n", AWhat);
  std::abort();
}

void WriteFile(const QByteArray& AData)
{
  QFile File(GPath);
  Check(File.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the work file");
  Check(File.write(AData) == AData.size(), "cannot write the work file");
}

QByteArray ReadFile()
{
  QFile File(GPath);
  Check(File.open(QIODevice::ReadOnly), "cannot read the work file");
  return File.readAll();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  const QString Folder =
      QDir::tempPath() +
      QStringLiteral("/vexmo-take-file-fuzz-%1").arg(QCoreApplication::applicationPid());
  QDir().mkpath(Folder);
  GPath = Folder + QStringLiteral("/fuzz") + TakeFileSuffix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize)
{
  const QByteArray Data(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  WriteFile(Data);
  // Reading an unrepaired file trusts nothing in the header beyond the file's end.
  TTakeAudio Before;
  QString Error;
  ReadTakeFile(GPath, Before, &Error);

  WriteFile(Data);
  if (!RepairTakeFile(GPath, &Error))
    return 0;
  const QByteArray Repaired = ReadFile();
  TTakeAudio Audio;
  Check(ReadTakeFile(GPath, Audio, &Error), "a repaired file does not read");
  Check(Audio.Chans > 0 && Audio.Rate > 0, "a repaired file has no format");
  const int64_t FrameBytes = int64_t(Audio.Chans) * 4;
  Check((Repaired.size() - 44) % FrameBytes == 0, "the repair left a partial frame");
  // The header cannot tell more than 4 GiB; below that every frame on disk is read.
  Check(Audio.Frames() == (Repaired.size() - 44) / FrameBytes, "frames of the repaired file lost");
  Check(RepairTakeFile(GPath, &Error), "a repaired file does not repair again");
  Check(ReadFile() == Repaired, "a second repair changed the file");
  return 0;
}
