// The take's work file: written while recording, read back by outside tools, surviving a killed
// process and a disk that refuses data.
#include "recorder/flac_output.h"
#include "recorder/take_file.h"
#include "recorder/take_writer.h"
#include "recorder_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

namespace {

int64_t SoxFrames(const QString& APath)
{
  int Exit = 0;
  const QString Out = RunTool(QStringLiteral("sox"), {"--i", "-s", APath}, &Exit);
  return Exit == 0 ? Out.toLongLong() : -1;
}

// Pushes ASeconds of a tone in 10 ms blocks, as an audio callback would.
void PushTone(TTakeWriter& AWriter, int ARate, int AChans, double ASeconds, bool APace)
{
  const TTakeAudio Tone = SilenceToneSilence(ARate, AChans, 0, ASeconds, -6);
  const int64_t Block = ARate / 100;
  for (int64_t F = 0; F + Block <= Tone.Frames(); F += Block) {
    AWriter.Push(Tone.Samples.data() + F * AChans, Block);
    if (APace)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

} // namespace

TEST(TakeStorage, WrittenTakeIsAFloatWavThatOutsideReadersAgreeOn)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("a") + TakeFileSuffix());
  TTakeWriter Writer;
  ASSERT_TRUE(Writer.Start(Path, 44100, 2));
  PushTone(Writer, 44100, 2, 1.0, false);
  ASSERT_TRUE(Writer.Stop());
  EXPECT_EQ(Writer.FramesWritten(), 44100);
  EXPECT_EQ(Writer.Overflows(), 0u);
  EXPECT_EQ(SoxFrames(Path), 44100);
  EXPECT_EQ(Writer.Overview().Frames(), 44100);

  TTakeAudio Back;
  ASSERT_TRUE(ReadTakeFile(Path, Back));
  EXPECT_EQ(Back.Rate, 44100);
  EXPECT_EQ(Back.Chans, 2);
  EXPECT_EQ(Back.Frames(), 44100);
  EXPECT_EQ(Back.Samples, SilenceToneSilence(44100, 2, 0, 1.0, -6).Samples);
  // Mapped, the same samples, read from the file rather than copied into memory.
  TTakeAudio Mapped;
  ASSERT_TRUE(MapTakeFile(Path, Mapped));
  EXPECT_TRUE(Mapped.Samples.empty());
  ASSERT_EQ(Mapped.Frames(), 44100);
  EXPECT_TRUE(std::equal(Back.Samples.begin(), Back.Samples.end(), Mapped.Data()));

  // A take file is never replaced by a new one.
  TTakeWriter Second;
  EXPECT_FALSE(Second.Start(Path, 44100, 2));
  EXPECT_FALSE(Second.Error().isEmpty());
  EXPECT_EQ(SoxFrames(Path), 44100);
}

TEST(TakeStorage, BlocksThatFindTheRingFullAreDroppedWholeAndCounted)
{
  QTemporaryDir Dir;
  TTakeWriter Writer(0.05); // 2205 frames
  ASSERT_TRUE(Writer.Start(Dir.filePath(QStringLiteral("b") + TakeFileSuffix()), 44100, 1));
  std::vector<float> Big(44100, 0.25f);
  EXPECT_FALSE(Writer.Push(Big.data(), 44100));
  EXPECT_TRUE(Writer.Push(Big.data(), 441));
  ASSERT_TRUE(Writer.Stop());
  EXPECT_EQ(Writer.Overflows(), 1u);
  EXPECT_EQ(Writer.DroppedFrames(), 44100u);
  EXPECT_EQ(Writer.FramesWritten(), 441);
}

TEST(TakeStorage, KilledRecordingLeavesAPlayableFileThatIsFoundAndRepaired)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("VoiceTrack x") + TakeFileSuffix());
  const pid_t Child = ::fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TTakeWriter Writer;
    Writer.SetFlushInterval(100);
    if (!Writer.Start(Path, 48000, 1))
      ::_exit(2);
    PushTone(Writer, 48000, 1, 30.0, true);
    ::_exit(3); // never reached: killed first
  }
  // Killed once its header covers a quarter of a second (a loaded machine may take a while to
  // get there; the flushes then come as they would).
  for (int Waited = 0; Waited < 20000 && SoxFrames(Path) <= 48000 / 4; Waited += 50)
    ::usleep(50 * 1000);
  ::usleep(150 * 1000);
  ::kill(Child, SIGKILL);
  int Status = 0;
  ::waitpid(Child, &Status, 0);
  ASSERT_TRUE(WIFSIGNALED(Status));

  // Playable as it stands: the header covers what was flushed.
  const int64_t Before = SoxFrames(Path);
  EXPECT_GT(Before, 48000 / 4);
  int Exit = 0;
  RunTool(QStringLiteral("sox"), {Path, "-n", "stat"}, &Exit);
  EXPECT_EQ(Exit, 0);

  EXPECT_EQ(FindUnfinishedTakes(Dir.path()), QStringList{QFileInfo(Path).absoluteFilePath()});
  QString Error;
  ASSERT_TRUE(RepairTakeFile(Path, &Error)) << Error.toStdString();
  const int64_t After = SoxFrames(Path);
  EXPECT_GE(After, Before);
  EXPECT_EQ(After, (QFileInfo(Path).size() - 44) / 4);
  TTakeAudio Back;
  ASSERT_TRUE(ReadTakeFile(Path, Back));
  EXPECT_EQ(Back.Frames(), After);
}

TEST(TakeStorage, RepairCutsOffAPartlyWrittenFrameAndRefusesOtherFiles)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("c") + TakeFileSuffix());
  {
    TTakeFile File;
    ASSERT_TRUE(File.Create(Path, 44100, 2));
    std::vector<float> Frames(200, 0.5f);
    ASSERT_TRUE(File.Write(Frames.data(), 100));
    ASSERT_TRUE(File.Close());
  }
  {
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::Append));
    F.write("\0\0\0\0\0", 5); // half a frame from a write cut short
  }
  ASSERT_TRUE(RepairTakeFile(Path));
  EXPECT_EQ(QFileInfo(Path).size(), 44 + 100 * 8);
  EXPECT_EQ(SoxFrames(Path), 100);

  const QString Other = Dir.filePath(QStringLiteral("d") + TakeFileSuffix());
  {
    QFile F(Other);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(QByteArray(100, 'x'));
  }
  QString Error;
  EXPECT_FALSE(RepairTakeFile(Other, &Error));
  EXPECT_FALSE(Error.isEmpty());
  EXPECT_EQ(QFileInfo(Other).size(), 100);
}

// A file with a good header whose sizes cannot be a recording (a 4 GiB file with holes, a header
// claiming far more than the file holds) is refused in words by every reader, without reading it.
TEST(TakeStorage, FilesWhoseSizesCannotBeATakeAreRefusedUnread)
{
  QTemporaryDir Dir;
  struct TCase
  {
    const char* Name;
    int64_t Length;      // the file's length after writing one second
    uint32_t HeaderSays; // data bytes the header claims
    const char* Why;
  };
  const TCase Cases[] = {
      {"holes", int64_t(4) << 30, 0xFFFFFFFFu, "holes"},
      {"claims", 44 + 48000 * 8, 1u << 30, "claims"},
  };
  for (const TCase& C : Cases) {
    const QString Path =
        Dir.filePath(QStringLiteral("VoiceTrack 2026-01-01 10-00-00 ") + C.Name + TakeFileSuffix());
    {
      TTakeFile File;
      ASSERT_TRUE(File.Create(Path, 48000, 2));
      const std::vector<float> Second(48000 * 2, 0.25f);
      ASSERT_TRUE(File.Write(Second.data(), 48000));
    }
    QFile F(Path);
    ASSERT_TRUE(F.open(QIODevice::ReadWrite));
    ASSERT_TRUE(F.resize(C.Length));
    F.seek(40);
    const uint8_t Size[4] = {uint8_t(C.HeaderSays), uint8_t(C.HeaderSays >> 8),
                             uint8_t(C.HeaderSays >> 16), uint8_t(C.HeaderSays >> 24)};
    F.write(reinterpret_cast<const char*>(Size), 4);
    F.close();

    const TLeftoverTake Found = InspectTakeFile(Path);
    EXPECT_TRUE(Found.Unreadable.contains(QLatin1String(C.Why)))
        << C.Name << ": " << Found.Unreadable.toStdString();
    TTakeAudio Audio;
    QString Error;
    EXPECT_FALSE(MapTakeFile(Path, Audio, &Error)) << C.Name;
    EXPECT_TRUE(Error.contains(QLatin1String(C.Why))) << C.Name << ": " << Error.toStdString();
    Error.clear();
    EXPECT_FALSE(ReadTakeFile(Path, Audio, &Error)) << C.Name;
    EXPECT_TRUE(Audio.Samples.empty()) << C.Name;
    EXPECT_TRUE(Error.contains(QLatin1String(C.Why))) << C.Name << ": " << Error.toStdString();
    EXPECT_EQ(QFileInfo(Path).size(), C.Length) << C.Name;
  }
}

TEST(TakeStorage, DiskRefusingDataStopsTheWriterAndKeepsWhatWasWritten)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("e") + TakeFileSuffix());
  // A file-size limit makes write(2) fail the way a full disk does, without needing one.
  rlimit Old{};
  ::getrlimit(RLIMIT_FSIZE, &Old);
  auto OldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit Small = Old;
  Small.rlim_cur = 44 + 8 * 10000 + 3;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);

  TTakeWriter Writer;
  const bool Started = Writer.Start(Path, 44100, 2);
  if (Started) {
    PushTone(Writer, 44100, 2, 0.5, false);
    for (int I = 0; I < 200 && !Writer.Failed(); ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Writer.Push(std::vector<float>(20, 0.f).data(), 10));
    Writer.Stop();
  }
  ::setrlimit(RLIMIT_FSIZE, &Old);
  std::signal(SIGXFSZ, OldHandler);

  ASSERT_TRUE(Started);
  EXPECT_TRUE(Writer.Failed());
  EXPECT_TRUE(Writer.Error().contains(QStringLiteral("File too large")))
      << Writer.Error().toStdString();
  // Whole frames only, and the header says how many.
  const int64_t Frames = SoxFrames(Path);
  EXPECT_EQ(Frames, Writer.FramesWritten());
  EXPECT_EQ(QFileInfo(Path).size(), 44 + Frames * 8);
  EXPECT_GT(Frames, 0);
  EXPECT_LE(Frames, 10000);
}

TEST(TakeStorage, HalfWrittenFlacFilesOfAKilledProgramAreRemovedAndNothingElse)
{
  QTemporaryDir Dir;
  const auto Make = [&Dir](const char* AName, bool AOld) {
    const QString Path = Dir.filePath(QLatin1String(AName));
    QFile File(Path);
    EXPECT_TRUE(File.open(QIODevice::WriteOnly));
    File.write("x");
    File.close();
    if (AOld) {
      utimbuf Past{::time(nullptr) - 3600, ::time(nullptr) - 3600};
      ::utime(QFile::encodeName(Path).constData(), &Past);
    }
    return Path;
  };
  const QString Left = Make(".VoiceTrack 1.flac.part", true);
  const QString Writing = Make(".VoiceTrack 2.flac.part", false); // a write in progress
  const QString Take = Make("VoiceTrack 3.flac", true);
  const QString Work = Make("VoiceTrack 4.take.wav", true);
  EXPECT_EQ(RemoveLeftPartFiles(Dir.path()), 1);
  EXPECT_FALSE(QFileInfo::exists(Left));
  for (const QString& Kept : {Writing, Take, Work})
    EXPECT_TRUE(QFileInfo::exists(Kept)) << Kept.toStdString();
}
