/*
 * Plays a channel's float samples through a PulseAudio playback stream. Samples come either from
 * the caller's procedure, which the write callback calls, or, for STREAMPROC_PUSH, from PutData
 * through a byte ring that the write callback drains. OnWrite, OnUnderflow and OnTiming run on the
 * server loop and share state with the caller's thread through atomics: the end-of-data flags, the
 * underrun count and the server's last playing time, from which Position extrapolates. Play with a
 * restart clears the ring and these flags under the loop lock and flushes the server's buffer.
 */
#include "output_stream.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <pulse/pulseaudio.h>

namespace vexmo::audio {

// For example, at 48000 Hz with 8-byte frames the ring holds 768,000 bytes.
TOutputStream::TOutputStream(std::shared_ptr<TChannel> AChannel, std::string ASink,
                             STREAMPROC* AProc, void* AUser)
    : TLiveChannel(std::move(AChannel), std::move(ASink), true), FProc(AProc), FUser(AUser),
      // Two seconds of room for pushed samples.
      FRing(static_cast<size_t>(FChannel->Freq()) * 2 * BytesPerFrame())
{}

pa_stream* TOutputStream::NewStream(pa_context* AContext)
{
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, FChannel->Freq(),
                      static_cast<uint8_t>(FChannel->Chans())};
  pa_channel_map map;
  pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
  pa_stream* stream = pa_stream_new(AContext, "Playback", &spec, &map);
  if (!stream)
    return nullptr;
  pa_stream_set_write_callback(stream, &TOutputStream::OnWrite, this);
  pa_stream_set_underflow_callback(stream, &TOutputStream::OnUnderflow, this);
  pa_stream_set_latency_update_callback(stream, &TOutputStream::OnTiming, this);
  // One block is 10 ms of frames and at least one frame: at 48000 Hz with 8-byte frames that is
  // 480 frames, or 3840 bytes.
  const uint32_t block = std::max<DWORD>(1, FChannel->Freq() / 100) * BytesPerFrame();
  pa_buffer_attr attr;
  // -1 lets the server choose maxlength, prebuf and fragsize.
  attr.maxlength = static_cast<uint32_t>(-1);
  // 40 ms in the server, 20 for listening to oneself live.
  attr.tlength = (FChannel->Flags() & BASS_STREAM_LIVE) ? 2 * block : 4 * block;
  attr.prebuf = static_cast<uint32_t>(-1);
  // The server asks for more once a block's worth has room, so writes come in steps of about 10
  // ms.
  attr.minreq = block;
  attr.fragsize = static_cast<uint32_t>(-1);
  int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
              PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_NOT_MONOTONIC;
  // A named sink pins the stream to it; with no name the server picks its default.
  if (!FDevice.empty())
    flags |= PA_STREAM_DONT_MOVE;
  // A paused channel connects corked and plays nothing until it is uncorked.
  if (FPaused)
    flags |= PA_STREAM_START_CORKED;
  if (pa_stream_connect_playback(stream, FDevice.empty() ? nullptr : FDevice.c_str(), &attr,
                                 static_cast<pa_stream_flags_t>(flags), nullptr, nullptr) < 0) {
    // The stream was created but could not connect, so the reference from pa_stream_new is
    // released.
    pa_stream_unref(stream);
    return nullptr;
  }
  return stream;
}

void TOutputStream::OnWrite(pa_stream* AStream, size_t ABytes, void* AUser)
{
  auto* self = static_cast<TOutputStream*>(AUser);
  const DWORD frame = self->BytesPerFrame();
  // After the last data has gone to the server nothing more is written; only the timing is
  // refreshed.
  if (self->FEnded) {
    self->TakeTime();
    return;
  }
  void* data = nullptr;
  size_t room = ABytes;
  if (pa_stream_begin_write(AStream, &data, &room) < 0 || !data)
    return;
  // Rounded down to whole frames so that no frame is split across writes: 100 bytes with 8-byte
  // frames becomes 96.
  room = std::min(room, ABytes) / frame * frame;
  if (room == 0) {
    pa_stream_cancel_write(AStream);
    return;
  }
  size_t got = 0;
  bool end = false;
  if (self->FProc == STREAMPROC_PUSH) {
    got = self->FRing.Read(data, room) / frame * frame;
    // The end counts only once the ring is empty after this read; with data left, the next request
    // carries on.
    end = self->FEndQueued && self->FRing.Readable() == 0;
  } else {
    const DWORD answer = self->FProc(self->Handle(), data, static_cast<DWORD>(room), self->FUser);
    end = answer & BASS_STREAMPROC_END;
    // The end flag is masked off first; the count is then capped at room and rounded down to whole
    // frames.
    got = std::min<size_t>(answer & ~BASS_STREAMPROC_END, room) / frame * frame;
  }
  if (got < room && !end) {
    // Starved: play silence rather than let the stream stop and wait to refill.
    std::memset(static_cast<char*>(data) + got, 0, room - got);
    self->FUnderruns.fetch_add(1, std::memory_order_relaxed);
    self->FLastUnderrun.store(Now(), std::memory_order_relaxed);
    got = room;
  }
  // The stages process exactly the bytes that are written, including any silence filled in above.
  if (got)
    self->RunStages(static_cast<float*>(data), static_cast<DWORD>(got));
  if (got)
    pa_stream_write(AStream, data, got, nullptr, 0, PA_SEEK_RELATIVE);
  else
    pa_stream_cancel_write(AStream);
  if (end) {
    self->FEnded = true;
    // What is still buffered plays out: the server is told there is nothing more coming.
    pa_operation_unref(pa_stream_drain(
        AStream,
        [](pa_stream*, int, void* AUser) {
          // Runs on the loop once the server has played everything it held.
          auto* self = static_cast<TOutputStream*>(AUser);
          self->TakeTime();
          // ActiveNow turns to stopped only from here.
          self->FDrained = true;
        },
        self));
  }
  self->TakeTime();
}

void TOutputStream::OnUnderflow(pa_stream*, void* AUser)
{
  auto* self = static_cast<TOutputStream*>(AUser);
  // Running dry after the end is expected and is not counted as an underrun.
  if (self->FEnded)
    return;
  self->FUnderruns.fetch_add(1, std::memory_order_relaxed);
  self->FLastUnderrun.store(Now(), std::memory_order_relaxed);
}

void TOutputStream::OnTiming(pa_stream*, void* AUser)
{
  static_cast<TOutputStream*>(AUser)->TakeTime();
}

void TOutputStream::TakeTime()
{
  UpdateLatency();
  pa_usec_t played = 0;
  if (FStream && pa_stream_get_time(FStream, &played) == 0) {
    // The first report after a restart becomes Position's zero point; exchange clears the flag so
    // that this happens once.
    if (FRestarted.exchange(false))
      FPositionBaseUs = played;
    FPlayedUs.store(played, std::memory_order_relaxed);
    FPlayedAt.store(Now(), std::memory_order_relaxed);
  }
}

bool TOutputStream::Play(bool ARestart)
{
  if (ARestart) {
    TLoopLock lock(FLoop);
    FRing.Clear();
    FEndQueued = false;
    FEnded = false;
    FDrained = false;
    FRestarted = true;
    if (FStream && pa_stream_get_state(FStream) == PA_STREAM_READY)
      pa_operation_unref(pa_stream_flush(FStream, nullptr, nullptr));
    TakeTime();
  }
  return TLiveChannel::Play(ARestart);
}

QWORD TOutputStream::Position() const
{
  uint64_t us = FPlayedUs.load(std::memory_order_relaxed);
  const uint64_t base = FPositionBaseUs.load(std::memory_order_relaxed);
  // Between two server reports (every 10 ms while the server takes data) the clock runs on;
  // never further, as a server that has stopped taking data sends no reports.
  if (ActiveNow() == BASS_ACTIVE_PLAYING && FConnection == cReady && us > 0) {
    // Nanoseconds since the last report, as microseconds, capped at 10 ms: a report 25 ms old adds
    // only 10,000 µs.
    const int64_t since = (Now() - FPlayedAt.load(std::memory_order_relaxed)) / 1000;
    us += static_cast<uint64_t>(std::clamp<int64_t>(since, 0, 10'000));
  }
  us = us > base ? us - base : 0;
  // Microseconds to bytes: 1.5 s at 48000 Hz is 72,000 frames, times the frame size; the division
  // comes after the multiplication so that fractions of a frame are not lost early.
  return us * FChannel->Freq() / 1'000'000 * BytesPerFrame();
}

DWORD TOutputStream::PutData(const void* ABuffer, DWORD ALength)
{
  if (FProc != STREAMPROC_PUSH) {
    SetError(BASS_ERROR_NOTAVAIL);
    return static_cast<DWORD>(-1);
  }
  // The end flag travels in ALength under the BASS_STREAMPROC_END mask; the rest is the byte
  // count.
  const bool end = ALength & BASS_STREAMPROC_END;
  const DWORD bytes = ALength & ~BASS_STREAMPROC_END;
  // Only whole frames are taken; a zero length may come with a null buffer, for example to mark
  // the end alone.
  if (bytes % BytesPerFrame() != 0 || (bytes && !ABuffer)) {
    SetError(BASS_ERROR_ILLPARAM);
    return static_cast<DWORD>(-1);
  }
  if (FEndQueued) {
    SetError(BASS_ERROR_ENDED);
    return static_cast<DWORD>(-1);
  }
  const size_t written = FRing.Write(ABuffer, bytes);
  if (written < bytes) {
    const DWORD block = std::max<DWORD>(1, FChannel->Freq() / 100) * BytesPerFrame();
    // Dropped bytes are counted in 10 ms blocks, rounded up: 100 bytes lost with 3840-byte blocks
    // count as one.
    NoteDrop((bytes - written + block - 1) / block);
  }
  if (end)
    FEndQueued = true;
  SetError(BASS_OK);
  // Returns the bytes queued that the server has not yet taken.
  return static_cast<DWORD>(FRing.Readable());
}

DWORD TOutputStream::ActiveNow() const
{
  // After the end the channel plays until the server reports the drain done, then it is stopped.
  if (FEnded)
    return FDrained ? BASS_ACTIVE_STOPPED : BASS_ACTIVE_PLAYING;
  if (FPaused)
    return BASS_ACTIVE_PAUSED;
  // A push stream with nothing queued is stalled; meanwhile OnWrite fills silence.
  if (FProc == STREAMPROC_PUSH && FRing.Readable() == 0)
    return BASS_ACTIVE_STALLED;
  return BASS_ACTIVE_PLAYING;
}

void TOutputStream::AddStatus(BASS_CHANNELSTATUS& AStatus) const
{
  AStatus.underruns = FUnderruns.load(std::memory_order_relaxed);
  AStatus.queued = static_cast<DWORD>(FRing.Readable());
  // Only an otherwise OK state is refined; ended wins over a recent underrun, and a paused stream
  // shows no underrun.
  if (AStatus.state == BASS_STATE_OK) {
    if (FEnded)
      AStatus.state = BASS_STATE_ENDED;
    else if (Recent(FLastUnderrun) && !FPaused)
      AStatus.state = BASS_STATE_UNDERRUN;
  }
}

} // namespace vexmo::audio
