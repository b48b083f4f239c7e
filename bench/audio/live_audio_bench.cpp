// Live audio figures, printed as text:
// 1. The program's default microphone chain (10-band equalizer, compressor, gain) plus an input
//    and an output meter on 48 kHz stereo in blocks of 10 ms, as the capture channel runs them:
//    seconds of audio per second of CPU time on one thread. Goal: at least 150.
// 2. Listening latency against a private sound server (a pipe source as the microphone, a null
//    sink as output), through the live microphone with Listen on, as the recorder's Listen and
//    the DSP window's Monitor run it: as the server reports it (goal: at most 20 ms at the 95th
//    percentile, no underruns) and by loop-back of clicks to the sink's monitor. PulseAudio or
//    PipeWire's pulse server (--server=pipewire), optionally on a loaded machine (--load=N).
#include "audio/bass.h"
#include "audio/level_meter.h"
#include "dsp/dsp_manager.h"
#include "dsp/live_microphone.h"
#include "dsp/plugins.h"
#include "settings/dsp_items.h"
#include "settings/system_ini.h"
#include "support/sound_server.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using vexmo::audio::TLevelMeter;

namespace {

constexpr unsigned Rate = 48000;
constexpr unsigned Chans = 2;
constexpr size_t Block = Rate / 100; // frames

double CpuSeconds()
{
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return Now.tv_sec + Now.tv_nsec / 1e9;
}

double WallMs()
{
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

void AddDefaultChain(TDSPItemsC& AList)
{
  auto Add = [&AList](TIntDSPKind AKind, const QStringList& AParams) {
    TDSPItemC* Item = AList.Add();
    Item->SetT(dspIntegrated);
    Item->SetIntDSPKind(AKind);
    Item->SetParams(AParams);
    Item->SetState(psActive);
  };
  Add(dspEqualizer, {"-3", "-2", "0", "1", "2", "3", "4", "2", "1", "-1"});
  Add(dspCompressor, {"4", "-16", "5", "10", "200"});
  Add(dspGain, {"3"});
}

void Throughput()
{
  constexpr unsigned Seconds = 60;
  std::vector<float> Input(static_cast<size_t>(Rate) * Seconds * Chans);
  std::mt19937 Random(1);
  std::uniform_real_distribution<float> Noise(-0.05f, 0.05f);
  for (size_t i = 0; i < Input.size() / Chans; ++i) {
    const double T = double(i) / Rate;
    const float Voice =
        float(0.15 * std::sin(2 * M_PI * 180 * T) + 0.08 * std::sin(2 * M_PI * 900 * T) +
              0.04 * std::sin(2 * M_PI * 3100 * T));
    for (unsigned c = 0; c < Chans; ++c)
      Input[i * Chans + c] = Voice + Noise(Random);
  }

  TDSPItemsC List;
  AddDefaultChain(List);
  const HSTREAM Stream = BASS_StreamCreate(Rate, Chans, BASS_STREAM_DECODE, nullptr, nullptr);
  TDSPManager Manager(QStringLiteral("Bench"));
  Manager.SetDSPList(&List);
  Manager.SetWorkChannel(Stream);
  Manager.StartAllDSPs();
  // What the microphone window runs: the input meter without the costly true peak, the output
  // meter with it.
  TLevelMeter In(Rate, Chans, false), Out(Rate, Chans);
  BASS_ChannelSetDSP(Stream, &TLevelMeter::DspProc, &In, INT_MAX);
  BASS_ChannelSetDSP(Stream, &TLevelMeter::DspProc, &Out, INT_MIN);

  double Best = 0;
  for (int Round = 0; Round < 3; ++Round) {
    std::vector<float> Work = Input;
    const double Start = CpuSeconds();
    for (size_t Pos = 0; Pos < Work.size(); Pos += Block * Chans)
      BASS_ChannelProcess(Stream, Work.data() + Pos, DWORD(Block * Chans * sizeof(float)));
    Best = std::max(Best, Seconds / (CpuSeconds() - Start));
  }
  // The meters alone, for comparison.
  double MetersOnly = 0;
  {
    const double Start = CpuSeconds();
    for (size_t Pos = 0; Pos < Input.size(); Pos += Block * Chans) {
      In.Process(Input.data() + Pos, Block);
      Out.Process(Input.data() + Pos, Block);
    }
    MetersOnly = Seconds / (CpuSeconds() - Start);
  }
  std::printf("chain (10-band EQ, compressor, gain) + 2 meters, 48 kHz stereo, 10 ms blocks: "
              "%.0fx real time on one core (goal >= 150x)\n",
              Best);
  std::printf("  the two meters alone (true peak on the output one): %.0fx real time\n",
              MetersOnly);
  for (int i = 0; i < List.Count(); ++i)
    Manager.StopDSP(i);
  BASS_StreamFree(Stream);
}

// A private PipeWire with its pulse server (pipewire, wireplumber, pipewire-pulse, and a session
// bus for the session manager) under a runtime folder of its own; the modules are loaded over the
// pulse protocol afterwards.
class TPrivatePipeWire
{
public:
  ~TPrivatePipeWire()
  {
    // Our own children, by process id, the session manager and the pulse server first.
    for (auto It = FProcesses.rbegin(); It != FProcesses.rend(); ++It) {
      (*It)->terminate();
      if (!(*It)->waitForFinished(3000))
        (*It)->kill();
      (*It)->waitForFinished();
    }
  }
  bool Start(const QStringList& AModules, std::string* AWhy)
  {
    QFile::setPermissions(FDir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.path());
    Env.remove(QStringLiteral("PULSE_SERVER"));
    // The session manager needs a session bus: one of its own, inside the runtime folder.
    Env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + FDir.filePath(QStringLiteral("bus")));
    for (const char* Program : {"dbus-daemon", "pipewire", "wireplumber", "pipewire-pulse"}) {
      if (QStandardPaths::findExecutable(QString::fromLatin1(Program)).isEmpty()) {
        *AWhy = std::string(Program) + " is not installed";
        return false;
      }
      auto Process = std::make_unique<QProcess>();
      Process->setProcessEnvironment(Env);
      Process->setStandardOutputFile(QProcess::nullDevice());
      Process->setStandardErrorFile(QProcess::nullDevice());
      QStringList Args;
      if (QLatin1String(Program) == QLatin1String("dbus-daemon"))
        Args = {"--session", "--nofork", "--nopidfile",
                "--address=" + Env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"))};
      Process->start(QString::fromLatin1(Program), Args);
      FProcesses.push_back(std::move(Process));
      QThread::msleep(300);
    }
    FAddress = ("unix:" + FDir.filePath(QStringLiteral("pulse/native"))).toLocal8Bit();
    for (int I = 0; I < 50 && !Pactl({"info"}); ++I)
      QThread::msleep(100);
    for (const QString& Module : AModules)
      if (!Pactl(QStringList{"load-module"} + Module.split(QLatin1Char(' ')))) {
        *AWhy = "pipewire-pulse refused " + Module.toStdString();
        return false;
      }
    return true;
  }
  QByteArray Address() const { return FAddress; }
  bool Pactl(const QStringList& AArgs) const
  {
    QProcess P;
    P.start(QStringLiteral("pactl"), QStringList{"-s", QString::fromLocal8Bit(FAddress)} + AArgs);
    return P.waitForFinished(5000) && P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
  }

private:
  QTemporaryDir FDir;
  std::vector<std::unique_ptr<QProcess>> FProcesses;
  QByteArray FAddress;
};

double Percentile(std::vector<double> AValues, int APercent)
{
  if (AValues.empty())
    return NAN;
  std::sort(AValues.begin(), AValues.end());
  return AValues[std::min(AValues.size() - 1, AValues.size() * APercent / 100)];
}

// What the output sink's monitor hears: the time of the first loud sample after each click.
struct TMonitorProbe
{
  std::atomic<double> HeardAt{0};
  static BOOL Proc(HRECORD, const void* ABuffer, DWORD ALength, void* AUser)
  {
    auto* Self = static_cast<TMonitorProbe*>(AUser);
    const auto* Samples = static_cast<const float*>(ABuffer);
    const size_t Frames = ALength / (Chans * sizeof(float));
    for (size_t I = 0; I < Frames; ++I)
      if (std::fabs(Samples[I * Chans]) > 0.25f) {
        // The block ends now; the click sits I frames into it.
        const double At = WallMs() - double(Frames - I) * 1000.0 / Rate;
        if (Self->HeardAt.load() == 0)
          Self->HeardAt = At;
        break;
      }
    return TRUE;
  }
};

// Listening latency by loop-back through the live microphone with Listen on (the path of the
// recorder's Listen and the DSP window's Monitor): clicks written into a pipe source are found
// on the monitor of the sink Listen plays to.
bool Latency(bool APipeWire, int ALoadThreads, int ASeconds)
{
  QTemporaryDir Dir;
  const QString Fifo = Dir.filePath(QStringLiteral("mic"));
  const QString Sink = QStringLiteral("module-null-sink sink_name=out rate=48000");
  const QString Pipe = QStringLiteral("module-pipe-source source_name=pmic file=%1 "
                                      "format=float32le rate=48000 channels=2")
                           .arg(Fifo);
  std::unique_ptr<vexmo::test::TPrivateSoundServer> Pulse;
  std::unique_ptr<TPrivatePipeWire> PipeWire;
  if (APipeWire) {
    PipeWire = std::make_unique<TPrivatePipeWire>();
    std::string Why;
    if (!PipeWire->Start({Sink, Pipe}, &Why)) {
      std::printf("latency: skipped, %s\n", Why.c_str());
      return false;
    }
    qputenv("PULSE_SERVER", PipeWire->Address());
  } else {
    Pulse = std::make_unique<vexmo::test::TPrivateSoundServer>(QStringList{Sink, Pipe});
    if (!Pulse->Start()) {
      std::printf("latency: skipped, %s\n", Pulse->SkipReason().c_str());
      return false;
    }
    qputenv("PULSE_SERVER", Pulse->Address());
  }
  // The pipe source makes the FIFO itself (PipeWire's as it is loaded).
  int Writer = -1;
  for (int I = 0; I < 50 && Writer < 0; ++I) {
    Writer = open(Fifo.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
    if (Writer < 0)
      QThread::msleep(100);
  }
  if (Writer < 0) {
    std::printf("latency: the pipe source did not load\n");
    return false;
  }
  fcntl(Writer, F_SETFL, fcntl(Writer, F_GETFL) & ~O_NONBLOCK);

  // The chain the DSP window monitors, and the recorder's microphone settings.
  TDSPItemsC List;
  AddDefaultChain(List);
  TDSPManager Chain(QStringLiteral("Bench"));
  Chain.SetDSPList(&List);
  BASS_SetOutputSink("out");
  TMicrophone Mic;
  Mic.SourceName = QStringLiteral("pmic");
  Mic.DisplayName = Mic.SourceName;
  Mic.Chans = int(Chans);
  TLiveMicrophone Live;
  TLiveMicrophoneOptions Options;
  Options.InMeter = true;
  Options.TruePeak = true;
  QString Error;
  if (!Live.Open(Mic, Options, &Chain, &Error) || !Live.SetListen(true, &Error)) {
    std::printf("latency: %s\n", Error.toStdString().c_str());
    return false;
  }
  TMonitorProbe Probe;
  BASS_RecordSetSource("out.monitor");
  const HRECORD Monitor = BASS_RecordStart(Rate, Chans, 0, &TMonitorProbe::Proc, &Probe);
  if (!Monitor) {
    std::printf("latency: the sink's monitor could not be recorded (%d)\n", BASS_ErrorGetCode());
    return false;
  }

  // A loaded machine: threads that spin at the program's own priority.
  std::atomic<bool> Done{false};
  std::vector<std::thread> Load;
  for (int I = 0; I < ALoadThreads; ++I)
    Load.emplace_back([&Done] {
      volatile double X = 1;
      while (!Done)
        for (int J = 0; J < 100000; ++J)
          X = X * 1.0000001 + 1e-9;
    });

  // 10 ms blocks into the pipe in real time; a click of 1 ms every 250 ms after a second.
  std::vector<float> Silence(Block * Chans, 0.0f), Click(Block * Chans, 0.0f);
  for (size_t I = 0; I < Block / 10; ++I)
    Click[2 * I] = Click[2 * I + 1] = (I % 2) ? -0.8f : 0.8f;
  std::vector<double> Loop;
  std::mutex LoopLock;
  const int BlocksTotal = ASeconds * 100;
  std::thread Feeder([&] {
    double Next = WallMs();
    double ClickAt = 0;
    for (int N = 0; N < BlocksTotal; ++N) {
      if (ClickAt > 0 && Probe.HeardAt > 0) {
        std::lock_guard Guard(LoopLock);
        Loop.push_back(Probe.HeardAt - ClickAt);
        ClickAt = 0;
      }
      const bool Loud = N >= 100 && N % 25 == 0;
      if (Loud) {
        ClickAt = 0; // one never heard is not counted
        Probe.HeardAt = 0;
      }
      const auto& Data = Loud ? Click : Silence;
      if (Loud)
        ClickAt = WallMs();
      if (write(Writer, Data.data(), Data.size() * sizeof(float)) < 0)
        break;
      Next += 10;
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double, std::milli>(Next))));
    }
    Done = true;
  });

  // As the server reports it: the capture stream's latency and what waits in its ring, plus
  // what waits for the output and the output stream's latency; sampled every millisecond after
  // the first second.
  std::vector<double> Reported;
  double Parts[4] = {};
  DWORD UnderrunsAtStart = 0, DroppedAtStart = 0;
  const double Start = WallMs();
  bool Counting = false;
  while (!Done) {
    const HSTREAM Output = Live.ListenStream();
    BASS_CHANNELSTATUS In{}, Out{};
    BASS_ChannelGetStatus(Live.Channel(), &In);
    BASS_ChannelGetStatus(Output, &Out);
    if (!Counting && WallMs() - Start > 1000) {
      Counting = true;
      UnderrunsAtStart = Out.underruns;
      DroppedAtStart = Out.dropped;
    }
    if (Counting) {
      Parts[0] = In.latency / 1000.0;
      Parts[1] = In.queued * 1000.0 / (Rate * Chans * 4);
      Parts[2] = Out.queued * 1000.0 / (Rate * Chans * 4);
      Parts[3] = Out.latency / 1000.0;
      Reported.push_back(Parts[0] + Parts[1] + Parts[2] + Parts[3]);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Feeder.join();
  for (std::thread& T : Load)
    T.join();
  close(Writer);
  BASS_CHANNELSTATUS OutStatus{};
  BASS_ChannelGetStatus(Live.ListenStream(), &OutStatus);
  const DWORD Underruns = OutStatus.underruns - UnderrunsAtStart;
  const DWORD Dropped = OutStatus.dropped - DroppedAtStart;
  BASS_ChannelFree(Monitor);
  Live.Close();
  BASS_RecordFree();
  const char* Server = APipeWire ? "PipeWire's pulse server" : "PulseAudio";
  std::printf("listening latency on %s, %d spinning threads, %d s:\n", Server, ALoadThreads,
              ASeconds);
  std::printf("  as the server reports it (capture + its ring + output queue + output): median "
              "%.1f ms, 95th percentile %.1f ms (goal <= 20 ms)\n",
              Percentile(Reported, 50), Percentile(Reported, 95));
  std::printf("  loop-back click -> sink monitor (adds the monitor's own capture): median %.1f "
              "ms, 95th percentile %.1f ms over %zu clicks\n",
              Percentile(Loop, 50), Percentile(Loop, 95), Loop.size());
  std::printf("  last reading: capture stream %.1f ms, capture ring %.1f ms, output queue %.1f "
              "ms, output stream %.1f ms; output underruns %u, backlog blocks dropped %u\n",
              Parts[0], Parts[1], Parts[2], Parts[3], Underruns, Dropped);
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  // --server=pulseaudio (default) or --server=pipewire; --load=N spinning threads (default 0);
  // --seconds=N of clicks (default 20); --latency-only skips the chain's throughput.
  bool PipeWire = false, LatencyOnly = false;
  int LoadThreads = 0, Seconds = 20;
  for (const QString& Arg : App.arguments().mid(1)) {
    if (Arg == QLatin1String("--server=pipewire"))
      PipeWire = true;
    else if (Arg == QLatin1String("--server=pulseaudio"))
      PipeWire = false;
    else if (Arg.startsWith(QLatin1String("--load=")))
      LoadThreads = Arg.mid(7).toInt();
    else if (Arg.startsWith(QLatin1String("--seconds=")))
      Seconds = std::max(3, Arg.mid(10).toInt());
    else if (Arg == QLatin1String("--latency-only"))
      LatencyOnly = true;
    else {
      std::fprintf(stderr,
                   "usage: %s [--server=pulseaudio|pipewire] [--load=N] [--seconds=N] "
                   "[--latency-only]\n",
                   argv[0]);
      return 2;
    }
  }
  TSystemIni Settings; // 10 bands, 2.5 octaves
  SetupPlugins(&Settings, QString(), QString(), 0, QString(), {}, {});
  if (!LatencyOnly && !qEnvironmentVariableIsSet("VEXMO_BENCH_NO_CHAIN"))
    Throughput();
  Latency(PipeWire, LoadThreads, Seconds);
  SetupPlugins(nullptr, QString(), QString(), 0, QString(), {}, {});
  return 0;
}
