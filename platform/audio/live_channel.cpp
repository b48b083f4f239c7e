/*
 * Keeps a live channel connected to the PulseAudio server from a threaded main loop. Open starts
 * the loop and connects a context, then polls the connection state every 10 ms for up to two
 * seconds. The context and stream callbacks run on the loop thread and move FConnection between
 * states. Once Open has succeeded, a failure schedules a one-second timer, which remakes the
 * stream on a still-ready context or rebuilds the context from scratch. Close cancels that timer
 * and drops the stream and context under the loop lock. Status reads the connection figures from
 * atomics.
 */
#include "live_channel.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <pulse/pulseaudio.h>

namespace vexmo::audio {

namespace {

constexpr int OpenTimeoutMs = 2000;
constexpr pa_usec_t RetryUs = PA_USEC_PER_SEC;
// One second: a drop within it makes Status report an overrun.
constexpr int64_t RecentNs = 1'000'000'000;

} // namespace

TLoopLock::TLoopLock(pa_threaded_mainloop* ALoop) : FLoop(ALoop)
{
  pa_threaded_mainloop_lock(FLoop);
}

TLoopLock::~TLoopLock()
{
  pa_threaded_mainloop_unlock(FLoop);
}

TLiveChannel::TLiveChannel(std::shared_ptr<TChannel> AChannel, std::string ADevice, bool APaused)
    : FChannel(std::move(AChannel)), FDevice(std::move(ADevice)), FPaused(APaused),
      FHistory(FChannel->Freq(), FChannel->Chans())
{}

TLiveChannel::~TLiveChannel()
{
  // Qualified call: inside the base destructor the derived part is already gone, so this is the
  // base Close in any case.
  TLiveChannel::Close();
}

int64_t TLiveChannel::Now()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TLiveChannel::Recent(const std::atomic<int64_t>& AWhen)
{
  const int64_t when = AWhen.load(std::memory_order_relaxed);
  // INT64_MIN stands for never, so a channel that has not dropped anything never counts as recent,
  // and Now() - INT64_MIN is never computed.
  return when != INT64_MIN && Now() - when < RecentNs;
}

void TLiveChannel::NoteDrop(DWORD ABlocks)
{
  FDropped.fetch_add(ABlocks, std::memory_order_relaxed);
  FLastDrop.store(Now(), std::memory_order_relaxed);
}

void TLiveChannel::RunStages(float* ASamples, DWORD ABytes)
{
  {
    // Held only by the UI while a stage is added, removed or set: never for long.
    std::lock_guard lock(FChannel->Lock());
    FChannel->Process(ASamples, ABytes);
  }
  // The history takes the samples after the stages changed them, outside the stage lock. For
  // example, 4096 bytes of stereo make 512 frames.
  FHistory.Add(ASamples, ABytes / BytesPerFrame());
}

void TLiveChannel::UpdateLatency()
{
  pa_usec_t latency = 0;
  int negative = 0;
  // Negative latency reads as 0, and values above UINT32_MAX microseconds are capped.
  if (FStream && pa_stream_get_latency(FStream, &latency, &negative) == 0)
    FLatency.store(negative ? 0 : static_cast<DWORD>(std::min<pa_usec_t>(latency, UINT32_MAX)),
                   std::memory_order_relaxed);
}

int TLiveChannel::Open()
{
  FLoop = pa_threaded_mainloop_new();
  if (!FLoop)
    return BASS_ERROR_MEM;
  {
    // Connect runs under the lock, and the loop thread only starts afterwards, so no callback runs
    // before the context is set up.
    TLoopLock lock(FLoop);
    Connect();
  }
  if (pa_threaded_mainloop_start(FLoop) < 0)
    return BASS_ERROR_MEM;
  int result = BASS_ERROR_TIMEOUT;
  // 200 polls of 10 ms make up OpenTimeoutMs. cConnecting, and any state not handled below, keeps
  // waiting.
  for (int waited = 0; waited < OpenTimeoutMs; waited += 10) {
    {
      TLoopLock lock(FLoop);
      const int connection = FConnection.load();
      if (connection == cReady) {
        // From here on, ScheduleRetry acts on failures; before this they stay in FConnection, and
        // this loop reports them.
        FOpened = true;
        return BASS_OK;
      }
      if (connection == cNoServer || connection == cServerLost) {
        result = BASS_ERROR_DRIVER;
        break;
      }
      if (connection == cDeviceLost) {
        result = BASS_ERROR_DEVICE;
        break;
      }
      if (connection == cFailedToOpen) {
        result = BASS_ERROR_FORMAT;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Tears down the loop and the context. A timeout leaves result as BASS_ERROR_TIMEOUT.
  Close();
  return result;
}

void TLiveChannel::Close()
{
  // A second call returns at once, since the destructor calls Close again after an explicit Close.
  if (!FLoop || FClosed)
    return;
  FClosed = true;
  {
    TLoopLock lock(FLoop);
    // The timer is freed first so that it cannot fire later and rebuild what is dropped below.
    if (FRetryEvent) {
      pa_threaded_mainloop_get_api(FLoop)->time_free(FRetryEvent);
      FRetryEvent = nullptr;
    }
    DropStream();
    DropContext();
  }
  // Stopped and freed after the lock's scope, because the lock object unlocks FLoop on destruction
  // and must go before the loop is freed.
  pa_threaded_mainloop_stop(FLoop);
  pa_threaded_mainloop_free(FLoop);
  FLoop = nullptr;
}

void TLiveChannel::Connect()
{
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Vexmo");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "vexmo");
  FContext = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(FLoop), "Vexmo", props);
  pa_proplist_free(props);
  if (!FContext) {
    // A context that cannot be created is treated like a missing server and retried.
    FConnection = cNoServer;
    ScheduleRetry();
    return;
  }
  pa_context_set_state_callback(FContext, &TLiveChannel::OnContextState, this);
  // With autospawn off, a missing server makes the connect fail instead of starting a server.
  // cServerLost is kept, so a reconnect after a loss still reports the loss.
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    if (FConnection != cServerLost)
      FConnection = cNoServer;
    ScheduleRetry();
  }
}

void TLiveChannel::DropStream()
{
  if (!FStream)
    return;
  // Every callback is cleared first, so none reaches this object during or after the disconnect.
  pa_stream_set_state_callback(FStream, nullptr, nullptr);
  pa_stream_set_read_callback(FStream, nullptr, nullptr);
  pa_stream_set_write_callback(FStream, nullptr, nullptr);
  pa_stream_set_overflow_callback(FStream, nullptr, nullptr);
  pa_stream_set_underflow_callback(FStream, nullptr, nullptr);
  pa_stream_set_latency_update_callback(FStream, nullptr, nullptr);
  pa_stream_set_moved_callback(FStream, nullptr, nullptr);
  // Only a connected or connecting stream is disconnected; a failed or terminated one is only
  // unreferenced.
  if (pa_stream_get_state(FStream) == PA_STREAM_READY ||
      pa_stream_get_state(FStream) == PA_STREAM_CREATING)
    pa_stream_disconnect(FStream);
  pa_stream_unref(FStream);
  FStream = nullptr;
}

void TLiveChannel::DropContext()
{
  if (!FContext)
    return;
  pa_context_set_state_callback(FContext, nullptr, nullptr);
  pa_context_disconnect(FContext);
  pa_context_unref(FContext);
  FContext = nullptr;
}

void TLiveChannel::ScheduleRetry()
{
  // Before the channel is open a failure is the answer; afterwards the channel heals itself.
  if (!FOpened || FClosed || FRetryEvent)
    return;
  struct timeval when;
  pa_gettimeofday(&when);
  pa_timeval_add(&when, RetryUs);
  // A one-shot timer fires on the loop thread RetryUs (one second) from now. FRetryEvent also
  // keeps a second retry from being scheduled while this one is pending.
  FRetryEvent = pa_threaded_mainloop_get_api(FLoop)->time_new(pa_threaded_mainloop_get_api(FLoop),
                                                              &when, &TLiveChannel::OnRetry, this);
}

void TLiveChannel::OnRetry(pa_mainloop_api* AApi, pa_time_event* AEvent, const struct timeval*,
                           void* AUser)
{
  auto* self = static_cast<TLiveChannel*>(AUser);
  // The event is freed and cleared before Retry, so Retry can schedule a new one.
  AApi->time_free(AEvent);
  self->FRetryEvent = nullptr;
  self->Retry();
}

void TLiveChannel::Retry()
{
  DropStream();
  // With a ready context, only the stream is remade. In any other context state, the context is
  // torn down and reconnected.
  if (FContext && pa_context_get_state(FContext) == PA_CONTEXT_READY) {
    FStream = NewStream(FContext);
    if (FStream)
      WatchStream();
    else
      ScheduleRetry();
    return;
  }
  DropContext();
  Connect();
}

void TLiveChannel::OnContextState(pa_context* AContext, void* AUser)
{
  auto* self = static_cast<TLiveChannel*>(AUser);
  switch (pa_context_get_state(AContext)) {
  case PA_CONTEXT_READY:
    // Any earlier stream is dropped so that only one stream exists per context.
    self->DropStream();
    self->FStream = self->NewStream(AContext);
    if (self->FStream) {
      self->WatchStream();
    } else {
      // In Open, this state becomes BASS_ERROR_FORMAT.
      self->FConnection = cFailedToOpen;
      self->ScheduleRetry();
    }
    break;
  case PA_CONTEXT_FAILED:
  case PA_CONTEXT_TERMINATED:
    // Never reached the server: none there; reached it before: it went away (or restarts).
    self->FConnection =
        (self->FOpened || self->FConnection == cServerLost) ? cServerLost : cNoServer;
    self->ScheduleRetry();
    break;
  default:
    break;
  }
}

void TLiveChannel::WatchStream()
{
  pa_stream_set_state_callback(FStream, &TLiveChannel::OnStreamState, this);
  pa_stream_set_moved_callback(FStream, &TLiveChannel::OnStreamMoved, this);
}

void TLiveChannel::OnStreamMoved(pa_stream*, void* AUser)
{
  // A stream on the server's default follows it to another device (the old one went away, or
  // the default changed).
  static_cast<TLiveChannel*>(AUser)->FMoves.fetch_add(1, std::memory_order_release);
}

void TLiveChannel::OnStreamState(pa_stream* AStream, void* AUser)
{
  auto* self = static_cast<TLiveChannel*>(AUser);
  switch (pa_stream_get_state(AStream)) {
  case PA_STREAM_READY:
    // Connected again after a loss: possibly to another device (the server's new default).
    if (self->FWasReady)
      self->FMoves.fetch_add(1, std::memory_order_release);
    self->FWasReady = true;
    self->FConnection = cReady;
    self->UpdateLatency();
    break;
  case PA_STREAM_FAILED: {
    // The server is still there (else the context reports it): the device is gone or unknown.
    pa_context* context = pa_stream_get_context(AStream);
    if (pa_context_get_state(context) == PA_CONTEXT_READY) {
      const int error = pa_context_errno(context);
      // NOTSUPPORTED or INVALID are taken as a refused request, which is cFailedToOpen and a
      // format error from Open. Any other error is taken as a lost device.
      self->FConnection =
          (error == PA_ERR_NOTSUPPORTED || error == PA_ERR_INVALID) ? cFailedToOpen : cDeviceLost;
    }
    self->ScheduleRetry();
    break;
  }
  case PA_STREAM_TERMINATED:
    // The device was unloaded or unplugged under a stream that must not move.
    if (self->FConnection == cReady) {
      self->FConnection = cDeviceLost;
      self->ScheduleRetry();
    }
    break;
  default:
    break;
  }
}

bool TLiveChannel::Play(bool)
{
  FPaused = false;
  TLoopLock lock(FLoop);
  // Cork 0 resumes and cork 1 pauses. The operation is released at once, since its result is not
  // awaited. Without a ready stream, only FPaused changes.
  if (FStream && pa_stream_get_state(FStream) == PA_STREAM_READY)
    pa_operation_unref(pa_stream_cork(FStream, 0, nullptr, nullptr));
  return true;
}

bool TLiveChannel::Stop()
{
  FPaused = true;
  TLoopLock lock(FLoop);
  if (FStream && pa_stream_get_state(FStream) == PA_STREAM_READY)
    pa_operation_unref(pa_stream_cork(FStream, 1, nullptr, nullptr));
  return true;
}

DWORD TLiveChannel::Active() const
{
  // Any state other than cReady reads as stalled before the subclass is asked.
  if (FConnection.load() != cReady)
    return BASS_ACTIVE_STALLED;
  return ActiveNow();
}

void TLiveChannel::Status(BASS_CHANNELSTATUS& AStatus) const
{
  AStatus = BASS_CHANNELSTATUS{};
  switch (FConnection.load()) {
  case cNoServer:
    AStatus.state = BASS_STATE_NOSERVER;
    break;
  case cServerLost:
    AStatus.state = BASS_STATE_SERVERLOST;
    break;
  case cDeviceLost:
  case cFailedToOpen:
    AStatus.state = BASS_STATE_DEVICELOST;
    break;
  default:
    // While connected, a drop within the last second shows as an overrun.
    AStatus.state = Recent(FLastDrop) ? BASS_STATE_OVERRUN : BASS_STATE_OK;
    break;
  }
  AStatus.dropped = FDropped.load(std::memory_order_relaxed);
  AStatus.latency = FLatency.load(std::memory_order_relaxed);
  AStatus.moves = FMoves.load(std::memory_order_acquire);
  const int64_t lastRead = FLastRead.load(std::memory_order_relaxed);
  // Microseconds since the last delivery: 2.5 ms gives 2500. The value is at least 1, and stays 0
  // before the first delivery.
  if (lastRead != INT64_MIN)
    AStatus.sinceread =
        static_cast<DWORD>(std::clamp<int64_t>((Now() - lastRead) / 1000, 1, UINT32_MAX));
  AddStatus(AStatus);
}

} // namespace vexmo::audio
