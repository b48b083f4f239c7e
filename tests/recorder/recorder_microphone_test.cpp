// quillon's window and its microphone under trouble: a take lasts from key press to key press on
// a busy machine, the server's default microphone goes away mid-take, a sound server starts after
// the window, a microphone goes and comes back, and the status line keeps its message meanwhile.
#include "recorder/recorder_frm.h"
#include "recorder/recorder_startup.h"
#include "settings/settings_file.h"
#include "settings/system_ini.h"
#include "support/message_box_recorder.h"
#include "support/sound_server.h"
#include "support/wait.h"
#include "ui_common/announcer.h"
#include "ui_common/level_meter_widget.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vexmo::test;

namespace {

std::string Str(const QString& AText)
{
  return AText.toStdString();
}

// The window on a server of the test's own, with the microphone system.ini names (empty: the
// server's default).
class TRecorderMicrophone : public ::testing::Test
{
protected:
  void TearDown() override
  {
    if (FServer)
      FServer->StopFeeding();
    delete FWindow;
    FWindow = nullptr;
    RecorderShutDown();
    FOverride.reset();
  }

  void StartUp(const QByteArray& AServer, const QString& ADevice)
  {
    FOverride = std::make_unique<TSoundServerOverride>(AServer);
    TSystemIni System;
    System.Inputs().Items(0)->SetMethod(DeviceMethodWasapi);
    System.Inputs().Items(0)->SetDeviceID(ADevice);
    SaveSettingsFile(System, FDir.filePath(QStringLiteral("system.ini")));
    RecorderStartUp(true, FDir.path());
  }

  TRecorderFrm* Show(TRecorderFrm::THandOver AHandOver = {})
  {
    FWindow = new TRecorderFrm(std::move(AHandOver));
    FWindow->show();
    FWindow->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FWindow));
    FWindow->Start();
    return FWindow;
  }

  // A recorded take, reviewed: its length in seconds.
  double TakeSeconds() const
  {
    return FWindow->Take().Rate > 0 ? double(FWindow->Take().Frames()) / FWindow->Take().Rate : 0;
  }

  std::unique_ptr<TPrivateSoundServer> FServer;
  std::unique_ptr<TSoundServerOverride> FOverride;
  QTemporaryDir FDir;
  TMessageBoxRecorder Boxes;
  TRecorderFrm* FWindow = nullptr;
};

// Threads that keep every core busy while they live.
class TBusyCores
{
public:
  TBusyCores()
  {
    const unsigned N = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned I = 0; I < N; ++I)
      FThreads.emplace_back([this] {
        volatile uint64_t X = 0;
        while (!FQuit.load(std::memory_order_relaxed))
          X = X + 1;
      });
  }
  ~TBusyCores()
  {
    FQuit = true;
    for (std::thread& T : FThreads)
      T.join();
  }

private:
  std::atomic<bool> FQuit{false};
  std::vector<std::thread> FThreads;
};

} // namespace

// Space, three seconds, Space: the take holds the three seconds heard in between, also while
// every core is busy, and when the server was held still just before the second key press (it
// delivers what it kept back once it runs again).
TEST_F(TRecorderMicrophone, ATakeHoldsWhatWasHeardFromKeyPressToKeyPress)
{
  FServer.reset(NewFedMicrophoneServer());
  if (!FServer->Running())
    GTEST_SKIP() << "No sound server: " << FServer->SkipReason();
  StartUp(FServer->Address(), QStringLiteral("vmic"));
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle) << Str(W->lbStatus->text());
  FServer->Feed(Sine(40, -20));
  ASSERT_TRUE(WaitUntil([&] { return W->Engine().Blocks() > 50; }));
  enum TLoad
  {
    Quiet,
    BusyCores,
    ServerHeldStill
  };
  for (const TLoad Load : {Quiet, BusyCores, ServerHeldStill}) {
    SCOPED_TRACE(Load);
    std::unique_ptr<TBusyCores> Busy;
    if (Load == BusyCores)
      Busy = std::make_unique<TBusyCores>();
    QElapsedTimer Clock;
    Clock.start();
    QTest::keyClick(W, Qt::Key_Space);
    ASSERT_EQ(W->State(), TTakeState::Recording) << Str(W->lbStatus->text());
    if (Load == ServerHeldStill) {
      WaitUntil([&] { return Clock.elapsed() >= 2000; }, 4000);
      FServer->Freeze(1300);
    }
    WaitUntil([&] { return Clock.elapsed() >= 3000; }, 5000);
    const qint64 Held = Clock.elapsed();
    QTest::keyClick(W, Qt::Key_Space);
    ASSERT_EQ(W->State(), TTakeState::Review) << Str(W->lbStatus->text());
    EXPECT_NEAR(TakeSeconds(), Held / 1000.0, 0.15);
    Boxes.QueueAnswer(IDYES);
    W->RedoClick();
  }
}

// The microphone setting on the server's default: the default source goes away mid-take while
// another one is there to become the default. The take stops with what was recorded, says why,
// and takes nothing from the other source.
TEST_F(TRecorderMicrophone, TheDefaultMicrophoneGoingAwayStopsTheTake)
{
  FServer = std::make_unique<TPrivateSoundServer>(
      QStringList{TPrivateSoundServer::NullSink(QStringLiteral("phones")),
                  TPrivateSoundServer::SineSource(QStringLiteral("othermic"), 1000, 48000)});
  if (!FServer->Start())
    GTEST_SKIP() << "No sound server: " << FServer->SkipReason();
  const int Default = FServer->LoadModule(QStringLiteral("module-sine-source"),
                                          {"source_name=defaultmic", "frequency=440"});
  ASSERT_GE(Default, 0);
  ASSERT_TRUE(FServer->Pactl({"set-default-source", "defaultmic"}));
  StartUp(FServer->Address(), QString());
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle) << Str(W->lbStatus->text());
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil([&] { return W->Engine().Writer().FramesWritten() >= 48000; }));
  const double AtUnload = double(W->Engine().Writer().FramesWritten()) / W->Engine().Rate();
  ASSERT_TRUE(FServer->UnloadModule(Default));
  ASSERT_TRUE(WaitUntil([&] { return W->State() == TTakeState::Review; }, 5000))
      << Str(W->lbTake->text());
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("went away")))
      << Str(W->lbStatus->text());
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("what was recorded is kept")))
      << Str(W->lbStatus->text());
  // What was recorded up to the unloading, nothing after it.
  EXPECT_GE(TakeSeconds(), AtUnload);
  // (What the writer has written lags what was heard by its backlog, more on a loaded machine;
  // sound from the next source would show in the crossings below.)
  EXPECT_LT(TakeSeconds(), AtUnload + 1.0);
  // Only the 440 Hz of the take's microphone: the 1 kHz of the new default would show as more
  // zero crossings.
  const TTakeAudio& Take = W->Take();
  int64_t Crossings = 0;
  const float* Samples = Take.Data();
  for (int64_t I = 1; I < Take.Frames() * Take.Chans; ++I)
    if ((Samples[I - 1] < 0) != (Samples[I] < 0))
      ++Crossings;
  EXPECT_NEAR(double(Crossings) / TakeSeconds(), 880.0 * Take.Chans, 60.0 * Take.Chans);
  // The window goes on with the server's new default.
  Boxes.QueueAnswer(IDYES);
  W->RedoClick();
  EXPECT_EQ(W->State(), TTakeState::Idle);
}

// A sound server that starts after the window, a microphone plugged in later, unplugged and
// plugged in again: the window finds each, its meter shows no stale level while there is no
// sound, the microphone's line says the trouble and clears, and the status line keeps the last
// outcome all along.
TEST_F(TRecorderMicrophone, TheWindowFollowsTheServerAndTheMicrophoneAndKeepsItsMessage)
{
  FServer = std::make_unique<TPrivateSoundServer>(
      QStringList{TPrivateSoundServer::NullSink(QStringLiteral("phones"))});
  if (!FServer->Start())
    GTEST_SKIP() << "No sound server: " << FServer->SkipReason();
  const QByteArray Address = FServer->Address();
  FServer->Stop();
  StartUp(Address, QStringLiteral("usbmic"));
  TRecorderFrm* W = Show([](const QString&, std::function<void(bool, const QString&)> ADone) {
    ADone(false, QStringLiteral("No entry is selected in the playlist."));
  });
  auto* MicState = W->findChild<QLabel*>(QStringLiteral("lbMicState"));
  ASSERT_NE(MicState, nullptr);
  EXPECT_EQ(W->State(), TTakeState::NoMicrophone);
  EXPECT_TRUE(MicState->isVisible());
  EXPECT_TRUE(MicState->text().contains(QStringLiteral("No sound server")))
      << Str(MicState->text());
  // Space says at once that nothing is recorded.
  QTest::keyClick(W, Qt::Key_Space);
  EXPECT_TRUE(W->lbStatus->text().startsWith(QStringLiteral("Not recording: ")))
      << Str(W->lbStatus->text());

  ASSERT_TRUE(FServer->Start()) << FServer->SkipReason();
  ASSERT_TRUE(WaitUntil([&] { return MicState->text().contains(QStringLiteral("usbmic")); }))
      << Str(MicState->text());
  const QStringList Mic = {"source_name=usbmic", "frequency=440"};
  int Module = FServer->LoadModule(QStringLiteral("module-sine-source"), Mic);
  ASSERT_GE(Module, 0);
  ASSERT_TRUE(WaitUntil([&] { return W->State() == TTakeState::Idle; })) << Str(MicState->text());
  EXPECT_FALSE(MicState->isVisible());
  EXPECT_EQ(LastAnnouncement(W), QStringLiteral("The microphone is back."));

  // An outcome in the status line: the hand-over's answer.
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil([&] { return W->Engine().Writer().FramesWritten() >= 24000; }));
  W->RecordOrStop();
  W->UseTakeClick();
  const QString Answer = W->lbStatus->text();
  ASSERT_TRUE(Answer.contains(QStringLiteral("did not insert it"))) << Str(Answer);
  ASSERT_TRUE(WaitUntil([&] { return W->Meter->LevelText().startsWith(QStringLiteral("Peak")); }));

  ASSERT_TRUE(FServer->UnloadModule(Module));
  // (On a loaded machine a dropped block may be said first.)
  ASSERT_TRUE(WaitUntil([&] {
    return MicState->isVisible() &&
           MicState->text().contains(QStringLiteral("waiting for it to return"));
  })) << Str(MicState->text());
  // The meter says why it is idle instead of holding the last level; the engine's state, set
  // again on every tick, leaves the status line alone.
  EXPECT_EQ(W->Meter->Meter(), nullptr);
  EXPECT_EQ(W->Meter->LevelText(), MicState->text());
  QTest::qWait(500);
  EXPECT_EQ(W->lbStatus->text(), Answer);

  Module = FServer->LoadModule(QStringLiteral("module-sine-source"), Mic);
  ASSERT_GE(Module, 0);
  ASSERT_TRUE(WaitUntil([&] { return !MicState->isVisible(); }, 8000)) << Str(MicState->text());
  EXPECT_NE(W->Meter->Meter(), nullptr);
  EXPECT_EQ(LastAnnouncement(W), QStringLiteral("The microphone is back."));
  EXPECT_EQ(W->lbStatus->text(), Answer);
}
