/*
 * Converts interleaved samples between channel counts frame by frame: down to mono by averaging,
 * otherwise by copying source channels in turn.
 */
#include "recorder/channel_remix.h"

#include <cstddef>
#include <cstdint>

std::vector<float> RemixChannels(const std::vector<float>& ASamples, int AFrom, int ATo)
{
  if (AFrom <= 0 || ATo <= 0 || AFrom == ATo)
    return ASamples;
  // A trailing partial frame is dropped: 5 samples of stereo give 2 frames.
  const int64_t Frames = int64_t(ASamples.size()) / AFrom;
  std::vector<float> Mixed(size_t(Frames * ATo));
  for (int64_t F = 0; F < Frames; ++F) {
    const float* In = ASamples.data() + F * AFrom;
    float* Out = Mixed.data() + F * ATo;
    if (ATo == 1) {
      float Sum = 0;
      for (int C = 0; C < AFrom; ++C)
        Sum += In[C];
      Out[0] = Sum / float(AFrom);
    } else {
      for (int C = 0; C < ATo; ++C)
        Out[C] = In[C % AFrom];
    }
  }
  return Mixed;
}
