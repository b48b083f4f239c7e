// The live microphone below the DSP window's Monitor and the recorder: opens the configured
// microphone as a recording channel of the audio library, runs the microphone chain on it, keeps
// the level meters, plays the processed sound to the headphones on request, hands every processed
// block to one consumer (the recorder's take writer) and says what state it is in, in words.
//
// Everything but the audio-thread parts runs on one thread (the user-interface thread). The
// recording callback only copies samples into lock-free structures: no locks, no allocation.
#pragma once

#include "audio/bass.h"
#include "audio/level_meter.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>

class TDSPManager;
class TSystemIni;

// The microphone chosen in the settings dialog (system.ini, input 0).
struct TMicrophone
{
  QString SourceName;  // sound server source; empty: the server's default source
  QString DisplayName; // what the user sees
  int Chans = 1;
};
// The configured microphone; without one (or without settings) the server's default source.
TMicrophone ConfiguredMicrophone(TSystemIni* ASystemIni);

// Gets the processed sound on the audio thread, AFrames frames of interleaved float samples.
// Must neither block nor allocate.
using TLiveBlockProc = void (*)(const float* ASamples, DWORD AFrames, void* AUser);

struct TLiveMicrophoneOptions
{
  int Rate = 48000;
  // A meter on the sound before the chain (the DSP window compares both).
  bool InMeter = false;
  // The oversampled true peak on the meter after the chain; it costs time on the audio thread.
  bool TruePeak = false;
};

class TLiveMicrophone
{
public:
  enum class TState
  {
    Closed,
    Running,
    NoServer,       // no sound server (yet): the channel keeps trying
    ServerLost,     // the server went away: the channel keeps trying
    MicrophoneLost, // the source went away: the channel keeps trying
    Overrun         // blocks were dropped in the last second
  };

  TLiveMicrophone();
  ~TLiveMicrophone();
  TLiveMicrophone(const TLiveMicrophone&) = delete;
  TLiveMicrophone& operator=(const TLiveMicrophone&) = delete;

  // Connects to the sound server and starts AMic with the switched-on stages of AChain (which
  // gets the channel as its WorkChannel; may be nullptr). The meters and the stages are on before
  // the first block. False with AError in words when there is no server or no such microphone.
  bool Open(const TMicrophone& AMic, const TLiveMicrophoneOptions& AOptions, TDSPManager* AChain,
            QString* AError = nullptr);
  // Stops listening, takes the stages off the channel (their switches stay as the user set them,
  // the chain's WorkChannel becomes 0) and frees the channel. No block arrives afterwards.
  void Close();
  bool IsOpen() const { return FChannel != 0; }
  HRECORD Channel() const { return FChannel; }
  int Rate() const { return FRate; }
  int Chans() const { return FChans; }

  // The consumer of processed blocks; set it while closed (nullptr: none).
  void SetConsumer(TLiveBlockProc AProc, void* AUser);

  // The levels before the chain (nullptr unless asked for) and after it; valid while open, read
  // from one thread only.
  vexmo::audio::TLevelMeter* InMeter() const { return FInMeter.get(); }
  vexmo::audio::TLevelMeter* OutMeter() const { return FOutMeter.get(); }
  // Blocks delivered since Open.
  uint64_t Blocks() const { return FBlocks.load(std::memory_order_relaxed); }
  // Frames delivered since Open.
  int64_t Frames() const { return FFrames.load(std::memory_order_acquire); }
  // Where the sound heard at this moment will be in the delivered frames, give or take the
  // server's steady latency: what was delivered, plus what waits in the channel, plus the time
  // since the server last delivered (a stalled server catches up later). 0 before the first
  // delivery.
  int64_t FramesNow() const;
  // How often the server moved the stream to another source, or it connected again after a
  // loss: a changed count means the sound may now come from another microphone.
  uint32_t Moves() const;

  TState State() const;
  // True when the channel lost its microphone or server (blocks then hold still).
  bool Lost() const;
  // The state in words, empty when it runs normally or is closed.
  QString StateText() const;

  // Headphone monitoring of the processed sound, kept close to live. False with AError when no
  // output can be opened.
  bool SetListen(bool AOn, QString* AError = nullptr);
  bool Listening() const { return FListen.load(std::memory_order_acquire) != 0; }
  HSTREAM ListenStream() const { return FListen.load(std::memory_order_acquire); }

  // Why Open failed, for an error code of the audio library (AMicName names the microphone).
  static QString OpenErrorText(int AErrorCode, const QString& AMicName);
  // A channel state of the audio library in words; empty for a normal one.
  static QString StateText(DWORD AState, DWORD ADropped);

private:
  static BOOL RecordProc(HRECORD AHandle, const void* ABuffer, DWORD ALength, void* AUser);

  HRECORD FChannel = 0;
  TDSPManager* FChain = nullptr;
  int FRate = 0;
  int FChans = 0;
  TLiveBlockProc FConsumer = nullptr;
  void* FConsumerUser = nullptr;
  std::unique_ptr<vexmo::audio::TLevelMeter> FInMeter;
  std::unique_ptr<vexmo::audio::TLevelMeter> FOutMeter;
  std::atomic<HSTREAM> FListen{0}; // read on the audio thread
  std::atomic<uint64_t> FBlocks{0};
  std::atomic<int64_t> FFrames{0};
};

// A text of the live sound in the chosen language: the language file's [TranslationStrings]
// translation of the English text, or the English text itself.
QString LiveText(const QString& AEnglish);
