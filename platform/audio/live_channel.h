// Inside of libvexmo_audio.so: live channels over the sound server (libpulse). A live channel
// owns a threaded main loop, a context and one stream, and keeps reconnecting on its own when the
// server or its device goes away. Samples cross threads through single-producer/single-consumer
// rings, so neither the server thread nor the processing thread waits for the other or for a
// caller.
#pragma once

#include "audio_engine.h"
#include "level_history.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;
struct pa_time_event;
struct pa_mainloop_api;

namespace vexmo::audio {

// Holds the main loop's lock for a scope (never on the main loop's own thread).
class TLoopLock
{
public:
  explicit TLoopLock(pa_threaded_mainloop* ALoop);
  ~TLoopLock();
  TLoopLock(const TLoopLock&) = delete;
  TLoopLock& operator=(const TLoopLock&) = delete;

private:
  pa_threaded_mainloop* FLoop;
};

class TLiveChannel
{
public:
  TLiveChannel(std::shared_ptr<TChannel> AChannel, std::string ADevice, bool APaused);
  virtual ~TLiveChannel();
  TLiveChannel(const TLiveChannel&) = delete;
  TLiveChannel& operator=(const TLiveChannel&) = delete;

  DWORD Handle() const { return FChannel->Handle(); }
  // Connects and makes the stream; waits about two seconds at most. BASS_OK or an error code.
  int Open();
  // Stops every thread of the channel; no callback runs afterwards.
  virtual void Close();
  virtual bool Play(bool ARestart);
  bool Stop();
  DWORD Active() const;
  void Status(BASS_CHANNELSTATUS& AStatus) const;
  virtual QWORD Position() const = 0;
  bool Levels(float* ALevels, float ASeconds, DWORD AFlags) const
  {
    return FHistory.Levels(ALevels, ASeconds, AFlags);
  }
  virtual bool IsRecording() const = 0;

protected:
  enum TConnection
  {
    cConnecting,
    cReady,
    cNoServer,
    cServerLost,
    cDeviceLost,
    cFailedToOpen
  };

  // With the main loop locked: make and connect the stream (FStream).
  virtual pa_stream* NewStream(pa_context* AContext) = 0;
  virtual DWORD ActiveNow() const = 0;
  virtual void AddStatus(BASS_CHANNELSTATUS& AStatus) const = 0;
  // Runs the channel's stages on a buffer and records its levels (audio threads only).
  void RunStages(float* ASamples, DWORD ABytes);
  void NoteDrop(DWORD ABlocks);
  static bool Recent(const std::atomic<int64_t>& AWhen);
  static int64_t Now();
  DWORD BytesPerFrame() const { return 4 * FChannel->Chans(); }
  void UpdateLatency();

  std::shared_ptr<TChannel> FChannel;
  std::string FDevice;
  pa_threaded_mainloop* FLoop = nullptr;
  pa_stream* FStream = nullptr;
  std::atomic<bool> FPaused;
  std::atomic<int> FConnection{cConnecting};
  std::atomic<DWORD> FDropped{0};
  std::atomic<int64_t> FLastDrop{INT64_MIN};
  std::atomic<DWORD> FLatency{0};
  // When the server last delivered (recording); INT64_MIN before the first delivery.
  std::atomic<int64_t> FLastRead{INT64_MIN};
  TLevelHistory FHistory;

private:
  void Connect();
  void DropStream();
  void DropContext();
  void ScheduleRetry();
  void Retry();
  static void OnContextState(pa_context* AContext, void* AUser);
  static void OnStreamState(pa_stream* AStream, void* AUser);
  static void OnStreamMoved(pa_stream* AStream, void* AUser);
  void WatchStream();
  static void OnRetry(pa_mainloop_api* AApi, pa_time_event* AEvent, const struct timeval* ATime,
                      void* AUser);

  pa_context* FContext = nullptr;
  pa_time_event* FRetryEvent = nullptr;
  bool FOpened = false; // after Open succeeded: failures are retried instead of reported
  bool FWasReady = false;
  // Moves to another source or sink, and new connections after a loss: the sound may now come
  // from (or go to) another device than before.
  std::atomic<DWORD> FMoves{0};
  bool FClosed = false;
};

} // namespace vexmo::audio
