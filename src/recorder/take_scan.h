// What the window needs of a loaded take before it can show it whole: the waveform summaries,
// then the take's levels (a slower pass, true peak oversamples). Both run on their own thread,
// reading the take from its mapped file block by block, so a long take draws as it is read while
// the window answers.
#pragma once

#include "recorder/take_edit.h"
#include "recorder/wave_overview.h"

#include <atomic>
#include <cstdint>
#include <thread>

class TTakeScan
{
public:
  TTakeScan() = default;
  ~TTakeScan();
  TTakeScan(const TTakeScan&) = delete;
  TTakeScan& operator=(const TTakeScan&) = delete;

  // Stops a scan under way, clears AOverview and starts filling it from ATake (whose mapping the
  // scan shares while it runs). AOverview must outlive the scan, or Stop must come first.
  void Start(const TTakeAudio& ATake, TWaveOverview& AOverview);
  // Ends the scan early and waits for its thread.
  void Stop();
  // Waits for the scan to finish.
  void Wait();

  bool Running() const { return FThread.joinable() && !FDone.load(); }
  // Whether a scan ran to its end since the last Start.
  bool Done() const { return FDone.load(); }
  // Whether the waveform summaries cover the whole take.
  bool WaveformDone() const { return FWaveformDone.load(); }
  // How far both passes are, 0..100.
  int Percent() const;
  int64_t Frames() const { return FFrames; }
  // The levels of the whole take; valid once Done().
  TTakeLevels Levels() const;

private:
  void Run(TTakeAudio ATake, TWaveOverview* AOverview);

  std::thread FThread;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FDone{false};
  std::atomic<bool> FWaveformDone{false};
  std::atomic<int64_t> FFramesDone{0}; // over both passes
  int64_t FFrames = 0;
  TTakeLevels FLevels; // written by the thread before FDone
};
