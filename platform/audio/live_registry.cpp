/*
 * Keeps the process-wide table of live channels keyed by their handle, guarded by the public Lock
 * mutex that each of its methods takes, and probes whether a PulseAudio server can be reached. Add
 * replaces any channel already stored under the same handle. Find shares a channel and leaves it
 * registered, while Take and TakeRecording remove channels and hand the table's reference to the
 * caller.
 */
#include "live_registry.h"

#include <chrono>
#include <pulse/pulseaudio.h>

namespace vexmo::audio {

TLiveRegistry& TLiveRegistry::Instance()
{
  // Created on first use and never freed, so it is not destroyed at exit while other static
  // objects may still use it.
  static TLiveRegistry* registry = new TLiveRegistry;
  return *registry;
}

void TLiveRegistry::Add(std::shared_ptr<TLiveChannel> AChannel)
{
  std::lock_guard lock(Lock);
  // A second channel with the same handle replaces the first, and the table's reference to the old
  // one is dropped.
  FChannels[AChannel->Handle()] = std::move(AChannel);
}

std::shared_ptr<TLiveChannel> TLiveRegistry::Find(DWORD AHandle)
{
  std::lock_guard lock(Lock);
  auto pos = FChannels.find(AHandle);
  return pos == FChannels.end() ? nullptr : pos->second;
}

std::shared_ptr<TLiveChannel> TLiveRegistry::Take(DWORD AHandle)
{
  std::lock_guard lock(Lock);
  auto pos = FChannels.find(AHandle);
  if (pos == FChannels.end())
    return nullptr;
  // Moved out before the erase, so the caller receives the table's reference rather than a copy of
  // it.
  auto channel = std::move(pos->second);
  FChannels.erase(pos);
  return channel;
}

std::vector<std::shared_ptr<TLiveChannel>> TLiveRegistry::TakeRecording()
{
  std::lock_guard lock(Lock);
  std::vector<std::shared_ptr<TLiveChannel>> taken;
  for (auto pos = FChannels.begin(); pos != FChannels.end();) {
    // Only recording channels are removed; erase returns the next position, so the loop never
    // reads an erased node.
    if (pos->second->IsRecording()) {
      taken.push_back(std::move(pos->second));
      pos = FChannels.erase(pos);
    } else {
      ++pos;
    }
  }
  return taken;
}

bool ServerAnswers(int ATimeoutMs)
{
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop)
    return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Vexmo");
  bool ready = false;
  // NOAUTOSPAWN: only a server that is already running counts, and the probe starts none.
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        ready = true;
        break;
      }
      // A failed or terminated context can no longer become ready, so the probe gives up before
      // the deadline.
      if (!PA_CONTEXT_IS_GOOD(state))
        break;
      // At most 10 ms (10'000 µs) of waiting per round, so the deadline is checked again promptly
      // even when no event arrives.
      pa_mainloop_prepare(loop, 10'000);
      pa_mainloop_poll(loop);
      pa_mainloop_dispatch(loop);
    }
  }
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return ready;
}

} // namespace vexmo::audio
