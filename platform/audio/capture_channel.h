// Inside of libvexmo_audio.so: a recording channel on a sound server source. A worker thread of
// its own cuts what the server delivers into 10 ms blocks, runs the stages and the procedure.
#pragma once

#include "byte_ring.h"
#include "live_channel.h"

#include <thread>
#include <vector>

namespace vexmo::audio {

class TCaptureChannel final : public TLiveChannel
{
public:
  TCaptureChannel(std::shared_ptr<TChannel> AChannel, std::string ASource, bool APaused,
                  RECORDPROC* AProc, void* AUser);
  ~TCaptureChannel() override;
  void Close() override;
  QWORD Position() const override { return FDelivered.load(); }
  bool IsRecording() const override { return true; }

protected:
  pa_stream* NewStream(pa_context* AContext) override;
  DWORD ActiveNow() const override;
  void AddStatus(BASS_CHANNELSTATUS& AStatus) const override;

private:
  static void OnRead(pa_stream* AStream, size_t ABytes, void* AUser);
  static void OnOverflow(pa_stream* AStream, void* AUser);
  void Work();

  RECORDPROC* FProc;
  void* FUser;
  DWORD FBlockBytes;
  TByteRing FRing;
  std::vector<float> FBlock;
  std::thread FWorker;
  std::atomic<bool> FQuit{false};
  std::atomic<bool> FProcStopped{false};
  std::atomic<uint32_t> FWake{0};
  std::atomic<QWORD> FDelivered{0};
};

} // namespace vexmo::audio
