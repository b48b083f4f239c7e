// The recorder's window on the offscreen platform, recording from the private
// server's microphone: record, stop, trim, normalise, redo, use take, and a
// take left by a crash.
#include "base/data_folders.h"
#include "base/localisation.h"
#include "recorder/flac_output.h"
#include "recorder/leftover_takes_dlg.h"
#include "recorder/recorder_frm.h"
#include "recorder/recorder_settings.h"
#include "recorder/recorder_startup.h"
#include "recorder/take_edit.h"
#include "recorder/take_file.h"
#include "recorder/take_writer.h"
#include "recorder_test_helpers.h"
#include "settings/player_ini.h"
#include "settings/settings_file.h"
#include "settings/system_ini.h"
#include "support/message_box_recorder.h"
#include "support/sound_server.h"
#include "support/tab_walk.h"
#include "support/wait.h"
#include "ui_common/announcer.h"
#include "ui_common/level_meter_widget.h"
#include "ui_common/message_box_ui.h"
#include "ui_common/signal_closer.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

using namespace vexmo::test;

namespace {

class TRecorderWindow : public ::testing::Test
{
protected:
  static void SetUpTestSuite() { FServer = NewFedMicrophoneServer(); }
  static void TearDownTestSuite()
  {
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override
  {
    if (!FServer->Running())
      GTEST_SKIP() << "No sound server: " << FServer->SkipReason();
    qputenv("PULSE_SERVER", FServer->Address());
    TSystemIni System;
    System.Inputs().Items(0)->SetMethod(DeviceMethodWasapi);
    System.Inputs().Items(0)->SetDeviceID(QStringLiteral("vmic"));
    SaveSettingsFile(System, FDir.filePath(QStringLiteral("system.ini")));
    RecorderStartUp(true, FDir.path());
  }
  void TearDown() override
  {
    FServer->StopFeeding();
    delete FWindow;
    FWindow = nullptr;
    RecorderShutDown();
    qunsetenv("PULSE_SERVER");
  }

  TRecorderFrm* Show(TRecorderFrm::THandOver AHandOver = {})
  {
    return Show(new TRecorderFrm(std::move(AHandOver)));
  }
  TRecorderFrm* Show(TRecorderFrm::TAskVexmo AAsk)
  {
    return Show(new TRecorderFrm(std::move(AAsk)));
  }
  TRecorderFrm* Show(TRecorderFrm* AWindow)
  {
    FWindow = AWindow;
    FWindow->show();
    // Keys reach the window's shortcuts only while it is the active window.
    FWindow->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(FWindow));
    FWindow->Start();
    return FWindow;
  }

  QString VoiceTracks() const
  {
    return FDir.filePath(QStringLiteral("VoiceTracks")) + QLatin1Char('/');
  }

  static inline TPrivateSoundServer* FServer = nullptr;
  QTemporaryDir FDir;
  TMessageBoxRecorder Boxes;
  TRecorderFrm* FWindow = nullptr;
};

using vexmo::test::WaitUntil;

TTakeSlot SlotAfter(const QString& AAfter, const QString& ABefore, const QString& AStart, int ARow)
{
  TTakeSlot S;
  S.After = {AAfter, QStringLiteral("3:30"), QStringLiteral("15:30:00")};
  S.HasBefore = true;
  S.Before = {ABefore, QStringLiteral("4:00"), AStart};
  S.Row = ARow;
  return S;
}

// Vexmo as the window sees it: every request is noted and answered at once by AAnswer.
struct TScriptedVexmo
{
  QList<TTakeHandoverRequest> Requests;
  std::function<TVexmoReply(const TTakeHandoverRequest&)> Answer;

  TRecorderFrm::TAskVexmo Ask()
  {
    return [this](const TTakeHandoverRequest& ARequest, TVexmoReplyFn ADone) {
      Requests << ARequest;
      ADone(Answer(ARequest));
    };
  }
  static TVexmoReply Slot(const TTakeSlot& ASlot)
  {
    return {true, SlotAnswer(TakeSlotToText(ASlot))};
  }
};

} // namespace

TEST_F(TRecorderWindow, RecordStopTrimNormaliseAndUseTake)
{
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle) << W->lbStatus->text().toStdString();
  EXPECT_TRUE(W->lbMicrophone->text().contains(QStringLiteral("VMic")))
      << W->lbMicrophone->text().toStdString();
  EXPECT_FALSE(W->btUse->isEnabled());

  // One second of silence, a second of tone, silence.
  std::vector<float> Input(size_t(TPrivateSoundServer::FeedRate), 0.0f);
  const std::vector<float> Tone = Sine(1.0, -20);
  Input.insert(Input.end(), Tone.begin(), Tone.end());
  FServer->Feed(Input);
  QTest::keyClick(W, Qt::Key_Space);
  ASSERT_EQ(W->State(), TTakeState::Recording);
  EXPECT_EQ(W->btRecord->text(), QStringLiteral("Stop"));
  // The waveform and the meters follow while recording.
  ASSERT_TRUE(WaitUntil([&] {
    return W->Engine().Writer().FramesWritten() >= int64_t(3.2 * TPrivateSoundServer::FeedRate);
  }));
  EXPECT_TRUE(W->lbTake->text().startsWith(QStringLiteral("Recording")));
  // The meter reads the engine's own meter; the tone is still in the short-term window.
  ASSERT_EQ(W->Meter->Meter(), &W->Engine().Meter());
  W->Meter->Poll();
  EXPECT_FALSE(W->Meter->ValueText().contains(QStringLiteral("S -inf")))
      << W->Meter->ValueText().toStdString();
  QTest::keyClick(W, Qt::Key_Space);
  ASSERT_EQ(W->State(), TTakeState::Review);
  const int64_t Frames = W->Take().Frames();
  EXPECT_GE(Frames, int64_t(3.2 * TPrivateSoundServer::FeedRate));
  EXPECT_TRUE(W->lbTake->text().contains(QStringLiteral("LUFS")))
      << W->lbTake->text().toStdString();
  const QString TakeFile = W->TakeFile();
  EXPECT_TRUE(QFileInfo::exists(TakeFile));

  // Trim silence: the tone with the padding either side.
  QTest::keyClick(W, Qt::Key_T, Qt::ControlModifier);
  const double Kept = double(W->Edit().End - W->Edit().Start) / TPrivateSoundServer::FeedRate;
  EXPECT_NEAR(Kept, 1.0 + 0.3, 0.05);
  // Normalise: -20 dBFS sine is about -20 LUFS, so +4 dB.
  QTest::keyClick(W, Qt::Key_N, Qt::ControlModifier);
  EXPECT_NEAR(W->Edit().GainDb, 4.0, 0.5);
  // Neither touched the take file.
  TTakeAudio OnDisk;
  ASSERT_TRUE(ReadTakeFile(TakeFile, OnDisk));
  EXPECT_EQ(OnDisk.Frames(), Frames);
  // What the edited take encodes to when rendered whole in memory; Use take, which streams it
  // block by block from the mapped file, must give the same bytes.
  const TTakeEdit Edit = W->Edit();
  const std::vector<float> Whole = RenderTake(OnDisk, Edit);
  QTemporaryDir Scratch;
  const QString Expected = Scratch.filePath(QStringLiteral("whole.flac"));
  ASSERT_TRUE(WriteFlacFile(Expected, Whole.data(), int64_t(Whole.size()) / OnDisk.Chans,
                            {OnDisk.Rate, OnDisk.Chans, RecorderSettings().BitsPerSample, 5}));

  // Use take: a FLAC in the voice-track folder, the work file gone.
  QTest::keyClick(W, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(W->State(), TTakeState::Idle) << W->lbStatus->text().toStdString();
  const QString Used = W->UsedFile();
  EXPECT_TRUE(Used.startsWith(VoiceTracks()));
  EXPECT_TRUE(Used.endsWith(QStringLiteral(".flac")));
  EXPECT_FALSE(QFileInfo::exists(TakeFile));
  int Exit = 0;
  RunTool(QStringLiteral("flac"), {"-t", "-s", Used}, &Exit);
  EXPECT_EQ(Exit, 0);
  EXPECT_NEAR(RunTool(QStringLiteral("sox"), {"--i", "-D", Used}).toDouble(), Kept, 0.01);
  EXPECT_EQ(RunTool(QStringLiteral("sox"), {"--i", "-c", Used}).toInt(), 1);
  QFile UsedFile(Used), ExpectedFile(Expected);
  ASSERT_TRUE(UsedFile.open(QIODevice::ReadOnly) && ExpectedFile.open(QIODevice::ReadOnly));
  EXPECT_TRUE(UsedFile.readAll() == ExpectedFile.readAll());
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TRecorderWindow, WhatItSaysThroughTheScreenReader)
{
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle) << W->lbStatus->text().toStdString();
  std::vector<float> Input(size_t(TPrivateSoundServer::FeedRate), 0.0f);
  const std::vector<float> Tone = Sine(1.0, -20);
  Input.insert(Input.end(), Tone.begin(), Tone.end());
  FServer->Feed(Input);
  QTest::keyClick(W, Qt::Key_Space);
  EXPECT_EQ(LastAnnouncement(W), QStringLiteral("Recording."));
  ASSERT_TRUE(WaitUntil([&] {
    return W->Engine().Writer().FramesWritten() >= int64_t(2.6 * TPrivateSoundServer::FeedRate);
  }));
  // F4: the level, as the meter shows it; the tone is still in the short-term window.
  W->Meter->Poll();
  QTest::keyClick(W, Qt::Key_F4);
  EXPECT_TRUE(LastAnnouncement(W).contains(QRegularExpression(
      QStringLiteral("^Peak -[0-9]+\\.[0-9] dBFS, short-term -[0-9]+\\.[0-9] LUFS$"))))
      << LastAnnouncement(W).toStdString();
  QTest::keyClick(W, Qt::Key_Space);
  ASSERT_EQ(W->State(), TTakeState::Review);
  // The take's summary: its length in seconds, the -20 dBFS tone's peak, its loudness.
  EXPECT_TRUE(LastAnnouncement(W).contains(QRegularExpression(
      QStringLiteral("^Take 0:0[23], peak -20\\.[0-9] dBFS, -[0-9]+\\.[0-9] LUFS$"))))
      << LastAnnouncement(W).toStdString();
  // An edit's outcome is said each time, even in the same words.
  QTest::keyClick(W, Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(LastAnnouncement(W).startsWith(QStringLiteral("Trimmed ")));
  QTest::keyClick(W, Qt::Key_N, Qt::ControlModifier);
  const QString Normalised = LastAnnouncement(W);
  EXPECT_TRUE(Normalised.startsWith(QStringLiteral("Gain "))) << Normalised.toStdString();
  Announce(W, QStringLiteral("mark"));
  QTest::keyClick(W, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(LastAnnouncement(W), Normalised);
  // Without Vexmo there is no slot line to repeat.
  QTest::keyClick(W, Qt::Key_F3);
  EXPECT_EQ(LastAnnouncement(W), QStringLiteral("No slot."));
}

TEST_F(TRecorderWindow, RedoAndClosingAskFirst)
{
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle);
  FServer->Feed(Sine(5, -20));
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate / 2; }));
  W->RecordOrStop();
  ASSERT_EQ(W->State(), TTakeState::Review);
  const QString Take = W->TakeFile();

  Boxes.QueueAnswer(IDNO);
  W->RedoClick();
  EXPECT_EQ(W->State(), TTakeState::Review);
  EXPECT_TRUE(QFileInfo::exists(Take));
  Boxes.QueueAnswer(IDNO);
  EXPECT_FALSE(W->close());
  EXPECT_EQ(Boxes.Calls.size(), 2);

  // Ctrl+Backspace is Redo (Ctrl+R is Vexmo's Record).
  Boxes.QueueAnswer(IDYES);
  QTest::keyClick(W, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(W->State(), TTakeState::Idle);
  EXPECT_FALSE(QFileInfo::exists(Take));
}

// A logout while a question is open: SIGTERM closes the box unanswered and the window after it,
// and the take stays for the next start, whichever question was open.
TEST_F(TRecorderWindow, ASignalWhileAQuestionIsOpenEndsAndKeepsTheTake)
{
  const std::vector<std::pair<const char*, std::function<void(TRecorderFrm*)>>> Questions = {
      {"Redo", [](TRecorderFrm* AW) { AW->RedoClick(); }},
      {"Close", [](TRecorderFrm* AW) { AW->close(); }},
  };
  for (const auto& [Name, Ask] : Questions) {
    SCOPED_TRACE(Name);
    TRecorderFrm* W = Show();
    FServer->Feed(Sine(5, -20));
    W->RecordOrStop();
    ASSERT_TRUE(WaitUntil(
        [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate / 2; }));
    W->RecordOrStop();
    ASSERT_EQ(W->State(), TTakeState::Review);
    const QString Take = W->TakeFile();

    bool BoxShown = false, BoxStuck = false;
    {
      // Real boxes with their own event loops, as the program shows them.
      const TMessageBoxHandler Recorder = SetMessageBoxHandler(ShowQtMessageBox);
      TSignalCloser Closer(W);
      QTimer::singleShot(300, [&] {
        BoxShown = QApplication::activeModalWidget() != nullptr;
        ::raise(SIGTERM);
      });
      // Should the signal not get through, the test fails instead of hanging on the boxes.
      QTimer Rescue;
      QObject::connect(&Rescue, &QTimer::timeout, [&] {
        if (QWidget* Box = QApplication::activeModalWidget()) {
          BoxStuck = true;
          Box->close();
          qobject_cast<QDialog*>(Box)->reject();
        }
      });
      Rescue.start(5000);
      Ask(W);
      EXPECT_TRUE(WaitUntil([&] { return !W->isVisible(); }, 5000));
      SetMessageBoxHandler(Recorder);
    }
    EXPECT_TRUE(BoxShown);
    EXPECT_FALSE(BoxStuck);
    EXPECT_TRUE(QFileInfo::exists(Take));
    delete FWindow;
    FWindow = nullptr;

    // Offered at the next start; taking it up here leaves the take in hand for the next case.
    Boxes.Calls.clear();
    Boxes.QueueAnswer(IDYES);
    W = Show();
    ASSERT_EQ(Boxes.Calls.size(), 1);
    EXPECT_TRUE(Boxes.Calls[0].Text.contains(QStringLiteral("was not used yet")));
    EXPECT_EQ(W->State(), TTakeState::Review);
    Boxes.QueueAnswer(IDYES);
    W->RedoClick();
    delete FWindow;
    FWindow = nullptr;
  }
}

TEST_F(TRecorderWindow, ATakeLeftByACrashIsOfferedBack)
{
  // A take file as a killed recorder leaves it: flushed once, the header not
  // updated since.
  QDir().mkpath(VoiceTracks());
  const QString Path =
      VoiceTracks() + QStringLiteral("VoiceTrack 2026-01-01 10-00-00") + TakeFileSuffix();
  {
    TTakeFile File;
    ASSERT_TRUE(File.Create(Path, 44100, 1));
    const std::vector<float> S = Sine(1.0, -12);
    ASSERT_TRUE(File.Write(S.data(), int64_t(S.size())));
    ASSERT_TRUE(File.Flush());
    ASSERT_TRUE(File.Write(S.data(), int64_t(S.size()))); // never reached the header
  }
  Boxes.QueueAnswer(IDYES);
  TRecorderFrm* W = Show();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_TRUE(Boxes.Calls[0].Text.contains(QStringLiteral("was not used yet")));
  ASSERT_EQ(W->State(), TTakeState::Review);
  EXPECT_EQ(W->Take().Frames(),
            2 * 44100); // all of it, not only what the header said

  // Declined and then not deleted: it stays for the next start.
  delete FWindow;
  FWindow = nullptr;
  Boxes.Calls.clear();
  Boxes.QueueAnswer(IDNO);
  Boxes.QueueAnswer(IDNO);
  W = Show();
  EXPECT_EQ(Boxes.Calls.size(), 2);
  EXPECT_EQ(W->State(), TTakeState::Idle);
  EXPECT_TRUE(QFileInfo::exists(Path));
}

TEST_F(TRecorderWindow, UseTakeHandsTheFileOverAndShowsTheAnswer)
{
  QString Received;
  TRecorderFrm* W =
      Show([&](const QString& AFile, std::function<void(bool, const QString&)> ADone) {
        Received = AFile;
        ADone(false, QStringLiteral("No entry is selected in the playlist."));
      });
  FServer->Feed(Sine(5, -20));
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate / 2; }));
  W->RecordOrStop();
  W->UseTakeClick();
  EXPECT_EQ(Received, W->UsedFile());
  EXPECT_TRUE(
      W->lbStatus->text().contains(QStringLiteral("did not insert it: No entry is selected")))
      << W->lbStatus->text().toStdString();
  // The take is saved all the same.
  EXPECT_TRUE(QFileInfo::exists(W->UsedFile()));
}

TEST_F(TRecorderWindow, AChainSavedByAnotherProgramIsReloadedWhileTheDSPWindowIsClosed)
{
  TRecorderFrm* W = Show();
  EXPECT_EQ(W->lbChain->text(), QStringLiteral("Chain: empty"));
  // Vexmo saves its chain: a gain stage, switched on.
  TPlayerIni Other;
  TDSPItemC* Gain = Other.MicDSPList().Add();
  Gain->SetT(dspIntegrated);
  Gain->SetIntDSPKind(dspGain);
  Gain->SetParams({QStringLiteral("6")});
  Gain->SetState(psActive);
  ASSERT_FALSE(SaveSettingsFile(Other, TPlayerIni::FileName()).Failed());
  ASSERT_TRUE(
      WaitUntil([&] { return W->lbChain->text() == QStringLiteral("Chain: 1 of 1 stages on"); }));
  EXPECT_EQ(PlayerIni->MicDSPList().Count(), 1);
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("reloaded")));

  // The reloaded stage runs on the microphone: a -20 dBFS tone records at about -14 dBFS.
  FServer->Feed(Sine(5, -20));
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > 2 * TPrivateSoundServer::FeedRate; }));
  W->RecordOrStop();
  const TTakeLevels L =
      MeasureTake(W->Take(), TPrivateSoundServer::FeedRate, TPrivateSoundServer::FeedRate);
  EXPECT_NEAR(L.SamplePeakDb, -14.0, 0.5);
}

// Vexmo's Settings save another microphone while the window is open: the window switches to it,
// after the take being recorded, and back to the server's default when that is chosen.
TEST_F(TRecorderWindow, AMicrophoneChosenInVexmoSettingsIsFollowed)
{
  const int Tone =
      FServer->LoadModule(QStringLiteral("module-sine-source"),
                          {QStringLiteral("source_name=tone"),
                           QStringLiteral("source_properties=device.description=Tone"),
                           QStringLiteral("frequency=440"), QStringLiteral("rate=48000")});
  ASSERT_GE(Tone, 0);
  const auto ChooseInSettings = [&](const QString& ADevice) {
    TSystemIni Other;
    Other.Read();
    Other.Inputs().Items(0)->SetDeviceID(ADevice);
    ASSERT_FALSE(SaveSettingsFile(Other, TSystemIni::FileName()).Failed());
  };
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->lbMicrophone->text(), QStringLiteral("Microphone: VMic"));

  // Chosen while a take is recorded: the take ends on the microphone it began with.
  FServer->Feed(Sine(10, -20));
  W->RecordOrStop();
  ASSERT_EQ(W->State(), TTakeState::Recording);
  ChooseInSettings(QStringLiteral("tone"));
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate; }));
  EXPECT_EQ(W->State(), TTakeState::Recording);
  EXPECT_EQ(W->lbMicrophone->text(), QStringLiteral("Microphone: VMic"));
  W->RecordOrStop();
  EXPECT_NEAR(MeasureTake(W->Take(), 0, W->Take().Frames()).SamplePeakDb, -20.0, 0.5);
  ASSERT_TRUE(
      WaitUntil([&] { return W->lbMicrophone->text() == QStringLiteral("Microphone: Tone"); }, 5000,
                "the switch to the tone"));
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("changed in the settings")))
      << W->lbStatus->text().toStdString();

  // The next take comes from the new microphone: the tone, where the fed one is silent.
  Boxes.QueueAnswer(IDYES);
  W->RedoClick();
  FServer->StopFeeding();
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate; }));
  W->RecordOrStop();
  EXPECT_GT(MeasureTake(W->Take(), 0, W->Take().Frames()).SamplePeakDb, -30.0);

  // Back to the server's default: undone without a restart.
  ChooseInSettings(DefaultDeviceId);
  EXPECT_TRUE(WaitUntil(
      [&] { return W->lbMicrophone->text() == QStringLiteral("Microphone: Default microphone"); },
      5000, "the switch to the default"));
  FServer->UnloadModule(Tone);
}

TEST_F(TRecorderWindow, TheTakeGoesWithItsSlotAndTheSlotMovesToTheNextGap)
{
  const TTakeSlot First = SlotAfter(QStringLiteral("Grace Holloway - Letters I Never Sent"),
                                    QStringLiteral("Rosa Delgado - Dance Until Sunrise"),
                                    QStringLiteral("15:41:43"), 3);
  TTakeSlot Moved = First;
  Moved.Before.StartTime = QStringLiteral("15:42:10");
  const TTakeSlot Next = SlotAfter(QStringLiteral("Rosa Delgado - Dance Until Sunrise"),
                                   QStringLiteral("Ada - Rain"), QStringLiteral("15:46:12"), 4);
  TScriptedVexmo Vexmo;
  Vexmo.Answer = [&](const TTakeHandoverRequest& R) -> TVexmoReply {
    if (R.Verb == hvTake)
      return {true, {true, QStringLiteral("In Vexmo's outbox: it goes after 'Grace'.")}};
    switch (R.Query) {
    case sqSelected:
      return TScriptedVexmo::Slot(First);
    case sqFresh:
      return TScriptedVexmo::Slot(Moved);
    case sqNext:
      return TScriptedVexmo::Slot(Next);
    case sqPrev:
      break;
    }
    return {true, NoSlotAnswer(akNone, QStringLiteral("That is the start of the log."))};
  };
  TRecorderFrm* W = Show(Vexmo.Ask());
  // Started without a slot: the one after Vexmo's selected entry.
  ASSERT_EQ(Vexmo.Requests.size(), 1);
  EXPECT_EQ(Vexmo.Requests[0].Verb, hvSlot);
  EXPECT_EQ(Vexmo.Requests[0].Query, sqSelected);
  EXPECT_EQ(W->lbSlot->text(), DescribeTakeSlot(First));
  EXPECT_EQ(LastAnnouncement(W), DescribeTakeSlot(First));
  // Kept fresh: the start time moved with the log. The same slot is not said again.
  W->RefreshSlot();
  EXPECT_EQ(Vexmo.Requests.last().Slot, TakeSlotToText(First));
  EXPECT_EQ(W->lbSlot->text(), DescribeTakeSlot(Moved));
  EXPECT_EQ(LastAnnouncement(W), DescribeTakeSlot(First));

  FServer->Feed(Sine(5, -20));
  QTest::keyClick(W, Qt::Key_Space);
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate / 2; }));
  // No gap change while a take is recorded or in hand.
  const qsizetype Asked = Vexmo.Requests.size();
  QTest::keyClick(W, Qt::Key_PageDown);
  EXPECT_EQ(W->lbStatus->text(), QStringLiteral("Use or redo this take first."));
  QTest::keyClick(W, Qt::Key_Space);
  ASSERT_EQ(W->State(), TTakeState::Review);
  QTest::keyClick(W, Qt::Key_PageUp);
  EXPECT_EQ(Vexmo.Requests.size(), Asked);

  QTest::keyClick(W, Qt::Key_Return, Qt::ControlModifier);
  ASSERT_EQ(W->State(), TTakeState::Idle);
  ASSERT_EQ(Vexmo.Requests.size(), Asked + 2);
  const TTakeHandoverRequest& Take = Vexmo.Requests[Asked];
  EXPECT_EQ(Take.Verb, hvTake);
  EXPECT_EQ(Take.Slot, TakeSlotToText(Moved));
  EXPECT_EQ(Take.File, W->UsedFile());
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("In Vexmo's outbox")))
      << W->lbStatus->text().toStdString();
  EXPECT_EQ(Vexmo.Requests[Asked + 1].Query, sqNext);
  EXPECT_EQ(W->Slot(), Next);
  EXPECT_EQ(LastAnnouncement(W), DescribeTakeSlot(Next));

  // No gap before: said, and the slot stays.
  QTest::keyClick(W, Qt::Key_PageUp);
  EXPECT_EQ(Vexmo.Requests.last().Query, sqPrev);
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("start of the log")));
  EXPECT_EQ(W->Slot(), Next);
}

TEST_F(TRecorderWindow, AGoneSlotRefusesUseTakeAndWithoutVexmoTheTakeIsSavedNotSent)
{
  const TTakeSlot Slot = SlotAfter(QStringLiteral("A - One"), QStringLiteral("B - Two"),
                                   QStringLiteral("15:00:00"), 0);
  TScriptedVexmo Vexmo;
  bool Running = true;
  Vexmo.Answer = [&](const TTakeHandoverRequest&) -> TVexmoReply {
    if (!Running)
      return {false, {false, QStringLiteral("Vexmo is not running.")}};
    return {true, NoSlotAnswer(akGone, QStringLiteral("'A - One' left the log."))};
  };
  TRecorderFrm* W = new TRecorderFrm(Vexmo.Ask());
  FWindow = W;
  W->SetSlot(Slot);
  W->show();
  W->Start();
  EXPECT_TRUE(W->lbSlot->text().contains(QStringLiteral("left the log")))
      << W->lbSlot->text().toStdString();
  FServer->Feed(Sine(5, -20));
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate / 2; }));
  W->RecordOrStop();
  const QString Take = W->TakeFile();
  W->UseTakeClick();
  EXPECT_EQ(W->State(), TTakeState::Review);
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("choose another slot")));
  EXPECT_TRUE(QFileInfo::exists(Take));
  EXPECT_TRUE(W->UsedFile().isEmpty());

  Running = false;
  W->RefreshSlot();
  EXPECT_EQ(W->lbSlot->text(),
            QStringLiteral("Vexmo is not running: the take will be saved, not sent"));
  W->UseTakeClick();
  EXPECT_EQ(W->State(), TTakeState::Idle);
  EXPECT_TRUE(QFileInfo::exists(W->UsedFile()));
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("not sent")))
      << W->lbStatus->text().toStdString();
}

TEST_F(TRecorderWindow, ASlotShownWhileATakeIsInHandWaitsUntilTheTakeIsUsed)
{
  const TTakeSlot First = SlotAfter(QStringLiteral("A - One"), QStringLiteral("B - Two"),
                                    QStringLiteral("15:00:00"), 0);
  const TTakeSlot Later = SlotAfter(QStringLiteral("C - Three"), QStringLiteral("D - Four"),
                                    QStringLiteral("15:20:00"), 2);
  TScriptedVexmo Vexmo;
  Vexmo.Answer = [&](const TTakeHandoverRequest& R) -> TVexmoReply {
    if (R.Verb == hvTake)
      return {true, {true, QStringLiteral("In the outbox.")}};
    TTakeSlot Same;
    QString Error;
    TakeSlotFromText(R.Slot, Same, Error);
    return TScriptedVexmo::Slot(Same);
  };
  TRecorderFrm* W = Show(Vexmo.Ask());
  EXPECT_TRUE(W->ShowAsked(TakeSlotToText(First)).Ok);
  EXPECT_EQ(W->Slot(), First); // idle: taken at once
  EXPECT_FALSE(W->ShowAsked(QStringLiteral("nonsense|")).Ok);

  FServer->Feed(Sine(5, -20));
  W->RecordOrStop();
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate / 2; }));
  const TTakeHandoverAnswer Answer = W->ShowAsked(TakeSlotToText(Later));
  EXPECT_TRUE(Answer.Ok);
  EXPECT_TRUE(Answer.Message.contains(QStringLiteral("once")));
  EXPECT_EQ(W->Slot(), First);
  EXPECT_TRUE(W->lbSlot->text().contains(QStringLiteral("Next: after 'C - Three'")))
      << W->lbSlot->text().toStdString();
  W->RecordOrStop();
  W->UseTakeClick();
  const qsizetype Take = Vexmo.Requests.size() - 2; // the TAKE, then the queued slot's refresh
  ASSERT_GE(Take, 0);
  EXPECT_EQ(Vexmo.Requests[Take].Verb, hvTake);
  EXPECT_EQ(Vexmo.Requests[Take].Slot, TakeSlotToText(First));
  EXPECT_EQ(Vexmo.Requests.last().Query, sqFresh);
  EXPECT_EQ(W->Slot(), Later);
  EXPECT_FALSE(W->NextSlot().IsValid());
}

// A take file of ASeconds of tone as a killed recorder leaves it, named for its start time.
QString LeftTake(const QString& AFolder, const QString& AStamp, double ASeconds)
{
  const QString Path = AFolder + QStringLiteral("VoiceTrack ") + AStamp + TakeFileSuffix();
  TTakeFile File;
  EXPECT_TRUE(File.Create(Path, 44100, 1));
  const std::vector<float> S = Sine(ASeconds, -12);
  EXPECT_TRUE(File.Write(S.data(), int64_t(S.size())));
  return Path;
}

// Acts on the list of takes once it is open (it runs modal inside Start).
void WhenTakeListOpens(std::function<void(TLeftoverTakesDlg*)> AAct)
{
  auto* Timer = new QTimer;
  Timer->setInterval(10);
  QObject::connect(Timer, &QTimer::timeout, [Timer, AAct] {
    if (auto* D = qobject_cast<TLeftoverTakesDlg*>(QApplication::activeModalWidget())) {
      Timer->stop();
      Timer->deleteLater();
      AAct(D);
      // A list the keys did not close would hold the test for good.
      if (D->isVisible()) {
        ADD_FAILURE() << "the list of takes stayed open";
        D->reject();
      }
    }
  });
  Timer->start();
}

// Files named like takes that are none (empty, noise, 16-bit) are newer than the one good take:
// the good one is still offered, with the time it was recorded, and loads; the others stay as
// they are, each named with the reason.
TEST_F(TRecorderWindow, BadLeftoverTakesAreExplainedAndTheGoodOneIsStillOffered)
{
  QDir().mkpath(VoiceTracks());
  const QString Good = LeftTake(VoiceTracks(), QStringLiteral("2026-01-01 10-00-00"), 1.5);
  QMap<QString, QByteArray> Bad;
  const auto Stamp = [&](int AHour) {
    return VoiceTracks() + QStringLiteral("VoiceTrack 2026-01-02 %1-00-00").arg(AHour) +
           TakeFileSuffix();
  };
  Bad[Stamp(10)] = QByteArray();
  QByteArray Noise(4096, 0);
  for (char& C : Noise)
    C = char(QRandomGenerator::global()->bounded(256));
  Bad[Stamp(11)] = Noise;
  for (auto It = Bad.begin(); It != Bad.end(); ++It) {
    QFile F(It.key());
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(It.value());
  }
  int Exit = 0;
  RunTool(QStringLiteral("sox"),
          {"-n", "-r", "44100", "-c", "1", "-b", "16", "-t", "wav", Stamp(12), "synth", "1", "sine",
           "440"},
          &Exit);
  ASSERT_EQ(Exit, 0);
  QFile Pcm(Stamp(12));
  ASSERT_TRUE(Pcm.open(QIODevice::ReadOnly));
  Bad[Stamp(12)] = Pcm.readAll();
  Pcm.close();
  // A take file of 4 GiB that is nearly all holes: refused from its sizes, never read.
  const QString Holes = Stamp(13);
  {
    TTakeFile File;
    ASSERT_TRUE(File.Create(Holes, 48000, 2));
    const std::vector<float> Second(48000 * 2, 0.25f);
    ASSERT_TRUE(File.Write(Second.data(), 48000));
  }
  ASSERT_TRUE(QFile::resize(Holes, int64_t(4) << 30));

  Boxes.QueueAnswer(IDYES);
  TRecorderFrm* W = Show();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  const QString Offer = Boxes.Calls[0].Text;
  EXPECT_TRUE(Offer.contains(QFileInfo(Good).fileName())) << Offer.toStdString();
  EXPECT_TRUE(Offer.contains(FormatDateTime(QDateTime(QDate(2026, 1, 1), QTime(10, 0)))))
      << Offer.toStdString();
  EXPECT_TRUE(Offer.contains(QStringLiteral("0:01.5"))) << Offer.toStdString();
  ASSERT_EQ(W->State(), TTakeState::Review);
  EXPECT_EQ(W->Take().Frames(), 44100 * 3 / 2);

  const QString Status = W->lbStatus->text();
  for (auto It = Bad.begin(); It != Bad.end(); ++It) {
    QFile F(It.key());
    ASSERT_TRUE(F.open(QIODevice::ReadOnly)) << It.key().toStdString();
    EXPECT_EQ(F.readAll(), It.value()) << It.key().toStdString();
    EXPECT_TRUE(Status.contains(QFileInfo(It.key()).fileName())) << Status.toStdString();
  }
  EXPECT_TRUE(Status.contains(QFileInfo(Holes).fileName())) << Status.toStdString();
  EXPECT_EQ(QFileInfo(Holes).size(), int64_t(4) << 30);
  for (const char* Why : {"empty", "not a WAV file", "16-bit", "holes"})
    EXPECT_TRUE(Status.contains(QLatin1String(Why))) << Why << ": " << Status.toStdString();
}

// Several takes left: a list, newest first, worked by keyboard; a delete is asked first, and the
// one chosen loads while the others stay for the next start.
TEST_F(TRecorderWindow, SeveralLeftoverTakesAreListedAndOneIsChosenByKeyboard)
{
  QDir().mkpath(VoiceTracks());
  const QString Older = LeftTake(VoiceTracks(), QStringLiteral("2026-01-01 10-00-00"), 1.0);
  const QString Newer = LeftTake(VoiceTracks(), QStringLiteral("2026-01-02 09-00-00"), 2.0);
  QStringList Listed;
  WhenTakeListOpens([&](TLeftoverTakesDlg* D) {
    for (int I = 0; I < D->lvTakes->count(); ++I)
      Listed << D->lvTakes->item(I)->text();
    for (QWidget* Part : {static_cast<QWidget*>(D->lvTakes), static_cast<QWidget*>(D->btReview),
                          static_cast<QWidget*>(D->btDelete), static_cast<QWidget*>(D->btLater)})
      EXPECT_FALSE(Part->accessibleName().isEmpty()) << Part->objectName().toStdString();
    EXPECT_TRUE(QTest::qWaitForWindowActive(D));
    EXPECT_TRUE(D->lvTakes->hasFocus());
    QTest::keyClick(D->lvTakes, Qt::Key_Down);
    Boxes.QueueAnswer(IDNO);
    QTest::keyClick(D->lvTakes, Qt::Key_Delete); // asked, declined
    EXPECT_EQ(D->lvTakes->count(), 2);
    QTest::keyClick(D->lvTakes, Qt::Key_Return);
  });
  TRecorderFrm* W = Show();
  ASSERT_EQ(Listed.size(), 2);
  EXPECT_TRUE(Listed[0].contains(QFileInfo(Newer).fileName()) && Listed[0].contains("0:02.0"))
      << Listed[0].toStdString();
  EXPECT_TRUE(Listed[1].contains(QFileInfo(Older).fileName()) && Listed[1].contains("0:01.0"))
      << Listed[1].toStdString();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_TRUE(Boxes.Calls[0].Text.contains(QFileInfo(Older).fileName()));
  ASSERT_EQ(W->State(), TTakeState::Review);
  EXPECT_EQ(W->TakeFile(), Older);
  EXPECT_EQ(W->Take().Frames(), 44100);
  EXPECT_TRUE(QFileInfo::exists(Older));
  EXPECT_TRUE(QFileInfo::exists(Newer));
}

// A long leftover take is shown at once and read in the background: its levels and the whole
// waveform come when the pass is through, and are said then.
TEST_F(TRecorderWindow, ALongLeftoverTakeIsReadWhileTheWindowAnswers)
{
  QDir().mkpath(VoiceTracks());
  LeftTake(VoiceTracks(), QStringLiteral("2026-01-01 10-00-00"), 40.0);
  Boxes.QueueAnswer(IDYES);
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Review);
  ASSERT_EQ(W->Take().Frames(), 40 * 44100);
  EXPECT_TRUE(W->Take().Samples.empty()); // mapped, not loaded
  ASSERT_TRUE(WaitUntil([&] { return W->lbTake->text().contains(QStringLiteral("LUFS")); }))
      << W->lbTake->text().toStdString();
  EXPECT_TRUE(LastAnnouncement(W).startsWith(QStringLiteral("Take 0:40")))
      << LastAnnouncement(W).toStdString();
  // The waveform reaches the end of the take.
  std::vector<TMinMax> Columns;
  W->Overview().Columns(0, 44100.0, 40, Columns);
  EXPECT_GT(Columns.back().Max, 0.1f);
}

TEST_F(TRecorderWindow, ATakeBeingRecordedIsNeverOfferedAndLocksOfDeadRecordersGo)
{
  QDir().mkpath(VoiceTracks());
  // A take left by a recorder that died: its lock names a process that is gone.
  const QString Old =
      VoiceTracks() + QStringLiteral("VoiceTrack 2026-01-01 10-00-00") + TakeFileSuffix();
  {
    TTakeFile File;
    ASSERT_TRUE(File.Create(Old, 44100, 1));
    const std::vector<float> S = Sine(1.0, -12);
    ASSERT_TRUE(File.Write(S.data(), int64_t(S.size())));
  }
  int Exit = 0;
  const QString DeadPid = RunTool(QStringLiteral("sh"), {"-c", "echo $$"}, &Exit);
  ASSERT_FALSE(DeadPid.isEmpty());
  const auto DeadLock = [&](const QString& APath) {
    {
      QLockFile Mine(APath);
      ASSERT_TRUE(Mine.tryLock(0));
      Mine.unlock();
    }
    QLockFile Mine(APath);
    ASSERT_TRUE(Mine.tryLock(0));
    QFile F(APath);
    ASSERT_TRUE(F.open(QIODevice::ReadOnly));
    QList<QByteArray> Lines = F.readAll().split('\n');
    F.close();
    Lines[0] = DeadPid.toUtf8();
    // Left behind as a killed process leaves it.
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Lines.join('\n'));
    F.close();
    QFile::copy(APath, APath + QStringLiteral(".keep"));
    Mine.unlock();
    QFile::rename(APath + QStringLiteral(".keep"), APath);
  };
  DeadLock(Old + QStringLiteral(".lock"));
  const QString Orphan =
      VoiceTracks() + QStringLiteral("Gone") + TakeFileSuffix() + QStringLiteral(".lock");
  DeadLock(Orphan);
  ASSERT_TRUE(QFileInfo::exists(Orphan));

  // The first window records (its take is locked) and was offered the dead one's take.
  Boxes.QueueAnswer(IDNO);
  Boxes.QueueAnswer(IDNO);
  TRecorderFrm* A = Show();
  ASSERT_EQ(Boxes.Calls.size(), 2);
  EXPECT_FALSE(QFileInfo::exists(Orphan));
  FServer->Feed(Sine(5, -20));
  A->RecordOrStop();
  ASSERT_EQ(A->State(), TTakeState::Recording);
  const QString Recording = A->TakeFile();
  EXPECT_TRUE(QFileInfo::exists(Recording + QStringLiteral(".lock")));

  // A second window on the same folder offers the old take, never the one being recorded.
  Boxes.Calls.clear();
  Boxes.QueueAnswer(IDNO);
  Boxes.QueueAnswer(IDYES); // delete the offered one
  TRecorderFrm B;
  B.show();
  B.Start();
  ASSERT_EQ(Boxes.Calls.size(), 2);
  EXPECT_TRUE(Boxes.Calls[0].Text.contains(QFileInfo(Old).fileName()));
  EXPECT_FALSE(QFileInfo::exists(Old));
  EXPECT_TRUE(QFileInfo::exists(Recording));
  // Nothing else to offer while A holds its take.
  Boxes.Calls.clear();
  TRecorderFrm C;
  C.show();
  C.Start();
  EXPECT_TRUE(Boxes.Calls.isEmpty());
  EXPECT_TRUE(QFileInfo::exists(Recording));

  A->RecordOrStop();
  ASSERT_EQ(A->State(), TTakeState::Review);
  Boxes.QueueAnswer(IDYES);
  A->RedoClick();
  EXPECT_FALSE(QFileInfo::exists(Recording + QStringLiteral(".lock")));
}

// Every line of the window is named and reached with Tab in screen order; the meter has a line in
// words; the title tells the state and always starts with the program's name.
TEST_F(TRecorderWindow, LinesAreReadableByTabAndTheTitleTellsTheState)
{
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle) << W->lbStatus->text().toStdString();
  EXPECT_EQ(W->windowTitle(), QStringLiteral("quillon"));
  // Each line is told with its name and what it says now, whole: a label's own face in the
  // toolkit has no text interface, so a name alone would hide the text.
  W->lbStatus->setText(QStringLiteral("Take saved."));
  const auto Told = [](QWidget* AWidget) {
    QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(AWidget);
    return Iface ? Iface->text(QAccessible::Name) : QStringLiteral("<none>");
  };
  EXPECT_TRUE(Told(W->lbMicrophone).startsWith(QStringLiteral("Microphone: VMic")))
      << Told(W->lbMicrophone).toStdString();
  EXPECT_EQ(Told(W->lbChain), QStringLiteral("Chain: empty"));
  EXPECT_EQ(Told(W->lbTake), QStringLiteral("Take: No take."));
  EXPECT_EQ(Told(W->lbStatus), QStringLiteral("Status: Take saved."));
  EXPECT_TRUE(Told(W->lbSlot).startsWith(QStringLiteral("Slot"))) << Told(W->lbSlot).toStdString();
  ASSERT_TRUE(WaitUntil([&] { return !W->lbMeter->text().isEmpty(); }));
  EXPECT_TRUE(Told(W->lbMeter).startsWith(QStringLiteral("Level: Peak ")))
      << Told(W->lbMeter).toStdString();
  // Tab in screen order (the slot line shows only with a slot, the take's buttons only with a
  // take).
  EXPECT_EQ(TabWalk(W->lbMicrophone, 9),
            (QStringList{"lbMicrophone", "lbChain", "btDSP", "chListen", "lbMeter", "btRecord",
                         "Wave", "lbTake", "lbStatus", "lbMicrophone"}));

  std::vector<float> Input(size_t(2 * TPrivateSoundServer::FeedRate), 0.0f);
  const std::vector<float> Tone = Sine(1.0, -20);
  Input.insert(Input.end(), Tone.begin(), Tone.end());
  FServer->Feed(Input);
  // Space still records while a line has the focus.
  W->lbStatus->setFocus();
  QTest::keyClick(W->lbStatus, Qt::Key_Space);
  ASSERT_EQ(W->State(), TTakeState::Recording);
  ASSERT_TRUE(WaitUntil([&] {
    return W->windowTitle() == QStringLiteral("quillon - recording 0:02");
  })) << W->windowTitle().toStdString();
  ASSERT_TRUE(WaitUntil([&] {
    return W->lbMeter->text().contains(QStringLiteral("short-term")) &&
           !W->lbMeter->text().contains(QStringLiteral("-inf LUFS"));
  })) << W->lbMeter->text().toStdString();
  EXPECT_TRUE(W->lbMeter->text().startsWith(QStringLiteral("Peak -")))
      << W->lbMeter->text().toStdString();
  // The meter line may show the tone as soon as it begins: the take holds all of it first.
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > int64_t(3.3 * W->Engine().Rate()); }));
  QTest::keyClick(W, Qt::Key_Space);
  ASSERT_EQ(W->State(), TTakeState::Review);
  const int64_t Seconds = W->Take().Frames() / W->Take().Rate;
  EXPECT_EQ(W->windowTitle(),
            QStringLiteral("quillon - take 0:%1").arg(Seconds, 2, 10, QLatin1Char('0')));
  QTest::keyClick(W, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(W->windowTitle(), QStringLiteral("quillon - take 0:01"));
}

// recorder.ini with one broken line among good ones: the good settings hold through a start and a
// close, the window names the broken line, and the file keeps what the user wrote.
TEST_F(TRecorderWindow, ABrokenLineInRecorderIniKeepsTheOtherSettings)
{
  const QString Ini = FDir.filePath(QStringLiteral("recorder.ini"));
  TRecorderSettings Good;
  Good.SampleRate = 48000;
  Good.BitsPerSample = 24;
  Good.TrimPaddingMs = 300;
  Good.TargetLufs = -20;
  ASSERT_FALSE(SaveSettingsFile(Good, Ini).Failed());
  QFile File(Ini);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  QList<QByteArray> Lines = File.readAll().split('\n');
  File.close();
  int Broken = 0;
  for (int I = 0; I < Lines.size(); ++I)
    if (Lines[I].contains("TargetLoudness"))
      Broken = I;
  ASSERT_GT(Broken, 0);
  Lines[Broken] = "  TargetLoudness -20 dB\r";
  const QByteArray Damaged = Lines.join('\n');
  ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
  File.write(Damaged);
  File.close();

  const auto Restart = [&] {
    RecorderShutDown();
    RecorderStartUp(true, FDir.path());
  };
  const auto ExpectGood = [&] {
    const TRecorderSettings& S = RecorderSettings();
    EXPECT_EQ(S.SampleRate, 48000);
    EXPECT_EQ(S.BitsPerSample, 24);
    EXPECT_EQ(S.TrimPaddingMs, 300);
  };
  Restart();
  ExpectGood();
  TRecorderFrm* W = Show();
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("line %1").arg(Broken + 1)))
      << W->lbStatus->text().toStdString();
  EXPECT_TRUE(W->close());
  File.open(QIODevice::ReadOnly);
  EXPECT_EQ(File.readAll(), Damaged);
  File.close();

  Restart();
  ExpectGood();

  // Once mended, saving keeps a backup, which stands in for a file that comes back empty.
  ASSERT_FALSE(SaveSettingsFile(Good, Ini).Failed());
  Restart();
  EXPECT_TRUE(RecorderSettings().ReadProblem().isEmpty());
  ASSERT_TRUE(RecorderSettings().Save());
  ASSERT_TRUE(QFile::resize(Ini, 0));
  Restart();
  ExpectGood();
}

// The voice-track folder removed ("rm -rf") in the middle of a take: the take is saved again
// from its open file, reaches review whole, and the window says where it is.
TEST_F(TRecorderWindow, RemovingTheVoiceTrackFolderMidTakeKeepsTheWholeTake)
{
  TRecorderFrm* W = Show();
  ASSERT_EQ(W->State(), TTakeState::Idle);
  FServer->Feed(Sine(6, -20));
  W->RecordOrStop();
  ASSERT_EQ(W->State(), TTakeState::Recording);
  ASSERT_TRUE(WaitUntil(
      [&] { return W->Engine().Writer().FramesWritten() > TPrivateSoundServer::FeedRate; }));
  int Exit = 0;
  RunTool(QStringLiteral("rm"), {"-rf", VoiceTracks()}, &Exit);
  ASSERT_EQ(Exit, 0);
  const int64_t Before = W->Engine().Writer().FramesWritten();
  ASSERT_TRUE(WaitUntil([&] {
    return W->Engine().Writer().FramesWritten() > Before + TPrivateSoundServer::FeedRate * 3 / 2;
  }));
  W->RecordOrStop();

  ASSERT_EQ(W->State(), TTakeState::Review) << W->lbStatus->text().toStdString();
  EXPECT_EQ(W->Take().Frames(), W->Engine().Writer().FramesWritten());
  EXPECT_TRUE(QFileInfo::exists(W->TakeFile()));
  EXPECT_TRUE(W->lbStatus->text().contains(QStringLiteral("saved again as")))
      << W->lbStatus->text().toStdString();
  EXPECT_TRUE(W->lbStatus->text().contains(W->TakeFile())) << W->lbStatus->text().toStdString();
  // Used like any take.
  W->UseTakeClick();
  EXPECT_EQ(W->State(), TTakeState::Idle);
  EXPECT_TRUE(QFileInfo::exists(W->UsedFile()));
}
