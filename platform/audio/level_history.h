// Inside of libvexmo_audio.so: what a live channel keeps for its level readings.
#pragma once

#include "audio_engine.h"

#include <atomic>
#include <vector>

namespace vexmo::audio {

// The last second of a channel's processed samples, for BASS_ChannelGetLevelEx. Written by the
// audio thread, read by anyone without a lock (a torn read only skews one level).
class TLevelHistory
{
public:
  TLevelHistory(DWORD AFreq, DWORD AChans);
  void Add(const float* ASamples, size_t AFrames);
  bool Levels(float* ALevels, float ASeconds, DWORD AFlags) const;

private:
  DWORD FFreq;
  DWORD FChans;
  size_t FFrames;
  std::vector<std::atomic<float>> FData;
  std::atomic<size_t> FWritten{0}; // total frames
};

} // namespace vexmo::audio
