// The channel count of a finished take changed for the file that is handed on: mono from stereo
// is the mean of the sides, stereo from mono the same sound on both.
#pragma once

#include <vector>

// AFrom channels interleaved in ASamples become ATo channels. Mono from several is their mean;
// several from mono repeat it; otherwise channel c takes source channel c modulo AFrom.
std::vector<float> RemixChannels(const std::vector<float>& ASamples, int AFrom, int ATo);
