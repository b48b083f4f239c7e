// Streams a take to disk while it is recorded. The audio callback hands its blocks to Push, which
// never blocks or allocates; a writer thread drains the ring into the take file, updates the
// waveform overview, and flushes the file about once a second. A block that finds the ring full
// is dropped and counted. When the disk refuses data the writer stops, keeps what was written,
// and Failed() turns true with the reason in Error().
#pragma once

#include "recorder/sample_ring.h"
#include "recorder/take_file.h"
#include "recorder/wave_overview.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

class TTakeWriter
{
public:
  // ARingSeconds of audio fit in the ring before blocks are dropped.
  explicit TTakeWriter(double ARingSeconds = 10.0);
  ~TTakeWriter();
  TTakeWriter(const TTakeWriter&) = delete;
  TTakeWriter& operator=(const TTakeWriter&) = delete;

  // Makes Push take sound before the file exists: what is pushed from now on waits in the ring
  // while Start creates the file (which a busy disk may take long for).
  void Arm(int ARate, int AChans);
  // Creates the take file and starts the writer thread (arming first unless Arm was called with
  // the same format). False with Error() on failure.
  bool Start(const QString& APath, int ARate, int AChans);
  // Audio thread: hands over AFrames frames. False when they were dropped (ring full, or
  // the writer has stopped).
  bool Push(const float* ASamples, int64_t AFrames);
  // Writes what is left in the ring, flushes and closes the file. Returns false when the take
  // file failed at any point (see Error()).
  bool Stop();

  bool Running() const { return FThread.joinable(); }
  bool Failed() const { return FFailed.load(std::memory_order_acquire); }
  QString Error() const;
  // The take file; once stopped, where the take is after its folder was removed meanwhile.
  QString Path() const { return FPath; }
  // Once stopped: whether the take had to be saved again under Path() because its file lost its
  // name while it was recorded.
  bool SavedAgain() const { return FSavedAgain; }
  // Where a take whose folder was removed goes when the folder cannot be made again.
  void SetFallbackFolder(const QString& AFolder) { FFile.SetFallbackFolder(AFolder); }
  int Rate() const { return FRate; }
  int Chans() const { return FChans; }
  // Frames safely in the take file (written, not necessarily flushed yet).
  int64_t FramesWritten() const { return FFramesWritten.load(std::memory_order_acquire); }
  // Blocks dropped because the ring was full, and their frames, during the current or last take.
  uint64_t Overflows() const { return FRing ? FRing->Overflows() - FOverflowsBefore : 0; }
  uint64_t DroppedFrames() const
  {
    return FRing && FChans ? (FRing->DroppedSamples() - FDroppedBefore) / uint64_t(FChans) : 0;
  }
  TWaveOverview& Overview() { return FOverview; }

  // How often the header is patched and the data flushed, in milliseconds (tests shorten it).
  void SetFlushInterval(int AMilliseconds) { FFlushMs = AMilliseconds; }

private:
  void Run();

  double FRingSeconds;
  std::unique_ptr<TSampleRing> FRing;
  TTakeFile FFile;
  TWaveOverview FOverview;
  std::thread FThread;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FFailed{false};
  std::atomic<int64_t> FFramesWritten{0};
  mutable std::mutex FErrorLock;
  QString FError;
  QString FPath;
  bool FSavedAgain = false;
  int FRate = 0;
  int FChans = 0;
  int FFlushMs = 1000;
  uint64_t FOverflowsBefore = 0;
  uint64_t FDroppedBefore = 0;
  bool FArmed = false;
};
