/*
 * A PulseAudio recording channel. The read callback runs on the server's thread, copies each
 * fragment into FRing and bumps FWake. The worker thread then takes whole 10 ms blocks out of the
 * ring, runs the stages on them, counts them in FDelivered and hands them to the procedure. When
 * the procedure returns false, FProcStopped makes both threads discard audio, and the read
 * callback corks the stream. Close stops the worker before the base class closes.
 */
#include "capture_channel.h"

#include <algorithm>
#include <cstring>
#include <pulse/pulseaudio.h>

namespace vexmo::audio {

// FBlockBytes holds Freq/100 frames, but at least one. For example, 48000 Hz gives 480 frames,
// while 50 Hz would give 0 and is raised to 1.
TCaptureChannel::TCaptureChannel(std::shared_ptr<TChannel> AChannel, std::string ASource,
                                 bool APaused, RECORDPROC* AProc, void* AUser)
    : TLiveChannel(std::move(AChannel), std::move(ASource), APaused), FProc(AProc), FUser(AUser),
      FBlockBytes(std::max<DWORD>(1, FChannel->Freq() / 100) * BytesPerFrame()),
      // Two seconds of room: a stage may stall now and then, and a source may hand over a burst
      // (a server catching up), without losing sound.
      FRing(static_cast<size_t>(FChannel->Freq()) * 2 * BytesPerFrame()),
      FBlock(FBlockBytes / sizeof(float))
{
  // The worker starts last, once the ring and the block buffer it uses exist.
  FWorker = std::thread([this] { Work(); });
}

TCaptureChannel::~TCaptureChannel()
{
  TCaptureChannel::Close();
}

void TCaptureChannel::Close()
{
  // The joinable check makes a second Close, such as the destructor's after an explicit one, skip
  // the shutdown.
  if (FWorker.joinable()) {
    FQuit = true;
    // The counter changes before the notify, so the worker's wait on its old value returns even if
    // it had not yet gone to sleep.
    FWake.fetch_add(1);
    FWake.notify_all();
    FWorker.join();
  }
  TLiveChannel::Close();
}

pa_stream* TCaptureChannel::NewStream(pa_context* AContext)
{
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, FChannel->Freq(),
                      static_cast<uint8_t>(FChannel->Chans())};
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  pa_stream* stream = pa_stream_new(AContext, "Microphone", &spec, &map);
  if (!stream)
    return nullptr;
  pa_stream_set_read_callback(stream, &TCaptureChannel::OnRead, this);
  pa_stream_set_overflow_callback(stream, &TCaptureChannel::OnOverflow, this);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // Asks the server to deliver about one block per fragment.
  attr.fragsize = FBlockBytes;
  int flags =
      PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING;
  // A chosen microphone must not be swapped for another one when it goes away.
  if (!FDevice.empty())
    flags |= PA_STREAM_DONT_MOVE;
  if (FPaused)
    flags |= PA_STREAM_START_CORKED;
  if (pa_stream_connect_record(stream, FDevice.empty() ? nullptr : FDevice.c_str(), &attr,
                               static_cast<pa_stream_flags_t>(flags)) < 0) {
    pa_stream_unref(stream);
    return nullptr;
  }
  return stream;
}

void TCaptureChannel::OnRead(pa_stream* AStream, size_t, void* AUser)
{
  auto* self = static_cast<TCaptureChannel*>(AUser);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(AStream) > 0) {
    if (pa_stream_peek(AStream, &data, &bytes) < 0 || bytes == 0)
      break;
    // A hole (data null) is sound the server never had: nothing to deliver.
    if (data && !self->FProcStopped) {
      const size_t written = self->FRing.Write(data, bytes);
      // Lost bytes are counted in whole blocks, rounded up. For example, with 3840-byte blocks,
      // 4000 lost bytes count as 2.
      if (written < bytes)
        self->NoteDrop(
            static_cast<DWORD>((bytes - written + self->FBlockBytes - 1) / self->FBlockBytes));
    }
    pa_stream_drop(AStream);
  }
  // Corks only once: FPaused then keeps this from repeating.
  if (self->FProcStopped && !self->FPaused) {
    // The procedure asked to stop: pause here, on the server's thread, without waiting for anyone.
    self->FPaused = true;
    pa_operation_unref(pa_stream_cork(AStream, 1, nullptr, nullptr));
  }
  self->UpdateLatency();
  self->FLastRead.store(Now(), std::memory_order_relaxed);
  self->FWake.fetch_add(1, std::memory_order_release);
  self->FWake.notify_one();
}

void TCaptureChannel::OnOverflow(pa_stream*, void* AUser)
{
  static_cast<TCaptureChannel*>(AUser)->NoteDrop(1);
}

void TCaptureChannel::Work()
{
  while (!FQuit) {
    // The value is taken before the ring is checked, so a delivery that lands in between changes
    // FWake and the wait returns at once.
    const uint32_t seen = FWake.load(std::memory_order_acquire);
    bool worked = false;
    while (!FQuit && FRing.Readable() >= FBlockBytes) {
      FRing.Read(FBlock.data(), FBlockBytes);
      worked = true;
      // Blocks are still read after a stop, so the ring keeps draining.
      if (FProcStopped)
        continue;
      RunStages(FBlock.data(), FBlockBytes);
      FDelivered.fetch_add(FBlockBytes, std::memory_order_relaxed);
      if (FProc && !FProc(Handle(), FBlock.data(), FBlockBytes, FUser))
        FProcStopped = true;
    }
    if (!worked)
      FWake.wait(seen, std::memory_order_acquire);
  }
}

DWORD TCaptureChannel::ActiveNow() const
{
  return FPaused ? BASS_ACTIVE_PAUSED : BASS_ACTIVE_PLAYING;
}

void TCaptureChannel::AddStatus(BASS_CHANNELSTATUS& AStatus) const
{
  AStatus.queued = static_cast<DWORD>(FRing.Readable());
}

} // namespace vexmo::audio
