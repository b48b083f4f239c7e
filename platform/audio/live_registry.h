// Inside of libvexmo_audio.so: the live channels by handle, and opening one.
#pragma once

#include "live_channel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexmo::audio {

// The live channels by handle.
class TLiveRegistry
{
public:
  static TLiveRegistry& Instance();
  void Add(std::shared_ptr<TLiveChannel> AChannel);
  std::shared_ptr<TLiveChannel> Find(DWORD AHandle);
  std::shared_ptr<TLiveChannel> Take(DWORD AHandle);
  std::vector<std::shared_ptr<TLiveChannel>> TakeRecording();

  std::mutex Lock;
  bool RecordInitialised = false;
  std::string Source;
  std::string Sink;

private:
  std::unordered_map<DWORD, std::shared_ptr<TLiveChannel>> FChannels;
};

// Whether a sound server answers within ATimeoutMs.
bool ServerAnswers(int ATimeoutMs);

// Makes the engine channel, the live channel on it (AMake) and opens it; registers it. Returns
// the handle, or 0 with the error code set (and nothing left behind).
DWORD OpenLiveChannel(
    DWORD AFreq, DWORD AChans, DWORD AFlags,
    const std::function<std::shared_ptr<TLiveChannel>(std::shared_ptr<TChannel>)>& AMake);

} // namespace vexmo::audio
