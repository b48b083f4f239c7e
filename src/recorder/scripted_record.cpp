/*
 * Records a take without windows, from a command line: it checks the output folder, opens the
 * configured microphone through the player's microphone chain, and streams a take into the
 * voice-track folder until enough frames are written. It then reads the take back, trims and
 * normalises it as asked, remixes it to the channels recorder.ini wants and writes the FLAC file.
 * The take file is deleted only once the FLAC file is written, so each failure before that leaves
 * the recording at the path the message names. Results go to standard output; problems go to
 * standard error with an exit code.
 */
#include "recorder/scripted_record.h"

#include "base/data_folders.h"

#include "dsp/dsp_manager.h"
#include "recorder/capture_engine.h"
#include "recorder/channel_remix.h"
#include "recorder/command_line.h"
#include "recorder/flac_output.h"
#include "recorder/recorder_settings.h"
#include "recorder/recorder_startup.h"
#include "recorder/take_edit.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace {

// Prints the message and hands back ACode, so each failure path can return its exit code in one
// statement.
int Fail(int ACode, const QString& AText)
{
  std::fprintf(stderr, "quillon: %s\n", qUtf8Printable(AText));
  return ACode;
}

// Numbers in what we print use "." whatever the locale.
QString Db(double AValue)
{
  // Silence measures as -infinity, which prints as "-inf"; finite values get one decimal, e.g.
  // -16.04 gives "-16.0".
  return std::isfinite(AValue) ? QString::number(AValue, 'f', 1) : QStringLiteral("-inf");
}

} // namespace

int RunScriptedRecord(const TCommandLine& ACmd)
{
  const QFileInfo Output(ACmd.Output);
  const QString OutFolder = Output.absolutePath();
  if (!QFileInfo(OutFolder).isDir())
    return Fail(CExitOutput, QStringLiteral("The folder %1 does not exist.").arg(OutFolder));
  // The folder must be writable, and the output path must not name an existing folder.
  if (::access(QFile::encodeName(OutFolder).constData(), W_OK) != 0 || Output.isDir())
    return Fail(CExitOutput,
                QStringLiteral("%1 cannot be written.").arg(Output.absoluteFilePath()));

  const TRecorderSettings& Settings = RecorderSettings();
  // A damaged recorder.ini is only reported; recording goes on with what could be read.
  if (!Settings.ReadProblem().isEmpty())
    std::fprintf(stderr, "quillon: %s\n", qUtf8Printable(Settings.ReadProblem()));
  const TMicrophone Mic = ConfiguredMicrophone(SystemIni);
  // The server converts to the output rate, so the take needs no resampling.
  const int Rate = Settings.SampleRate;
  TDSPManager Chain(QStringLiteral("Mic"));
  Chain.SetDSPList(&PlayerIni->MicDSPList());
  TCaptureEngine Engine;
  QString Error;
  if (!Engine.Open(Mic, Rate, &Chain, &Error))
    return Fail(CExitSound, Error);

  // The take streams into the voice-track folder like every take, so a crash
  // leaves it there.
  QString TakePath =
      NewVoiceTrackPath(VoiceTrackFolder(), TakeFileSuffix(), QDateTime::currentDateTime());
  Engine.Writer().SetFallbackFolder(DataFolder());
  if (!Engine.StartTake(TakePath, &Error))
    return Fail(CExitOutput, Error);

  // The take length in frames, e.g. 2.5 s at 44100 Hz gives 110250.
  const int64_t Wanted = int64_t(std::llround(ACmd.Seconds * Rate));
  // Time is counted in samples; the wall clock only guards against a server
  // that stalls.
  const qint64 GiveUpMs = qint64(ACmd.Seconds * 1000) + 10000;
  QElapsedTimer Clock;
  Clock.start();
  QString Trouble;
  while (Engine.Writer().FramesWritten() < Wanted && !Engine.Writer().Failed()) {
    // The two seconds count from the start of the take, not from when the loss began.
    if (Engine.Lost() && Clock.elapsed() > 2000) {
      Trouble = Engine.Trouble();
      break;
    }
    if (Clock.elapsed() > GiveUpMs) {
      Trouble = QStringLiteral("The microphone stopped delivering sound.");
      break;
    }
    QThread::msleep(10);
  }
  // Called whatever ended the loop, so the path, the dropped count and the saved-again flag are
  // read only after the take has stopped.
  const bool WriterOk = Engine.StopTake();
  const uint64_t Dropped = Engine.Writer().DroppedFrames();
  // Read again because the writer may have moved the take to another folder.
  TakePath = Engine.Writer().Path();
  if (Engine.Writer().SavedAgain())
    std::fprintf(stderr,
                 "quillon: The voice-track folder was removed while recording; the take was "
                 "saved again as %s.\n",
                 qUtf8Printable(TakePath));
  Engine.Close();
  if (!WriterOk)
    return Fail(CExitOutput, Engine.Writer().Error() +
                                 QStringLiteral(" What was recorded is kept in %1.").arg(TakePath));
  if (!Trouble.isEmpty())
    return Fail(CExitSound,
                Trouble + QStringLiteral(" What was recorded is kept in %1.").arg(TakePath));

  TTakeAudio Take;
  if (!ReadTakeFile(TakePath, Take, &Error))
    return Fail(CExitOutput, QStringLiteral("Cannot read the take back: %1").arg(Error));
  // Frames arrive in blocks, so the take can run past Wanted; it is cut to exactly that many
  // frames.
  if (Take.Frames() > Wanted)
    Take.Samples.resize(size_t(Wanted * Take.Chans));

  // With neither option, the edit keeps the whole take at 0 dB.
  TTakeEdit Edit{0, Take.Frames(), 0.0};
  if (ACmd.Trim)
    Edit = TrimSilence(Take, Settings.TrimThresholdDb, Settings.TrimPaddingMs);
  if (ACmd.Normalize) {
    // Only the kept range is measured, so trimmed silence does not lower the loudness the gain is
    // based on.
    const TTakeLevels Levels = MeasureTake(Take, Edit.Start, Edit.End - Edit.Start);
    Edit.GainDb = NormaliseGain(Levels, Settings.TargetLufs, Settings.CeilingDbtp).GainDb;
  }
  // The channels recorder.ini asks for (0: the microphone's), as "Use take" writes them.
  const int Chans = Settings.Channels == 0 ? Take.Chans : Settings.Channels;
  const std::vector<float> Final = RemixChannels(RenderTake(Take, Edit), Take.Chans, Chans);
  const int64_t Frames = int64_t(Final.size()) / Chans;
  TFlacFormat Format{Take.Rate, Chans, Settings.BitsPerSample, 5};
  if (!WriteFlacFile(Output.absoluteFilePath(), Final.data(), Frames, Format, &Error))
    return Fail(CExitOutput,
                Error + QStringLiteral(" What was recorded is kept in %1.").arg(TakePath));
  // The take is removed only after the FLAC file is written.
  QFile::remove(TakePath);

  TTakeAudio Written{Take.Rate, Chans, Final, {}};
  // The written audio is measured, so the report includes the gain and the remix.
  const TTakeLevels Levels = MeasureTake(Written, 0, Frames);
  std::printf("%s s, peak %s dBFS, %s LUFS%s\n",
              qUtf8Printable(QString::number(double(Frames) / Take.Rate, 'f', 3)),
              qUtf8Printable(Db(Levels.SamplePeakDb)), qUtf8Printable(Db(Levels.IntegratedLufs)),
              Dropped ? qUtf8Printable(QStringLiteral(" (%1 samples lost)").arg(Dropped)) : "");
  std::fflush(stdout);
  return CExitOk;
}
