// Take memory and load time: for takes of 1, 10, 30 and 60 minutes (48 kHz stereo) left in the
// voice-track folder, the recorder window keeps the take, shows its waveform, trims, normalises
// and uses it (FLAC). Printed for each: the peak of the process's private memory (anonymous
// pages; pages of the mapped take file, which the kernel can drop, do not count) above an idle
// window, and the time from keeping the take to its whole waveform.
// Goals: within 64 MB of an idle window; the waveform within 2 s.
// Each measurement runs in a fresh process (this program started again with "--one").
// Run it with QT_QPA_PLATFORM=offscreen on a quiet machine.
#include "base/message_box.h"
#include "recorder/recorder_frm.h"
#include "recorder/recorder_startup.h"
#include "recorder/take_file.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int Rate = 48000;
constexpr int Chans = 2;

// Private anonymous memory in RSS, in kB.
int64_t AnonymousKb()
{
  QFile Rollup(QStringLiteral("/proc/self/smaps_rollup"));
  if (!Rollup.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& Line : Rollup.readAll().split('\n'))
    if (Line.startsWith("Anonymous:"))
      return Line.mid(10).trimmed().split(' ').first().toLongLong();
  return -1;
}

// Writes a take file of ASeconds of a voice-like signal with a second of silence at each end.
bool WriteTake(const QString& APath, int ASeconds)
{
  TTakeFile File;
  if (!File.Create(APath, Rate, Chans))
    return false;
  std::vector<float> Block(size_t(Rate * Chans));
  for (int S = 0; S < ASeconds; ++S) {
    const bool Silent = S == 0 || S == ASeconds - 1;
    for (int F = 0; F < Rate; ++F) {
      const double T = S + double(F) / Rate;
      const float V = Silent ? 0.0f
                             : float((0.5 + 0.5 * std::sin(2 * M_PI * 4 * T)) * 0.2 *
                                     std::sin(2 * M_PI * 180 * T));
      Block[size_t(F * Chans)] = V;
      Block[size_t(F * Chans + 1)] = V;
    }
    if (!File.Write(Block.data(), Rate))
      return false;
  }
  return File.Close();
}

// In a fresh process: an idle window (AMinutes 0), or one that keeps, reviews and uses a take of
// AMinutes. Prints "peak_kb idle_kb waveform_ms".
int RunOne(int AMinutes, const QString& AFolder, int AArgc, char** AArgv)
{
  QApplication App(AArgc, AArgv);
  // No sound server: the window reviews takes without a microphone.
  qputenv("PULSE_SERVER", "unix:/nonexistent");
  RecorderStartUp(true, AFolder);
  SetMessageBoxHandler([](const QString&, const QString&, int) { return IDYES; });
  if (AMinutes > 0 &&
      !WriteTake(VoiceTrackFolder() + QStringLiteral("VoiceTrack 2026-01-01 10-00-00") +
                     TakeFileSuffix(),
                 AMinutes * 60))
    return 2;

  std::atomic<bool> Stop{false};
  std::atomic<int64_t> Peak{0};
  auto* W = new TRecorderFrm(TRecorderFrm::THandOver{});
  W->show();
  QApplication::processEvents();
  const int64_t Idle = AnonymousKb();
  std::thread Sampler([&] {
    while (!Stop) {
      Peak = std::max<int64_t>(Peak, AnonymousKb());
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  QElapsedTimer Clock;
  Clock.start();
  W->Start();
  int64_t WaveMs = -1;
  if (AMinutes > 0) {
    while (W->Take().Frames() == 0 || W->Overview().Frames() < W->Take().Frames()) {
      QApplication::processEvents();
      QThread::msleep(1);
      if (Clock.elapsed() > 600000)
        break;
    }
    WaveMs = Clock.elapsed();
    // Review to Use take: the levels, a trim, a normalise, the FLAC.
    while (W->lbTake->text().startsWith(QStringLiteral("Reading")) && Clock.elapsed() < 600000) {
      QApplication::processEvents();
      QThread::msleep(5);
    }
    W->TrimSilenceClick();
    W->NormaliseClick();
    W->UseTakeClick();
    if (W->UsedFile().isEmpty())
      return 3;
  } else {
    for (int I = 0; I < 100; ++I) {
      QApplication::processEvents();
      QThread::msleep(5);
    }
  }
  Stop = true;
  Sampler.join();
  Peak = std::max<int64_t>(Peak, AnonymousKb());
  std::printf("%lld %lld %lld\n", static_cast<long long>(Peak.load()), static_cast<long long>(Idle),
              static_cast<long long>(WaveMs));
  delete W;
  RecorderShutDown();
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc >= 4 && QByteArray(argv[1]) == "--one")
    return RunOne(std::atoi(argv[2]), QString::fromLocal8Bit(argv[3]), argc, argv);

  QCoreApplication App(argc, argv);
  const auto Run = [&](int AMinutes, int64_t& APeak, int64_t& AIdle, int64_t& AWaveMs) {
    QTemporaryDir Dir;
    QProcess Child;
    Child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--one"), QString::number(AMinutes), Dir.path()});
    Child.waitForFinished(-1);
    const QList<QByteArray> Out = Child.readAllStandardOutput().trimmed().split(' ');
    if (Child.exitCode() != 0 || Out.size() != 3) {
      std::printf("%d min: failed (exit %d)\n", AMinutes, Child.exitCode());
      return false;
    }
    APeak = Out[0].toLongLong();
    AIdle = Out[1].toLongLong();
    AWaveMs = Out[2].toLongLong();
    return true;
  };
  int64_t IdlePeak = 0, IdleStart = 0, Unused = 0;
  if (!Run(0, IdlePeak, IdleStart, Unused))
    return 1;
  std::printf("idle window: %.1f MB private\n", double(IdlePeak) / 1024.0);
  bool Met = true;
  for (int Minutes : {1, 10, 30, 60}) {
    int64_t Peak = 0, Idle = 0, WaveMs = 0;
    if (!Run(Minutes, Peak, Idle, WaveMs)) {
      Met = false;
      continue;
    }
    const double Above = double(Peak - IdlePeak) / 1024.0;
    const bool Ok = Above <= 64.0 && WaveMs <= 2000;
    Met = Met && Ok;
    std::printf("%2d min take: peak private memory %+.1f MB above an idle window (goal 64), "
                "waveform in %.2f s (goal 2) %s\n",
                Minutes, Above, double(WaveMs) / 1000.0, Ok ? "met" : "NOT MET");
    std::fflush(stdout);
  }
  return Met ? 0 : 1;
}
