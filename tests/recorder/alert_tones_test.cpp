// The tones a presenter hears while recording: when they sound, and that they reach the output.
#include "recorder/alert_tones.h"
#include "support/sound_server.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using T = TAlertTone;

TEST(AlertTones, ClipsAndLongQuietSoundOnceInAWhile)
{
  const double Silence = -INFINITY;
  const struct
  {
    qint64 AtMs;
    bool Clipped;
    double ShortTerm;
    TAlertTone Tone;
  } Steps[] = {
      {0, false, -20, T::None},        // speaking
      {100, true, -12, T::Clip},       // clipped: at once
      {200, true, -12, T::None},       // the same clip mark, no second tone
      {300, false, -14, T::None},      // the mark cleared
      {400, true, -12, T::None},       // a new clip within a second: held back
      {1500, false, -20, T::None},     //
      {1600, true, -10, T::Clip},      // a new clip a second later
      {2000, false, Silence, T::None}, // quiet starts
      {6900, false, -50, T::None},     // still quiet, not five seconds yet
      {7000, false, -60, T::Quiet},    // five seconds of it
      {9000, false, Silence, T::None}, //
      {12000, false, -50, T::Quiet},   // and again five seconds later
      {12500, false, -30, T::None},    // speech again: the count starts over
      {13000, false, -50, T::None},    //
      {17900, false, -50, T::None},    //
      {18000, false, -50, T::Quiet},   //
  };
  TAlertWatch Watch;
  for (const auto& S : Steps)
    EXPECT_EQ(Watch.Step(S.AtMs, S.Clipped, S.ShortTerm), S.Tone) << "at " << S.AtMs << " ms";
  // A new recording forgets the old quiet.
  Watch.Reset();
  EXPECT_EQ(Watch.Step(20000, false, -60), T::None);
}

TEST(AlertTones, ATonePlaysOnTheOutput)
{
  vexmo::test::TPrivateSoundServer Server({vexmo::test::TPrivateSoundServer::NullSink()});
  if (!Server.Start())
    GTEST_SKIP() << Server.SkipReason();
  const vexmo::test::TSoundServerOverride Override(Server.Address());
  TAlertTonePlayer Player;
  EXPECT_TRUE(Player.Play(TAlertTone::None));
  EXPECT_TRUE(Player.Play(TAlertTone::Clip));
  EXPECT_TRUE(Player.Play(TAlertTone::Quiet)); // queued after the first
}

} // namespace
