/*
 * Keeps the last second of a channel's interleaved float samples in a ring and turns a span of it
 * into peak or RMS levels per output. Add runs on the audio thread: it stores each sample in slot
 * (frame mod FFrames) and then publishes the running frame total with a release store. Levels
 * loads that total with acquire and reads back only frames written before it.
 */
#include "level_history.h"

#include <algorithm>
#include <cmath>

namespace vexmo::audio {

TLevelHistory::TLevelHistory(DWORD AFreq, DWORD AChans)
    : FFreq(AFreq), FChans(AChans), FFrames(AFreq), FData(static_cast<size_t>(AFreq) * AChans)
{}

void TLevelHistory::Add(const float* ASamples, size_t AFrames)
{
  size_t frame = FWritten.load(std::memory_order_relaxed);
  for (size_t i = 0; i < AFrames; ++i, ++frame) {
    const size_t at = (frame % FFrames) * FChans;
    for (DWORD c = 0; c < FChans; ++c) {
      // A sample that is no number (a broken plug-in) counts as silence, not as a level.
      const float v = ASamples[i * FChans + c];
      FData[at + c].store(std::isfinite(v) ? v : 0.0f, std::memory_order_relaxed);
    }
  }
  FWritten.store(frame, std::memory_order_release);
}

bool TLevelHistory::Levels(float* ALevels, float ASeconds, DWORD AFlags) const
{
  if (!ALevels || !(ASeconds > 0) || ASeconds > 1)
    return false;
  const size_t end = FWritten.load(std::memory_order_acquire);
  // At 48000 Hz, ASeconds 0.02 asks for 960 frames. Count is capped by the frames written so far
  // and by the ring length, so early calls read fewer.
  const size_t want = std::max<size_t>(1, static_cast<size_t>(std::lround(ASeconds * FFreq)));
  const size_t count = std::min({want, end, FFrames});
  const bool rms = AFlags & BASS_LEVEL_RMS;
  const DWORD outputs = (AFlags & BASS_LEVEL_MONO) ? 1 : (AFlags & BASS_LEVEL_STEREO) ? 2 : FChans;
  double acc[32] = {};
  DWORD seen[32] = {};
  for (size_t frame = end - count; frame < end; ++frame) {
    const size_t at = (frame % FFrames) * FChans;
    for (DWORD c = 0; c < FChans; ++c) {
      const double v = FData[at + c].load(std::memory_order_relaxed);
      // Stereo output folds channels by parity: with 6 channels, 0, 2 and 4 go left and 1, 3 and 5
      // go right. Mono gathers all of them in slot 0.
      const DWORD out = outputs == 1 ? 0 : outputs == 2 ? (FChans == 1 ? 0 : c % 2) : c;
      if (rms)
        acc[out] += v * v;
      else
        acc[out] = std::max(acc[out], std::fabs(v));
      ++seen[out];
    }
  }
  for (DWORD o = 0; o < outputs; ++o) {
    // A mono channel shows the same level on both sides of a stereo reading.
    const DWORD from = (outputs == 2 && FChans == 1) ? 0 : o;
    ALevels[o] =
        static_cast<float>(rms ? std::sqrt(acc[from] / std::max<DWORD>(seen[from], 1)) : acc[from]);
  }
  return true;
}

} // namespace vexmo::audio
