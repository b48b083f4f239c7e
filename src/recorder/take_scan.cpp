/*
 * Runs two passes over a take on a worker thread: first the waveform summaries into the caller's
 * overview, then the levels through TTakeMeter. FFramesDone counts across both passes, so Percent
 * reaches 50 when the waveform pass ends. Start always stops a previous scan first, and Stop sets
 * FCancel and joins the thread.
 */
#include "recorder/take_scan.h"

#include <algorithm>

TTakeScan::~TTakeScan()
{
  Stop();
}

void TTakeScan::Start(const TTakeAudio& ATake, TWaveOverview& AOverview)
{
  Stop();
  AOverview.Clear();
  FCancel = false;
  FDone = false;
  FWaveformDone = false;
  FFramesDone = 0;
  FFrames = ATake.Frames();
  FLevels = TTakeLevels{};
  // The thread gets its own copy of ATake, which keeps a mapping alive until the thread ends.
  FThread = std::thread(&TTakeScan::Run, this, ATake, &AOverview);
}

void TTakeScan::Stop()
{
  FCancel = true;
  Wait();
}

void TTakeScan::Wait()
{
  if (FThread.joinable())
    FThread.join();
}

int TTakeScan::Percent() const
{
  // For example, a 1000-frame take with 1500 frames done shows 75; an empty take shows 100.
  return FFrames > 0 ? int(FFramesDone.load() * 100 / (2 * FFrames)) : 100;
}

TTakeLevels TTakeScan::Levels() const
{
  // Run writes FLevels before it sets FDone, so FLevels is only read once it is complete.
  return FDone.load() ? FLevels : TTakeLevels{};
}

void TTakeScan::Run(TTakeAudio ATake, TWaveOverview* AOverview)
{
  // About a second of sound a block: progress moves often, the locks are taken rarely.
  const int64_t Block = std::max<int64_t>(TWaveOverview::CCoarse, ATake.Rate);
  const int64_t Frames = ATake.Frames();
  const float* Samples = ATake.Data();
  for (int64_t F = 0; F < Frames; F += Block) {
    if (FCancel.load())
      return;
    const int64_t N = std::min(Block, Frames - F);
    AOverview->Append(Samples + F * ATake.Chans, N, ATake.Chans);
    FFramesDone = F + N;
  }
  FWaveformDone = true;
  TTakeMeter Meter(ATake.Rate, ATake.Chans);
  for (int64_t F = 0; F < Frames; F += Block) {
    if (FCancel.load())
      return;
    const int64_t N = std::min(Block, Frames - F);
    Meter.Add(Samples + F * ATake.Chans, N);
    FFramesDone = Frames + F + N;
  }
  FLevels = Meter.Levels();
  FDone = true;
}
