// Short tones while recording, for a presenter who cannot watch the meter: a high one when the
// microphone clips, a low one when the level has stayed too quiet for a while. Tones are quicker
// than speech. Off by default (recorder.ini AlertTones): on loudspeakers the microphone would
// hear them.
#pragma once

#include "audio/bass.h"

#include <QtGlobal>

enum class TAlertTone
{
  None,
  Clip,  // the level reached full scale
  Quiet, // short-term loudness below the quiet line for QuietMs
};

// When to sound which tone, from the meter's readings as time passes.
class TAlertWatch
{
public:
  static constexpr double CQuietLufs = -45.0;
  static constexpr qint64 CQuietMs = 5000;   // quiet this long before the first low tone
  static constexpr qint64 CRepeatMs = 5000;  // and again this often while it stays quiet
  static constexpr qint64 CClipGapMs = 1000; // one clip tone a second at most

  // ANowMs: a steady clock; AClipped: the meter shows a clip; AShortTermLufs: its short-term
  // loudness (-inf for silence).
  TAlertTone Step(qint64 ANowMs, bool AClipped, double AShortTermLufs);
  // A new recording starts: nothing carried over.
  void Reset();

private:
  bool FWasClipped = false;
  qint64 FLastClipTone = -1;
  qint64 FQuietSince = -1;
  qint64 FLastQuietTone = -1;
};

// Plays the tones on the default output.
class TAlertTonePlayer
{
public:
  ~TAlertTonePlayer();
  // False when no sound output is available.
  bool Play(TAlertTone ATone);

private:
  HSTREAM FStream = 0;
};
