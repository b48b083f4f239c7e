/*
 * Measures, trims and normalises takes without changing them. TTakeMeter wraps a libebur128 state
 * that is fed block by block. MeasureTake runs a meter over one range, applying an optional gain
 * to copies of the samples. TrimSilence and NormaliseGain work out the range and the gain of a
 * TTakeEdit. RenderTake and RenderTakeBlock apply an edit after ClampEdit has brought its range
 * inside the take.
 */
#include "recorder/take_edit.h"

#include <ebur128.h>

#include <algorithm>

struct TTakeMeter::TState
{
  ebur128_state* Lib = nullptr;
  ~TState()
  {
    if (Lib)
      ebur128_destroy(&Lib);
  }
};

TTakeMeter::TTakeMeter(int ARate, int AChans) : FState(std::make_unique<TState>()), FChans(AChans)
{
  // With no channels or no rate the state stays null; Add then only counts frames, and Levels
  // reports silence.
  if (AChans > 0 && ARate > 0)
    FState->Lib = ebur128_init(unsigned(AChans), unsigned(ARate),
                               EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_SAMPLE_PEAK);
  // A mono take is measured as dual mono, since the station plays it on both channels.
  if (FState->Lib && AChans == 1)
    ebur128_set_channel(FState->Lib, 0, EBUR128_DUAL_MONO);
}

TTakeMeter::~TTakeMeter() = default;

void TTakeMeter::Add(const float* ASamples, int64_t AFrames)
{
  // Counted even without a library state, so Levels still reports how many frames were added.
  FFrames += AFrames;
  if (FState->Lib && AFrames > 0)
    ebur128_add_frames_float(FState->Lib, ASamples, size_t(AFrames));
}

TTakeLevels TTakeMeter::Levels() const
{
  TTakeLevels Levels;
  Levels.Frames = FFrames;
  ebur128_state* State = FState->Lib;
  if (!State || FFrames == 0)
    return Levels;
  double Loudness = 0.0;
  // A failed or non-finite loudness leaves -infinity, the silent value.
  if (ebur128_loudness_global(State, &Loudness) == EBUR128_SUCCESS && std::isfinite(Loudness))
    Levels.IntegratedLufs = Loudness;
  double SamplePeak = 0.0, TruePeak = 0.0;
  // Peaks are linear amplitudes and the loudest channel wins; e.g. 0.5 becomes 20·log10(0.5),
  // about -6.0 dB.
  for (int C = 0; C < FChans; ++C) {
    double Value = 0.0;
    if (ebur128_sample_peak(State, unsigned(C), &Value) == EBUR128_SUCCESS)
      SamplePeak = std::max(SamplePeak, Value);
    if (ebur128_true_peak(State, unsigned(C), &Value) == EBUR128_SUCCESS)
      TruePeak = std::max(TruePeak, Value);
  }
  if (SamplePeak > 0.0)
    Levels.SamplePeakDb = 20.0 * std::log10(SamplePeak);
  if (TruePeak > 0.0)
    Levels.TruePeakDb = 20.0 * std::log10(TruePeak);
  return Levels;
}

TTakeLevels MeasureTake(const TTakeAudio& AAudio, int64_t AStart, int64_t AFrames, double AGainDb)
{
  // A start past the end leaves zero frames, which returns silent levels.
  AStart = std::clamp<int64_t>(AStart, 0, AAudio.Frames());
  AFrames = std::clamp<int64_t>(AFrames, 0, AAudio.Frames() - AStart);
  if (AFrames == 0 || AAudio.Chans <= 0) {
    TTakeLevels Levels;
    Levels.Frames = AFrames;
    return Levels;
  }
  TTakeMeter Meter(AAudio.Rate, AAudio.Chans);
  const float* From = AAudio.Data() + AStart * AAudio.Chans;
  // Without gain the meter reads the take in place. With gain, 16384-frame blocks are copied and
  // scaled, so the take itself is never changed or copied whole.
  if (AGainDb == 0.0) {
    Meter.Add(From, AFrames);
  } else {
    const float Gain = float(DbToGain(AGainDb));
    std::vector<float> Block;
    constexpr int64_t CBlock = 16384;
    for (int64_t F = 0; F < AFrames; F += CBlock) {
      const int64_t N = std::min(CBlock, AFrames - F);
      Block.assign(From + F * AAudio.Chans, From + (F + N) * AAudio.Chans);
      for (float& S : Block)
        S *= Gain;
      Meter.Add(Block.data(), N);
    }
  }
  return Meter.Levels();
}

TTakeEdit TrimSilence(const TTakeAudio& AAudio, double AThresholdDb, int APaddingMs)
{
  TTakeEdit Edit;
  const int64_t Frames = AAudio.Frames();
  Edit.End = Frames;
  // E.g. -40 dB gives a linear threshold of 0.01.
  const float Threshold = float(DbToGain(AThresholdDb));
  const int Chans = AAudio.Chans;
  const float* Samples = AAudio.Data();
  auto Loud = [&](int64_t AFrame) {
    for (int C = 0; C < Chans; ++C)
      if (std::fabs(Samples[AFrame * Chans + C]) > Threshold)
        return true;
    return false;
  };
  int64_t First = 0;
  while (First < Frames && !Loud(First))
    ++First;
  // Nothing loud: Start 0, End the whole length, gain 0.
  if (First == Frames)
    return Edit;
  int64_t Last = Frames - 1;
  // Last cannot pass First, so a single loud frame keeps one frame plus the padding.
  while (Last > First && !Loud(Last))
    --Last;
  // E.g. 150 ms at 44100 Hz is 6615 frames on each side, clipped to the take's ends.
  const int64_t Padding = int64_t(APaddingMs) * AAudio.Rate / 1000;
  Edit.Start = std::max<int64_t>(0, First - Padding);
  Edit.End = std::min(Frames, Last + 1 + Padding);
  return Edit;
}

TNormaliseResult NormaliseGain(const TTakeLevels& ALevels, double ATargetLufs, double ACeilingDbtp)
{
  TNormaliseResult Result;
  if (!std::isfinite(ALevels.IntegratedLufs)) {
    Result.Silent = true;
    return Result;
  }
  // E.g. a take at -22 LUFS with a -16 target needs +6 dB. If its true peak is -4 dBTP, then -4 +
  // 6 = 2 passes a -1 ceiling, so the gain becomes 3 dB and ResultLufs is -19.
  Result.GainDb = ATargetLufs - ALevels.IntegratedLufs;
  if (std::isfinite(ALevels.TruePeakDb) && ALevels.TruePeakDb + Result.GainDb > ACeilingDbtp) {
    Result.GainDb = ACeilingDbtp - ALevels.TruePeakDb;
    Result.CeilingLimited = true;
  }
  Result.ResultLufs = ALevels.IntegratedLufs + Result.GainDb;
  return Result;
}

TTakeEdit ClampEdit(const TTakeAudio& AAudio, const TTakeEdit& AEdit)
{
  TTakeEdit Edit = AEdit;
  Edit.Start = std::clamp<int64_t>(AEdit.Start, 0, AAudio.Frames());
  // End is clamped to at least Start, so the range is never negative.
  Edit.End = std::clamp<int64_t>(AEdit.End, Edit.Start, AAudio.Frames());
  return Edit;
}

int64_t RenderTakeBlock(const TTakeAudio& AAudio, const TTakeEdit& AEdit, int64_t AOffset,
                        int64_t AFrames, float* AOut)
{
  const TTakeEdit Edit = ClampEdit(AAudio, AEdit);
  const int64_t From = Edit.Start + std::max<int64_t>(AOffset, 0);
  // An offset at or past the edit's end gives zero frames, and AOut is left untouched.
  const int64_t Frames = std::clamp<int64_t>(Edit.End - From, 0, AFrames);
  const size_t Count = size_t(Frames * AAudio.Chans);
  const float* In = AAudio.Data() + From * AAudio.Chans;
  // At 0 dB the samples are copied bit for bit rather than multiplied.
  if (AEdit.GainDb == 0.0) {
    std::copy(In, In + Count, AOut);
  } else {
    const float Gain = float(DbToGain(AEdit.GainDb));
    for (size_t I = 0; I < Count; ++I)
      AOut[I] = In[I] * Gain;
  }
  return Frames;
}

std::vector<float> RenderTake(const TTakeAudio& AAudio, const TTakeEdit& AEdit)
{
  const TTakeEdit Edit = ClampEdit(AAudio, AEdit);
  std::vector<float> Out(size_t((Edit.End - Edit.Start) * AAudio.Chans));
  RenderTakeBlock(AAudio, Edit, 0, Edit.End - Edit.Start, Out.data());
  return Out;
}
