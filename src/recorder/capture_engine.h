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

  // Starts streaming into a new take file. False with AError.
  bool StartTake(const QString& APath, QString* AError);
  // Ends the take: the rest is written and the file closed. False when the file failed.
  bool StopTake();
  bool Recording() const { return FRecording.load(std::memory_order_acquire); }
  TTakeWriter& Writer() { return FWriter; }

  // The levels after the chain (peak, hold, clip, loudness); valid while open, read from one
  // thread only.
  vexmo::audio::TLevelMeter& Meter() { return *FLive.OutMeter(); }
  uint64_t Blocks() const { return FLive.Blocks(); }

  // The microphone's trouble in words, empty when it runs normally.
  QString Trouble() const { return FLive.StateText(); }
  // True when the microphone or the server is lost (recording then holds still).
  bool Lost() const { return FLive.Lost(); }

  // Headphone monitoring of the processed microphone.
  bool SetListen(bool AOn, QString* AError = nullptr) { return FLive.SetListen(AOn, AError); }
  bool Listening() const { return FLive.Listening(); }

private:
  static void OnBlock(const float* ASamples, DWORD AFrames, void* AUser);

  TLiveMicrophone FLive;
  TTakeWriter FWriter;
  std::atomic<bool> FRecording{false};
};
