// The live microphone engine against a private sound server: sine sources stand in for the
// microphone, one of them is unplugged and plugged in again.
#include "base/data_folders.h"
#include "base/localisation.h"
#include "dsp/dsp_manager.h"
#include "dsp/live_microphone.h"
#include "dsp/plugins.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"
#include "support/message_box_recorder.h"
#include "support/sound_server.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using vexmo::test::TPrivateSoundServer;
using vexmo::test::WaitUntil;

namespace {

// What the consumer got on the audio thread: a fixed-size sum of squares, no allocation.
struct TBlockSink
{
  std::atomic<uint64_t> Blocks{0};
  std::atomic<uint64_t> Frames{0};
  std::atomic<double> SumSquares{0};
  int Chans = 2;

  static void Proc(const float* ASamples, DWORD AFrames, void* AUser)
  {
    auto* Self = static_cast<TBlockSink*>(AUser);
    double Sum = 0;
    for (DWORD I = 0; I < AFrames; ++I)
      Sum += double(ASamples[I * Self->Chans]) * ASamples[I * Self->Chans];
    Self->SumSquares.store(Self->SumSquares.load() + Sum);
    Self->Frames += AFrames;
    ++Self->Blocks;
  }
  void Reset()
  {
    SumSquares = 0;
    Frames = 0;
  }
  double RmsDb() const { return 10 * std::log10(SumSquares.load() / double(Frames.load())); }
};

class TLiveMicrophoneTest : public ::testing::Test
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
    // The settings come with their default inputs: the first is the microphone.
    Input = System.Inputs().Items(0);
    Input->SetDeviceID(QStringLiteral("vmic"));
    Input->SetStereo(true);
  }

  void TearDown() override
  {
    SetupPlugins(nullptr, QString(), QString(), 0, QString(), {}, {});
    SetLanguageDir(QStringLiteral("En"));
    InitProgramFolder(QStringLiteral(VEXMO_BIN_DIR));
    InitDataFolder();
  }

  static inline TPrivateSoundServer* FPulse = nullptr;
  TMessageBoxRecorder Boxes;
  TSystemIni System;
  TInputDevice* Input = nullptr;
  QTemporaryDir FFolder;
};

TEST_F(TLiveMicrophoneTest, ConsumerGetsTheSoundAfterTheChainAtTheMeasuredLevel)
{
  TPlayerIni Player;
  TDSPItemC* Gain = Player.MicDSPList().Add();
  Gain->SetT(dspIntegrated);
  Gain->SetIntDSPKind(dspGain);
  Gain->SetParams({QStringLiteral("6")});
  Gain->SetState(psActive);
  TDSPManager Chain(QStringLiteral("Mic"));
  Chain.SetDSPList(&Player.MicDSPList());

  const TMicrophone Mic = ConfiguredMicrophone(&System);
  EXPECT_EQ(Mic.SourceName, QStringLiteral("vmic"));
  EXPECT_EQ(Mic.Chans, 2);
  TBlockSink Sink;
  TLiveMicrophone Live;
  Live.SetConsumer(&TBlockSink::Proc, &Sink);
  TLiveMicrophoneOptions Options;
  Options.InMeter = true;
  QString Error;
  ASSERT_TRUE(Live.Open(Mic, Options, &Chain, &Error)) << Error.toStdString();
  EXPECT_EQ(Chain.WorkChannel(), Live.Channel());
  // Running; on a loaded machine the server may have dropped a block while the stream started,
  // which the state says for a second.
  EXPECT_TRUE(Live.State() == TLiveMicrophone::TState::Running ||
              Live.State() == TLiveMicrophone::TState::Overrun)
      << Live.StateText().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return Sink.Blocks > 20; }));
  Sink.Reset();
  Live.InMeter()->Read();
  Live.OutMeter()->Read();
  ASSERT_TRUE(WaitUntil([&] { return Sink.Frames > 48000; }));

  // The sine source peaks at 0.5 (RMS -9.03 dBFS); the consumer hears it after the gain stage,
  // as the output meter does, and the input meter before it.
  EXPECT_NEAR(Sink.RmsDb(), -9.03 + 6, 0.3);
  EXPECT_NEAR(Live.OutMeter()->Read().RmsDb[0], -9.03 + 6, 0.5);
  EXPECT_NEAR(Live.InMeter()->Read().RmsDb[0], -9.03, 0.5);
  // (A loaded machine may have dropped a block meanwhile, which the state text would then say.)
  EXPECT_FALSE(Live.Lost()) << Live.StateText().toStdString();

  // Closed: the chain has no channel any more, its switches are kept, and no block comes.
  Live.Close();
  EXPECT_EQ(Chain.WorkChannel(), 0u);
  EXPECT_EQ(Player.MicDSPList().Items(0)->State(), psActive);
  EXPECT_EQ(Live.State(), TLiveMicrophone::TState::Closed);
  const uint64_t Blocks = Sink.Blocks;
  QThread::msleep(100);
  EXPECT_EQ(Sink.Blocks, Blocks);
}

TEST_F(TLiveMicrophoneTest, UnpluggedMicrophoneIsReportedAndRecovers)
{
  const int Module = FPulse->LoadModule("module-sine-source",
                                        {"source_name=usbmic", "frequency=440", "rate=48000"});
  ASSERT_GE(Module, 0);
  Input->SetDeviceID(QStringLiteral("usbmic"));
  TBlockSink Sink;
  TLiveMicrophone Live;
  Live.SetConsumer(&TBlockSink::Proc, &Sink);
  ASSERT_TRUE(Live.Open(ConfiguredMicrophone(&System), {}, nullptr));
  ASSERT_TRUE(WaitUntil([&] { return Sink.Blocks > 5; }));

  ASSERT_TRUE(FPulse->Pactl({"unload-module", QString::number(Module)}));
  ASSERT_TRUE(WaitUntil([&] { return Live.State() == TLiveMicrophone::TState::MicrophoneLost; }));
  EXPECT_TRUE(Live.Lost());
  EXPECT_EQ(Live.StateText(),
            QStringLiteral("The microphone is gone (unplugged?); waiting for it to return."));

  ASSERT_GE(FPulse->LoadModule("module-sine-source",
                               {"source_name=usbmic", "frequency=440", "rate=48000"}),
            0);
  // (A reconnection may show a second of dropped blocks before it runs normally.)
  ASSERT_TRUE(WaitUntil([&] { return Live.State() == TLiveMicrophone::TState::Running; }, 8000));
  EXPECT_FALSE(Live.Lost());
  EXPECT_TRUE(Live.StateText().isEmpty());
  const uint64_t Blocks = Sink.Blocks;
  EXPECT_TRUE(WaitUntil([&] { return Sink.Blocks > Blocks + 5; }, 8000));
}

// The texts come from the language file, with the microphone's name put in after translating.
TEST_F(TLiveMicrophoneTest, MissingMicrophoneIsRefusedInTheChosenLanguage)
{
  Input->SetDeviceID(QStringLiteral("no-such-mic"));
  TLiveMicrophone Live;
  QString Error;
  EXPECT_FALSE(Live.Open(ConfiguredMicrophone(&System), {}, nullptr, &Error));
  EXPECT_FALSE(Live.IsOpen());
  EXPECT_EQ(Error, QStringLiteral(
                       "The microphone \"no-such-mic\" is not connected, so the meters are idle."));

  ASSERT_TRUE(QDir(FFolder.path()).mkpath(QStringLiteral("Lang/Xx")));
  QFile File(FFolder.filePath(QStringLiteral("Lang/Xx/lang.ini")));
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.write("[TranslationStrings]\n"
             "The microphone \"%1\" is not connected, so the meters are idle.=Kein \"%1\".\n");
  File.close();
  SetLanguageDir(QStringLiteral("Xx"));
  EXPECT_FALSE(Live.Open(ConfiguredMicrophone(&System), {}, nullptr, &Error));
  EXPECT_EQ(Error, QStringLiteral("Kein \"no-such-mic\"."));
}

} // namespace
