// The levels of the live microphone with real sound: a fed microphone on a private sound server,
// the built-in compressor and a VST equalizer nobody here wrote (Debian's dpf-plugins-vst) on the
// live channel, and the meters before and after the chain.
#include "base/data_folders.h"
#include "dsp/dsp_manager.h"
#include "dsp/live_microphone.h"
#include "dsp/plugins.h"
#include "dsp/vst_binding.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"
#include "support/message_box_recorder.h"
#include "support/sound_server.h"
#include "support/wait.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>

using vexmo::audio::TLevelMeter;
using vexmo::test::TPrivateSoundServer;
using vexmo::test::WaitUntil;

namespace {

// What reached the consumer (the take writer's place) on the audio thread.
struct TSampleCheck
{
  std::atomic<uint64_t> Frames{0};
  std::atomic<uint64_t> NotFinite{0};
  std::atomic<float> Peak{0};
  int Chans = 1;

  static void Proc(const float* ASamples, DWORD AFrames, void* AUser)
  {
    auto* Self = static_cast<TSampleCheck*>(AUser);
    float Peak = Self->Peak.load();
    uint64_t Bad = 0;
    for (DWORD I = 0; I < AFrames * DWORD(Self->Chans); ++I) {
      if (!std::isfinite(ASamples[I]))
        ++Bad;
      else
        Peak = std::max(Peak, std::fabs(ASamples[I]));
    }
    Self->Peak.store(Peak);
    Self->NotFinite += Bad;
    Self->Frames += AFrames;
  }
};

class TLiveLevelsTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { FPulse = vexmo::test::NewFedMicrophoneServer(); }
  static void TearDownTestSuite()
  {
    BASS_RecordFree();
    delete FPulse;
    FPulse = nullptr;
  }

  void SetUp() override
  {
    if (!FPulse->SkipReason().empty())
      GTEST_SKIP() << FPulse->SkipReason();
    FOverride = std::make_unique<vexmo::test::TSoundServerOverride>(FPulse->Address());
    // The program folder holds the VST bridge.
    InitProgramFolder(QStringLiteral(VEXMO_BIN_DIR) + QLatin1Char('/'));
    InitDataFolder();
    System.SetAllowVstPlugins(true);
    SetupPlugins(&System, FData.path() + QLatin1Char('/'), FData.path() + QStringLiteral("/P/"), 0,
                 QString(), {}, {});
    System.Inputs().Items(0)->SetDeviceID(QStringLiteral("vmic"));
    System.Inputs().Items(0)->SetStereo(false);
    Chain.SetDSPList(&Player.MicDSPList());
  }

  void TearDown() override
  {
    Live.Close();
    if (FPulse && FPulse->SkipReason().empty())
      FPulse->StopFeeding();
    SetupPlugins(nullptr, QString(), QString(), 0, QString(), {}, {});
    FOverride.reset();
  }

  TDSPItemC* AddCompressor(const QStringList& AParams)
  {
    TDSPItemC* Stage = Player.MicDSPList().Add();
    Stage->SetT(dspIntegrated);
    Stage->SetIntDSPKind(dspCompressor);
    Stage->SetParams(AParams);
    Stage->SetState(psActive);
    return Stage;
  }

  // AStereo: as the DSP window opens it (two channels whatever the microphone, true peak on).
  void Open(bool AStereo = false)
  {
    Check.Chans = AStereo ? 2 : 1;
    Live.SetConsumer(&TSampleCheck::Proc, &Check);
    TMicrophone Mic = ConfiguredMicrophone(&System);
    TLiveMicrophoneOptions Options;
    Options.InMeter = true;
    if (AStereo) {
      Mic.Chans = 2;
      Options.TruePeak = true;
    }
    QString Error;
    ASSERT_TRUE(Live.Open(Mic, Options, &Chain, &Error)) << Error.toStdString();
  }

  // Waits until AFrames more frames passed the chain, then reads both meters.
  void Measure(uint64_t AFrames, TLevelMeter::TReading& AIn, TLevelMeter::TReading& AOut)
  {
    const uint64_t From = Check.Frames;
    ASSERT_TRUE(WaitUntil([&] { return Check.Frames > From + AFrames; }, 15000));
    AIn = Live.InMeter()->Read();
    AOut = Live.OutMeter()->Read();
  }

  static inline TPrivateSoundServer* FPulse = nullptr;
  std::unique_ptr<vexmo::test::TSoundServerOverride> FOverride;
  TMessageBoxRecorder Boxes;
  QTemporaryDir FData;
  TSystemIni System;
  TPlayerIni Player;
  TDSPManager Chain{QStringLiteral("Mic")};
  TSampleCheck Check;
  TLiveMicrophone Live;
};

TEST_F(TLiveLevelsTest, CompressorOnTheLiveChannelBringsALoudToneDown)
{
  // Gain 4 dB, threshold -16 dB, ratio 5: a tone peaking at -6 dBFS is 10 dB over the threshold,
  // comes out at -16 + 10 / 5 + 4 = -10 dBFS, 4 dB below what goes in.
  AddCompressor({"4", "-16", "5", "10", "200"});
  for (const bool Stereo : {false, true}) {
    SCOPED_TRACE(Stereo ? "stereo, as the DSP window opens it" : "mono, as the recorder opens it");
    FPulse->Feed(vexmo::test::Sine(8, -6));
    Open(Stereo);
    TLevelMeter::TReading In, Out;
    Measure(48000, In, Out); // past the attack
    Measure(24000, In, Out);
    for (unsigned C = 0; C < Out.Chans; ++C) {
      EXPECT_NEAR(In.RmsDb[C], -9.03, 0.5);
      EXPECT_NEAR(Out.RmsDb[C] - In.RmsDb[C], -4.0, 0.5);
      EXPECT_NEAR(Out.PeakDb[C], -10.0, 0.5);
      EXPECT_FALSE(Out.Clip[C]);
    }
    Live.Close();
    FPulse->StopFeeding();
  }
}

TEST_F(TLiveLevelsTest, SystemEqualizerOnASilentMicrophoneReadsSilence)
{
  const QString Eq = QStringLiteral("/usr/lib/vst/3BandEQ-vst.so");
  ASSERT_TRUE(QFileInfo::exists(Eq)) << "Debian's dpf-plugins-vst is not installed";
  ASSERT_TRUE(BindVST()) << VSTBindError().toStdString();
  TDSPItemC* Stage = Player.MicDSPList().Add();
  Stage->SetT(dspPlugin);
  Stage->SetPluginType(ptVST);
  Stage->SetPluginPath(Eq);
  Stage->SetState(psActive);
  // A compressor after it lifts whatever the plug-in leaves by 20 dB.
  AddCompressor({"20", "-16", "5", "10", "200"});
  FPulse->Feed(std::vector<float>(size_t(TPrivateSoundServer::FeedRate) * 8, 0.0f));
  Open();
  ASSERT_NE(Stage->H, 0u) << "the plug-in did not start";
  TLevelMeter::TReading In, Out;
  Measure(24000, In, Out);
  Measure(48000 * 4, In, Out);
  // The equalizer rings out in subnormal numbers (up to 7.5e-37 here), which read as -720 dBFS and
  // a short-term loudness that sank to -2870 LUFS. Silence reads as silence, and the take gets
  // true zeros.
  EXPECT_EQ(Check.NotFinite, 0u);
  EXPECT_EQ(Check.Peak, 0.0f);
  EXPECT_FALSE(Out.Clip[0]);
  for (const float Db : {Out.PeakDb[0], Out.RmsDb[0], Out.HoldDb[0], Out.MomentaryLufs,
                         Out.ShortTermLufs, In.ShortTermLufs})
    EXPECT_TRUE(std::isinf(Db) && Db < 0) << Db;
}

// A stage that hands on garbage (as a broken plug-in may): the take and the meters get silence in
// its place, and the sound again once the stage is gone.
void GarbageProc(HDSP, DWORD, void* ABuffer, DWORD ALength, void* AUser)
{
  const float Garbage[] = {NAN, INFINITY, -INFINITY, 1e-40f, -1e-39f};
  auto* Samples = static_cast<float*>(ABuffer);
  auto* Next = static_cast<unsigned*>(AUser);
  for (DWORD I = 0; I < ALength / sizeof(float); ++I)
    Samples[I] = Garbage[(*Next)++ % 5];
}

TEST_F(TLiveLevelsTest, GarbageFromAStageNeverReachesTheTakeOrTheMeters)
{
  FPulse->Feed(vexmo::test::Sine(10, -6));
  Open(true);
  unsigned Next = 0;
  // After the chain's stages (they run at 49), before what the channel hands on.
  const HDSP Stage = BASS_ChannelSetDSP(Live.Channel(), &GarbageProc, &Next, 0);
  ASSERT_NE(Stage, 0u);
  TLevelMeter::TReading In, Out;
  Measure(24000, In, Out);
  Check.Peak = 0;
  Measure(48000 * 3, In, Out);
  ASSERT_GT(Next, 48000u);
  EXPECT_EQ(Check.NotFinite, 0u);
  EXPECT_EQ(Check.Peak, 0.0f);
  EXPECT_NEAR(In.RmsDb[0], -9.03, 0.5);
  for (unsigned C = 0; C < Out.Chans; ++C) {
    EXPECT_FALSE(Out.Clip[C]);
    for (const float Db : {Out.PeakDb[C], Out.HoldDb[C]})
      EXPECT_TRUE(std::isinf(Db) && Db < 0) << Db;
    // (The 300 ms average still falls from the tone before the stage came.)
    EXPECT_LT(Out.RmsDb[C], -50.0f);
  }
  for (const float Db : {Out.TruePeakDb, Out.MomentaryLufs, Out.ShortTermLufs})
    EXPECT_TRUE(std::isinf(Db) && Db < 0) << Db;

  ASSERT_TRUE(BASS_ChannelRemoveDSP(Live.Channel(), Stage));
  Measure(24000, In, Out);
  Measure(48000 * 3, In, Out);
  EXPECT_NEAR(Out.RmsDb[0], -9.03, 0.5);
  EXPECT_NEAR(Out.ShortTermLufs, In.ShortTermLufs, 0.5);
}

} // namespace
