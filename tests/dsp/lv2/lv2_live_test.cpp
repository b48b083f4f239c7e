// LV2 stages on the live microphone, as Monitor and the recorder run the chain: a private sound
// server's 1 kHz sine (RMS -9.03 dBFS) through the chain, measured on the blocks a take is
// written from.
#include "base/data_folders.h"
#include "dsp/dsp_manager.h"
#include "dsp/live_microphone.h"
#include "dsp/lv2_stage.h"
#include "dsp/plugins.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"
#include "support/message_box_recorder.h"
#include "support/sound_server.h"
#include "support/wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using vexmo::test::TPrivateSoundServer;
using vexmo::test::WaitUntil;

namespace {

// Sums of squares per channel on the audio thread, without allocating.
struct TTakeSink
{
  std::atomic<uint64_t> Frames{0};
  std::atomic<double> Left{0};
  std::atomic<double> Right{0};

  static void Proc(const float* ASamples, DWORD AFrames, void* AUser)
  {
    auto* Self = static_cast<TTakeSink*>(AUser);
    double L = 0;
    double R = 0;
    for (DWORD I = 0; I < AFrames; ++I) {
      L += double(ASamples[2 * I]) * ASamples[2 * I];
      R += double(ASamples[2 * I + 1]) * ASamples[2 * I + 1];
    }
    Self->Left.store(Self->Left.load() + L);
    Self->Right.store(Self->Right.load() + R);
    Self->Frames += AFrames;
  }
  void Reset()
  {
    Left = 0;
    Right = 0;
    Frames = 0;
  }
  double Db(double ASum) const { return 10 * std::log10(ASum / double(Frames.load())); }
};

class TLV2LiveTest : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    FPulse =
        new TPrivateSoundServer({"module-null-sink sink_name=out rate=48000",
                                 "module-sine-source source_name=vmic frequency=1000 rate=48000"});
    if (FPulse->Start())
      qputenv("PULSE_SERVER", FPulse->Address());
  }
  static void TearDownTestSuite()
  {
    BASS_RecordFree();
    delete FPulse;
    FPulse = nullptr;
    qunsetenv("PULSE_SERVER");
  }

  void SetUp() override
  {
    if (!FPulse->SkipReason().empty())
      GTEST_SKIP() << FPulse->SkipReason();
    ASSERT_TRUE(FFolder.isValid());
    InitProgramFolder(FFolder.path() + QLatin1Char('/'));
    InitDataFolder();
    SetupPlugins(&System, DataFolder(), DataFolder() + QStringLiteral("Plugins/"), 0, QString(), {},
                 {});
    System.SetAllowLV2Plugins(true);
    System.Inputs().Items(0)->SetDeviceID(QStringLiteral("vmic"));
    System.Inputs().Items(0)->SetStereo(true);
  }

  void TearDown() override
  {
    SetupPlugins(nullptr, QString(), QString(), 0, QString(), {}, {});
    InitProgramFolder(QStringLiteral(VEXMO_BIN_DIR));
    InitDataFolder();
  }

  static inline TPrivateSoundServer* FPulse = nullptr;
  TMessageBoxRecorder Boxes;
  TSystemIni System;
  QTemporaryDir FFolder;
};

TEST_F(TLV2LiveTest, LV2StagesShapeTheMicrophoneSoundAsTheirParametersSay)
{
  struct TCase
  {
    const char* Uri;
    QStringList Params;
    double Left; // dB against the source; NAN: silent
    double Right;
  };
  const TCase Cases[] = {
      // The stereo balance control: trim in dB, then the balance pushed to the right.
      {"http://gareus.org/oss/lv2/balance", {"trim=-6"}, -6, -6},
      {"http://gareus.org/oss/lv2/balance", {"balance=1"}, NAN, 0},
      // The mono equalizer, one instance per channel: a 1 kHz band of +6 dB.
      {"http://gareus.org/oss/lv2/fil4#mono", {"sec1=1", "freq1=1000", "gain1=6"}, 6, 6},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Uri) + " " + C.Params.join(' ').toStdString());
    TPlayerIni Player;
    TDSPItemC* Stage = Player.MicDSPList().Add();
    Stage->SetT(dspPlugin);
    Stage->SetPluginType(ptLV2);
    Stage->SetPluginPath(QString::fromLatin1(C.Uri));
    Stage->SetParams(C.Params);
    Stage->SetState(psActive);
    TDSPManager Chain(QStringLiteral("Mic"));
    Chain.SetDSPList(&Player.MicDSPList());
    TTakeSink Sink;
    TLiveMicrophone Live;
    Live.SetConsumer(&TTakeSink::Proc, &Sink);
    QString Error;
    ASSERT_TRUE(Live.Open(ConfiguredMicrophone(&System), TLiveMicrophoneOptions(), &Chain, &Error))
        << Error.toStdString();
    EXPECT_TRUE(LV2StageRunning(*Stage)) << Boxes.Calls.value(0).Text.toStdString();
    // Filters and gain glides settle first.
    ASSERT_TRUE(WaitUntil([&] { return Sink.Frames > 24000; }));
    Sink.Reset();
    ASSERT_TRUE(WaitUntil([&] { return Sink.Frames > 48000; }));
    const double Sine = -9.03;
    if (std::isnan(C.Left))
      EXPECT_LT(Sink.Db(Sink.Left), -60);
    else
      EXPECT_NEAR(Sink.Db(Sink.Left), Sine + C.Left, 0.5);
    EXPECT_NEAR(Sink.Db(Sink.Right), Sine + C.Right, 0.5);
    Live.Close();
    EXPECT_FALSE(LV2StageRunning(*Stage));
  }
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

} // namespace
