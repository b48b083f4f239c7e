// Inside of libvexmo_audio.so: a playback stream to a sound server sink, fed by a procedure or
// by pushed data.
#pragma once

#include "byte_ring.h"
#include "live_channel.h"

namespace vexmo::audio {

class TOutputStream final : public TLiveChannel
{
public:
  TOutputStream(std::shared_ptr<TChannel> AChannel, std::string ASink, STREAMPROC* AProc,
                void* AUser);
  bool Play(bool ARestart) override;
  QWORD Position() const override;
  bool IsRecording() const override { return false; }
  // STREAMPROC_PUSH streams: (DWORD)-1 with an error code set on failure.
  DWORD PutData(const void* ABuffer, DWORD ALength);

protected:
  pa_stream* NewStream(pa_context* AContext) override;
  DWORD ActiveNow() const override;
  void AddStatus(BASS_CHANNELSTATUS& AStatus) const override;

private:
  static void OnWrite(pa_stream* AStream, size_t ABytes, void* AUser);
  static void OnUnderflow(pa_stream* AStream, void* AUser);
  static void OnTiming(pa_stream* AStream, void* AUser);
  void TakeTime();

  STREAMPROC* FProc; // STREAMPROC_PUSH for a push stream
  void* FUser;
  TByteRing FRing;
  std::atomic<bool> FEndQueued{false}; // no more data will come
  std::atomic<bool> FEnded{false};     // the last data has been handed to the server
  std::atomic<bool> FDrained{false};   // ... and the server has played it
  std::atomic<DWORD> FUnderruns{0};
  std::atomic<int64_t> FLastUnderrun{INT64_MIN};
  std::atomic<uint64_t> FPlayedUs{0};       // server's playing time at FPlayedAt
  std::atomic<int64_t> FPlayedAt{0};        // steady clock, nanoseconds
  std::atomic<uint64_t> FPositionBaseUs{0}; // playing time at the last restart
  std::atomic<bool> FRestarted{false};
};

} // namespace vexmo::audio
