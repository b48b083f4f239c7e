// How fast the chain runs: one minute of 48 kHz stereo through a decoding stream, in buffers of
// 1024 frames as a sound card would hand them over. Each benchmark reports "x_realtime", the
// seconds of audio processed per second of CPU time; the empty stream is the peer that shows
// what the stream itself costs. The goal for the full chain (10-band equalizer, compressor,
// gain) is at least 200 on one core.
//
// After the benchmarks, the same minute goes through ffmpeg's filters doing the same work
// (equalizer bands of the same centres, width and gains, acompressor, volume) in the same run;
// the ratio of our chain's CPU time to that of ffmpeg's filters (ffmpeg's CPU time less that of
// the same command with a filter that does nothing) is printed, goal at most 0.6.
#include "audio/bass.h"
#include "dsp/dsp_manager.h"
#include "dsp/plugins.h"
#include "settings/dsp_items.h"
#include "settings/system_ini.h"

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr unsigned Rate = 48000;
constexpr unsigned Chans = 2;
constexpr unsigned Seconds = 60;
constexpr size_t Frames = static_cast<size_t>(Rate) * Seconds;
constexpr size_t Chunk = 1024 * Chans;

// Speech-like material: a few sines and some noise at about -12 dBFS, so that the compressor
// works and no band sees silence.
const std::vector<float>& Input()
{
  static const std::vector<float> Samples = [] {
    std::vector<float> Result(Frames * Chans);
    std::mt19937 Random(1);
    std::uniform_real_distribution<float> Noise(-0.05f, 0.05f);
    for (size_t i = 0; i < Frames; ++i) {
      const double T = static_cast<double>(i) / Rate;
      const float Voice = static_cast<float>(0.15 * std::sin(2 * M_PI * 180 * T) +
                                             0.08 * std::sin(2 * M_PI * 900 * T) +
                                             0.04 * std::sin(2 * M_PI * 3100 * T));
      for (unsigned c = 0; c < Chans; ++c)
        Result[i * Chans + c] = Voice + Noise(Random);
    }
    return Result;
  }();
  return Samples;
}

enum TStages
{
  sEqualizer = 1,
  sCompressor = 2,
  sGain = 4,
};

const QStringList EqualizerGains = {"-3", "-2", "0", "1", "2", "3", "4", "2", "1", "-1"};
const QStringList CompressorParams = {"4", "-16", "5", "10", "200"}; // dB, dB, ratio, ms, ms
constexpr double GainDb = 3;

// The chain of the given stages on a decoding stream, as the DSP window sets it up.
class TChain
{
public:
  explicit TChain(int AStages)
  {
    SetupPlugins(&FSettings, QString(), QString(), 0, QString(), {}, {});
    auto Add = [this](TIntDSPKind AKind, const QStringList& AParams) {
      TDSPItemC* Item = FList.Add();
      Item->SetT(dspIntegrated);
      Item->SetIntDSPKind(AKind);
      Item->SetParams(AParams);
      Item->SetState(psActive);
    };
    if (AStages & sEqualizer)
      Add(dspEqualizer, EqualizerGains);
    if (AStages & sCompressor)
      Add(dspCompressor, CompressorParams);
    if (AStages & sGain)
      Add(dspGain, {QString::number(GainDb)});
    FStream = BASS_StreamCreate(Rate, Chans, BASS_STREAM_DECODE, nullptr, nullptr);
    FManager.SetDSPList(&FList);
    FManager.SetWorkChannel(FStream);
    FManager.StartAllDSPs();
  }
  ~TChain()
  {
    for (int i = 0; i < FList.Count(); ++i)
      FManager.StopDSP(i);
    BASS_StreamFree(FStream);
    SetupPlugins(nullptr, QString(), QString(), 0, QString(), {}, {});
  }
  TChain(const TChain&) = delete;
  TChain& operator=(const TChain&) = delete;

  void Process(std::vector<float>& AWork)
  {
    for (size_t Pos = 0; Pos < AWork.size(); Pos += Chunk) {
      const size_t Count = std::min(Chunk, AWork.size() - Pos);
      BASS_ChannelProcess(FStream, AWork.data() + Pos, static_cast<DWORD>(Count * sizeof(float)));
    }
  }
  TSystemIni& Settings() { return FSettings; }

private:
  TSystemIni FSettings; // 10 bands, 2.5 octaves
  TDSPItemsC FList;
  HSTREAM FStream = 0;
  TDSPManager FManager{QStringLiteral("Bench")};
};

void RunChain(benchmark::State& AState, int AStages)
{
  TChain Chain(AStages);
  std::vector<float> Work(Input().size());
  for (auto _ : AState) {
    AState.PauseTiming();
    Work = Input();
    AState.ResumeTiming();
    Chain.Process(Work);
    benchmark::DoNotOptimize(Work.data());
    benchmark::ClobberMemory();
  }
  AState.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(Seconds) * AState.iterations(), benchmark::Counter::kIsRate);
}

void BM_EmptyStream(benchmark::State& AState)
{
  RunChain(AState, 0);
}
void BM_Equalizer10Bands(benchmark::State& AState)
{
  RunChain(AState, sEqualizer);
}
void BM_Compressor(benchmark::State& AState)
{
  RunChain(AState, sCompressor);
}
void BM_Gain(benchmark::State& AState)
{
  RunChain(AState, sGain);
}
void BM_FullChain(benchmark::State& AState)
{
  RunChain(AState, sEqualizer | sCompressor | sGain);
}

BENCHMARK(BM_EmptyStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Equalizer10Bands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Compressor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullChain)->Unit(benchmark::kMillisecond);

double Median(std::vector<double> AValues)
{
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

double ProcessCpuMs()
{
  timespec Now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &Now);
  return Now.tv_sec * 1e3 + Now.tv_nsec / 1e6;
}

// User and system time of one run of a program (all its threads), or -1 when it fails.
double ChildCpuMs(const std::vector<std::string>& AArguments)
{
  std::vector<char*> Argv;
  for (const std::string& Argument : AArguments)
    Argv.push_back(const_cast<char*>(Argument.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Argv[0], nullptr, nullptr, Argv.data(), environ) != 0)
    return -1;
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    return -1;
  return (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1e3 +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e3;
}

// Our chain against ffmpeg's filters on the same minute of audio, CPU time, median of 5. Both on
// one thread, as the chain runs on the audio thread.
void CompareWithFfmpeg()
{
  const QString Ffmpeg = QStandardPaths::findExecutable("ffmpeg");
  if (Ffmpeg.isEmpty()) {
    std::printf("chain against ffmpeg: ffmpeg not found, not compared\n");
    return;
  }
  QTemporaryDir Dir;
  const QString Path = Dir.filePath("minute.f32");
  {
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
      return;
    File.write(reinterpret_cast<const char*>(Input().data()),
               qint64(Input().size() * sizeof(float)));
  }
  constexpr int Repetitions = 5;
  std::vector<double> Ours;
  QString Filters;
  {
    TChain Chain(sEqualizer | sCompressor | sGain);
    std::vector<float> Work;
    for (int I = 0; I <= Repetitions; ++I) { // the first round warms up
      Work = Input();
      const double Start = ProcessCpuMs();
      Chain.Process(Work);
      if (I > 0)
        Ours.push_back(ProcessCpuMs() - Start);
    }
    // The same stages in ffmpeg's terms. A band at 0 dB is passed over by our equalizer, so it
    // is left out here too.
    TSystemIni& Settings = Chain.Settings();
    for (int Band = 0; Band < Settings.BandsNum(); ++Band) {
      if (EqualizerGains[Band].toInt() == 0)
        continue;
      Filters += QStringLiteral("equalizer=f=%1:t=o:w=%2:g=%3,")
                     .arg(Settings.EQBands().Items(Band)->CenterFreq())
                     .arg(Settings.Bandwidth())
                     .arg(EqualizerGains[Band]);
    }
  }
  // acompressor's make-up gain is a factor; attack and release are in milliseconds as ours.
  Filters +=
      QStringLiteral("acompressor=threshold=%1dB:ratio=%2:attack=%3:release=%4:"
                     "makeup=%5,volume=%6dB")
          .arg(CompressorParams[1], CompressorParams[2], CompressorParams[3], CompressorParams[4])
          .arg(std::pow(10.0, CompressorParams[0].toDouble() / 20), 0, 'f', 4)
          .arg(GainDb);
  const auto Command = [&](const QString& AFilters) {
    return std::vector<std::string>{Ffmpeg.toStdString(),
                                    "-nostdin",
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-filter_threads",
                                    "1",
                                    "-f",
                                    "f32le",
                                    "-ar",
                                    std::to_string(Rate),
                                    "-ac",
                                    std::to_string(Chans),
                                    "-i",
                                    Path.toStdString(),
                                    "-af",
                                    AFilters.toStdString(),
                                    "-f",
                                    "null",
                                    "-"};
  };
  std::vector<double> Theirs, Idle;
  for (int I = 0; I < Repetitions; ++I) {
    Theirs.push_back(ChildCpuMs(Command(Filters)));
    Idle.push_back(ChildCpuMs(Command("anull")));
  }
  if (*std::min_element(Theirs.begin(), Theirs.end()) < 0 ||
      *std::min_element(Idle.begin(), Idle.end()) < 0) {
    std::printf("chain against ffmpeg: ffmpeg failed with -af \"%s\"\n", qPrintable(Filters));
    return;
  }
  const double OursMs = Median(Ours);
  const double FiltersMs = Median(Theirs) - Median(Idle);
  std::printf("chain against ffmpeg, one minute of 48 kHz stereo, CPU time, median of %d:\n",
              Repetitions);
  std::printf("  our chain                               %8.1f ms   (%.0f x real time)\n", OursMs,
              Seconds * 1000.0 / OursMs);
  std::printf("  ffmpeg -af <filters>                    %8.1f ms\n", Median(Theirs));
  std::printf("  ffmpeg -af anull (reading, start-up)    %8.1f ms\n", Median(Idle));
  std::printf("  ffmpeg's filters alone                  %8.1f ms\n", FiltersMs);
  std::printf("  ratio ours / ffmpeg's filters           %8.2f   (goal <= 0.6)\n",
              OursMs / FiltersMs);
  std::printf("  filters: %s\n", qPrintable(Filters));
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CompareWithFfmpeg();
  return 0;
}
