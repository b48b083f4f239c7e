// Playing a take from a point, and the channel remix of a used take; playback against a private
// sound server whose sink's monitor is listened to.
#include "recorder/channel_remix.h"
#include "recorder/take_player.h"
#include "support/sound_server.h"

#include "audio/bass.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

using vexmo::test::TPrivateSoundServer;

namespace {

TEST(ChannelRemix, MonoAndStereoBothWays)
{
  const std::vector<float> Mono = {0.5f, -0.25f, 1.0f};
  const std::vector<float> Stereo = RemixChannels(Mono, 1, 2);
  EXPECT_EQ(Stereo, (std::vector<float>{0.5f, 0.5f, -0.25f, -0.25f, 1.0f, 1.0f}));
  EXPECT_EQ(RemixChannels(Stereo, 2, 1), Mono);
  // Stereo to mono is the mean of the sides, not one side.
  EXPECT_EQ(RemixChannels({1.0f, 0.0f, -0.5f, 0.5f}, 2, 1), (std::vector<float>{0.5f, 0.0f}));
  EXPECT_EQ(RemixChannels(Stereo, 2, 2), Stereo);
}

TEST(TakePlayer, PlayingStartsAtTheClickedPointInsideTheKeptRange)
{
  const TTakeEdit Edit{100, 900, 0.0};
  const struct
  {
    int64_t Cursor, Start;
  } Cases[] = {{500, 500}, {100, 100}, {50, 100}, {900, 100}, {-1, 100}};
  for (const auto& C : Cases)
    EXPECT_EQ(TTakePlayer::StartFrame(Edit, C.Cursor), C.Start) << C.Cursor;
}

constexpr int Rate = 48000;

struct THeard
{
  std::mutex Lock;
  std::vector<float> Samples;
  static BOOL Proc(HRECORD, const void* ABuffer, DWORD ALength, void* AUser)
  {
    auto* Self = static_cast<THeard*>(AUser);
    const auto* S = static_cast<const float*>(ABuffer);
    std::lock_guard Guard(Self->Lock);
    Self->Samples.insert(Self->Samples.end(), S, S + ALength / sizeof(float));
    return TRUE;
  }
};

// A mono take: 1 s at 440 Hz, then 1 s at 880 Hz. Played from the second half, only 880 Hz is
// heard, and playing ends by itself at the end of the kept range.
TEST(TakePlayer, PlaysFromThePointToTheEndOfTheRange)
{
  TPrivateSoundServer Pulse({TPrivateSoundServer::NullSink(QStringLiteral("out"), 48000)});
  if (!Pulse.Start())
    GTEST_SKIP() << Pulse.SkipReason();
  const QByteArray OldServer = qgetenv("PULSE_SERVER");
  qputenv("PULSE_SERVER", Pulse.Address());
  BASS_SetOutputSink("out");
  BASS_RecordSetSource("out.monitor");
  ASSERT_TRUE(BASS_RecordInit(-1));
  THeard Heard;
  const HRECORD Monitor = BASS_RecordStart(Rate, 1, 0, &THeard::Proc, &Heard);
  ASSERT_NE(Monitor, 0u);

  // An idle null sink wakes up late (it sleeps for its whole latency): a silent stream keeps it
  // running.
  const HSTREAM Awake = BASS_StreamCreate(Rate, 1, BASS_SAMPLE_FLOAT, STREAMPROC_PUSH, nullptr);
  ASSERT_TRUE(BASS_ChannelPlay(Awake, FALSE));
  QElapsedTimer Waking;
  Waking.start();
  while (BASS_ChannelGetPosition(Awake, BASS_POS_BYTE) < QWORD(Rate * 4 * 8 / 10) &&
         Waking.elapsed() < 5000)
    QThread::msleep(10);
  {
    std::lock_guard Guard(Heard.Lock);
    Heard.Samples.clear();
  }

  TTakeAudio Take;
  Take.Rate = Rate;
  Take.Chans = 1;
  for (int I = 0; I < 2 * Rate; ++I)
    Take.Samples.push_back(
        float(0.25 * std::sin(2 * M_PI * (I < Rate ? 440 : 880) * I / double(Rate))));
  const TTakeEdit Edit{0, int64_t(1.8 * Rate), 0.0};

  TTakePlayer Player;
  QString Error;
  ASSERT_TRUE(Player.Play(Take, Edit, int64_t(1.1 * Rate), &Error)) << Error.toStdString();
  EXPECT_GE(Player.Position(), int64_t(1.1 * Rate));
  QElapsedTimer Timer;
  Timer.start();
  while (!Player.Finished() && Timer.elapsed() < 5000) {
    EXPECT_LE(Player.Position(), Edit.End);
    QThread::msleep(10);
  }
  EXPECT_TRUE(Player.Finished());
  // 0.7 s of sound, plus the output's start and latency.
  EXPECT_LT(Timer.elapsed(), 2500);
  QThread::msleep(200);
  BASS_ChannelFree(Monitor);
  BASS_StreamFree(Awake);
  Player.Stop();
  EXPECT_EQ(Player.Position(), -1);

  // The loud part of what was heard, by upward zero crossings.
  std::vector<float> Loud;
  for (float S : Heard.Samples)
    if (std::fabs(S) > 0.01f || !Loud.empty())
      Loud.push_back(S);
  while (!Loud.empty() && std::fabs(Loud.back()) < 0.01f)
    Loud.pop_back();
  ASSERT_GT(Loud.size(), size_t(Rate / 2));
  int Crossings = 0;
  for (size_t I = 1; I < Loud.size(); ++I)
    Crossings += Loud[I - 1] < 0 && Loud[I] >= 0;
  EXPECT_NEAR(Crossings * double(Rate) / double(Loud.size()), 880, 30);
  EXPECT_NEAR(double(Loud.size()) / Rate, 0.7, 0.1);

  BASS_RecordFree();
  BASS_SetOutputSink(nullptr);
  BASS_RecordSetSource(nullptr);
  qputenv("PULSE_SERVER", OldServer);
}

} // namespace
