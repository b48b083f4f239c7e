// The recorder's side of the live microphone: the microphone and its chain run in the shared live
// engine (dsp/live_microphone.h), which hands every processed block to the take writer while a
// take is recorded. The hand-over runs on the audio thread and only copies samples into the
// writer's lock-free ring.
#pragma once

#include "dsp/live_microphone.h"
#include "recorder/take_writer.h"

#include <QString>
#include <atomic>

class TCaptureEngine
{
public:
  TCaptureEngine();
  ~TCaptureEngine();
  TCaptureEngine(const TCaptureEngine&) = delete;
  TCaptureEngine& operator=(const TCaptureEngine&) = delete;

  // Starts the microphone at ARate with the switched-on stages of AChain (may be nullptr).
  // Nothing is recorded yet. False with AError in words when there is no server or no such
  // microphone.
  bool Open(const TMicrophone& AMic, int ARate, TDSPManager* AChain, QString* AError);
  // Stops a take in progress, detaches the chain and frees the channel.
  void Close();
  bool IsOpen() const { return FLive.IsOpen(); }
  HRECORD Channel() const { return FLive.Channel(); }
  int Rate() const { return FLive.Rate(); }
  int Chans() const { return FLive.Chans(); }
  TLiveMicrophone& Live() { return FLive; }

  // Starts streaming into a new take file, from the sound heard at the moment of the call on
  // (sound still on its way from the server belongs to the take; what was heard before does
  // not). False with AError.
  bool StartTake(const QString& APath, QString* AError);
  // Ends the take at the sound heard at the moment of the call: what is still on its way is
  // waited for (briefly), then the rest is written and the file closed. False when the file
  // failed.
  bool StopTake();
  bool Recording() const { return FRecording.load(std::memory_order_acquire); }
  // True once sound from the start of the take has arrived (before that it is not recording
  // yet: the microphone is starting, or the server is behind).
  bool Started() const
  {
    return FPosition.load(std::memory_order_acquire) > FStartFrame.load(std::memory_order_relaxed);
  }
  TTakeWriter& Writer() { return FWriter; }

  // The levels after the chain (peak, hold, clip, loudness); valid while open, read from one
  // thread only.
  vexmo::audio::TLevelMeter& Meter() { return *FLive.OutMeter(); }
  uint64_t Blocks() const { return FLive.Blocks(); }

  // The microphone's trouble in words, empty when it runs normally.
  QString Trouble() const;
  // True when the microphone or the server is lost (recording then holds still), or when the
  // microphone of the take in progress went away and the server put another one in its place
  // (the take then takes no more sound).
  bool Lost() const { return FLive.Lost() || (Recording() && SwitchedAway()); }

  // Headphone monitoring of the processed microphone.
  bool SetListen(bool AOn, QString* AError = nullptr) { return FLive.SetListen(AOn, AError); }
  bool Listening() const { return FLive.Listening(); }

private:
  static void OnBlock(const float* ASamples, DWORD AFrames, void* AUser);
  bool SwitchedAway() const { return FSwitched.load(std::memory_order_acquire); }

  TLiveMicrophone FLive;
  TTakeWriter FWriter;
  std::atomic<bool> FRecording{false};
  // The audio thread's side of a take: blocks go to the writer while set, from FStartFrame to
  // FStopFrame of the delivered frames (FPosition counts them).
  std::atomic<bool> FWriting{false};
  std::atomic<int64_t> FPosition{0};
  std::atomic<int64_t> FStartFrame{0};
  std::atomic<int64_t> FStopFrame{INT64_MAX};
  std::atomic<uint32_t> FMovesAtStart{0};
  std::atomic<bool> FSwitched{false};
};
