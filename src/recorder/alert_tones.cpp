#include "recorder/alert_tones.h"

#include <algorithm>
#include <cmath>
#include <vector>

TAlertTone TAlertWatch::Step(qint64 ANowMs, bool AClipped, double AShortTermLufs)
{
  const bool NewClip = AClipped && !FWasClipped;
  FWasClipped = AClipped;
  if (NewClip && (FLastClipTone < 0 || ANowMs - FLastClipTone >= CClipGapMs)) {
    FLastClipTone = ANowMs;
    return TAlertTone::Clip;
  }
  // The short-term loudness needs three seconds of sound: silence reads -inf.
  if (!(AShortTermLufs >= CQuietLufs)) {
    if (FQuietSince < 0)
      FQuietSince = ANowMs;
    const bool Due = FLastQuietTone < 0 ? ANowMs - FQuietSince >= CQuietMs
                                        : ANowMs - FLastQuietTone >= CRepeatMs;
    if (Due) {
      FLastQuietTone = ANowMs;
      return TAlertTone::Quiet;
    }
  } else {
    FQuietSince = -1;
    FLastQuietTone = -1;
  }
  return TAlertTone::None;
}

void TAlertWatch::Reset()
{
  *this = TAlertWatch();
}

TAlertTonePlayer::~TAlertTonePlayer()
{
  if (FStream)
    BASS_ChannelFree(FStream);
}

bool TAlertTonePlayer::Play(TAlertTone ATone)
{
  if (ATone == TAlertTone::None)
    return true;
  constexpr int Rate = 48000;
  if (!FStream) {
    FStream = BASS_StreamCreate(Rate, 1, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
    if (!FStream)
      return false;
  }
  // A high, short beep for a clip; a low, longer one for a level that stays too quiet. Faded in
  // and out so that it does not click.
  const double Hz = ATone == TAlertTone::Clip ? 1760.0 : 440.0;
  const int Frames = Rate * (ATone == TAlertTone::Clip ? 80 : 160) / 1000;
  const int Fade = Rate * 5 / 1000;
  std::vector<float> Samples(size_t(Frames), 0.0f);
  for (int I = 0; I < Frames; ++I) {
    const double Edge = std::min({1.0, double(I) / Fade, double(Frames - 1 - I) / Fade});
    Samples[size_t(I)] = float(0.25 * Edge * std::sin(2 * M_PI * Hz * I / Rate));
  }
  if (BASS_StreamPutData(FStream, Samples.data(), DWORD(Samples.size() * sizeof(float))) ==
      DWORD(-1))
    return false;
  return BASS_ChannelIsActive(FStream) == BASS_ACTIVE_PLAYING || BASS_ChannelPlay(FStream, FALSE);
}
