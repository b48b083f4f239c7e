/*
 * Keeps min/max summaries of appended audio at two resolutions: one per CFine frames and one per
 * CCoarse frames, each with an open partial bucket. Append extends them, and Columns picks a
 * resolution to suit the zoom and merges it into one min/max per drawn column. One mutex guards
 * all the state, since Append and Columns can run on different threads.
 */
#include "recorder/wave_overview.h"

#include <algorithm>
#include <cmath>

namespace {

void Merge(TMinMax& AInto, const TMinMax& AFrom)
{
  AInto.Min = std::min(AInto.Min, AFrom.Min);
  AInto.Max = std::max(AInto.Max, AFrom.Max);
}

bool IsEmpty(const TMinMax& AValue)
{
  // {1, -1} marks an empty bucket: Min above Max, which any real sample replaces.
  return AValue.Min > AValue.Max;
}

} // namespace

void TWaveOverview::Clear()
{
  std::lock_guard Guard(FLock);
  FFineSums.clear();
  FCoarseSums.clear();
  FFineOpen = FCoarseOpen = TMinMax{1.0f, -1.0f};
  FFrames = 0;
}

void TWaveOverview::Append(const float* ASamples, int64_t AFrames, int AChans)
{
  std::lock_guard Guard(FLock);
  // A run of frames up to the next fine boundary at a time: a tight loop over its samples that
  // the compiler can vectorise, so a long take is summarised at memory speed.
  for (int64_t F = 0; F < AFrames;) {
    // A run ends at the next fine boundary: if 10 frames of the current bucket are filled, it
    // takes at most CFine - 10 frames.
    const int64_t Run = std::min(AFrames - F, CFine - FFrames % CFine);
    const float* From = ASamples + F * AChans;
    const int64_t Count = Run * AChans;
    float Min = FFineOpen.Min, Max = FFineOpen.Max;
    // All channels of a frame are pooled into one min/max.
    for (int64_t I = 0; I < Count; ++I) {
      Min = std::min(Min, From[I]);
      Max = std::max(Max, From[I]);
    }
    FFineOpen = TMinMax{Min, Max};
    FFrames += Run;
    F += Run;
    // A coarse bucket can only close at a frame count that is also a fine boundary.
    if (FFrames % CFine == 0) {
      FFineSums.push_back(FFineOpen);
      Merge(FCoarseOpen, FFineOpen);
      FFineOpen = TMinMax{1.0f, -1.0f};
      if (FFrames % CCoarse == 0) {
        FCoarseSums.push_back(FCoarseOpen);
        FCoarseOpen = TMinMax{1.0f, -1.0f};
      }
    }
  }
}

int64_t TWaveOverview::Frames() const
{
  std::lock_guard Guard(FLock);
  return FFrames;
}

void TWaveOverview::Columns(int64_t AStart, double AFramesPerColumn, int AColumns,
                            std::vector<TMinMax>& AOut, const float* AFine, int AChans) const
{
  std::lock_guard Guard(FLock);
  // Columns that get no data keep a default TMinMax.
  AOut.assign(size_t(std::max(AColumns, 0)), TMinMax{});
  // The coarsest summary that still gives every column at least one value.
  const bool UseSamples = AFine && AFramesPerColumn < double(CFine);
  const bool UseCoarse = AFramesPerColumn >= double(CCoarse);
  const int64_t Unit = UseSamples ? 1 : UseCoarse ? CCoarse : CFine;
  const std::vector<TMinMax>& Sums = UseCoarse ? FCoarseSums : FFineSums;
  const TMinMax& Open = UseCoarse ? FCoarseOpen : FFineOpen;
  // The open bucket counts as a unit once it holds any sample.
  const int64_t Units = UseSamples ? FFrames : int64_t(Sums.size()) + (IsEmpty(Open) ? 0 : 1);

  for (int Col = 0; Col < AColumns; ++Col) {
    const double From = double(AStart) + Col * AFramesPerColumn;
    const double To = From + AFramesPerColumn;
    // Columns that start past the last frame keep their default.
    if (From >= double(FFrames))
      break;
    int64_t First = int64_t(std::floor(From / double(Unit)));
    // Last is at least First + 1, so a column narrower than one unit still gets one unit.
    int64_t Last = std::max(First + 1, int64_t(std::ceil(To / double(Unit))));
    First = std::max<int64_t>(First, 0);
    Last = std::min(Last, Units);
    TMinMax Value{1.0f, -1.0f};
    for (int64_t U = First; U < Last; ++U) {
      if (UseSamples) {
        for (int C = 0; C < AChans; ++C)
          Merge(Value, TMinMax{AFine[U * AChans + C], AFine[U * AChans + C]});
      } else {
        // An index past the closed sums reads the open bucket.
        Merge(Value, U < int64_t(Sums.size()) ? Sums[size_t(U)] : Open);
      }
    }
    if (!IsEmpty(Value))
      AOut[size_t(Col)] = Value;
  }
}
