// The one pass over a loaded take that the window needs before it can show it whole: the
// waveform summaries and the take's levels. It runs on its own thread, reading the take from its
// mapped file block by block, so a long take draws as it is read while the window answers.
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
  // Frames read so far, and of how many.
  int64_t FramesDone() const { return FFramesDone.load(); }
  int64_t Frames() const { return FFrames; }
  // The levels of the whole take; valid once Done().
  TTakeLevels Levels() const;

private:
  void Run(TTakeAudio ATake, TWaveOverview* AOverview);

  std::thread FThread;
  std::atomic<bool> FCancel{false};
  std::atomic<bool> FDone{false};
  std::atomic<int64_t> FFramesDone{0};
  int64_t FFrames = 0;
  TTakeLevels FLevels; // written by the thread before FDone
};
