// From the microphone to the station's playlist: the recorder's window records, trims and uses a
// take; the real main window, reached over the hand-over socket, gives it the slot of its selected
// entry, keeps the take in its outbox and uploads it to a local station right after that entry,
// whatever is selected by the time the take is used.
#include "recorder/recorder_frm.h"
#include "recorder/take_handover_client.h"
#include "support/app_fixture.h"
#include "support/sound_server.h"

#include <QLabel>
#include <QTest>

using namespace vexmo::test;

namespace {

class TEndToEnd : public TAppFixture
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
    TAppFixture::SetUp();
    if (!FServer->Running())
      GTEST_SKIP() << "No sound server: " << FServer->SkipReason();
    qputenv("PULSE_SERVER", FServer->Address());
    SystemIni->Inputs().Items(0)->SetMethod(DeviceMethodWasapi);
    SystemIni->Inputs().Items(0)->SetDeviceID(QStringLiteral("vmic"));
  }
  void TearDown() override
  {
    FServer->StopFeeding();
    qunsetenv("PULSE_SERVER");
    TAppFixture::TearDown();
  }
  static inline TPrivateSoundServer* FServer = nullptr;
};

} // namespace

TEST_F(TEndToEnd, RecordTrimUseTakeAndTheStationHasItAfterTheSelectedEntry)
{
  const std::vector<float> Words = Speech(QStringLiteral("Coming up next, the weather."), 1.0);
  if (Words.empty())
    GTEST_SKIP() << "espeak-ng or sox is missing";
  TStationServer& Station = StartStation(Entries(5));
  ConnectTo(Station);
  TMainFrm* Main = ShowMainWindow();
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 5; }));
  Main->lvPlaylist->SelectRow(1);

  TTakeHandoverClient Client;
  TRecorderFrm Recorder([&](const TTakeHandoverRequest& ARequest, TVexmoReplyFn ADone) {
    Client.Ask(ARequest, std::move(ADone));
  });
  Recorder.show();
  Recorder.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Recorder));
  Recorder.Start();
  ASSERT_EQ(Recorder.State(), TTakeState::Idle) << Str(Recorder.lbStatus->text());
  // Started without a slot, the recorder asks Vexmo for its selected entry's.
  ASSERT_TRUE(WaitUntil([&] { return Recorder.Slot().IsValid(); }, 10000));
  EXPECT_EQ(Recorder.Slot().After.Title, Cell(Main, 1, TPlaylistModel::colTitle));

  FServer->Feed(Words);
  QTest::keyClick(&Recorder, Qt::Key_Space);
  const int64_t Wanted = int64_t(Words.size()) + TPrivateSoundServer::FeedRate / 2;
  ASSERT_TRUE(
      WaitUntil([&] { return Recorder.Engine().Writer().FramesWritten() >= Wanted; }, 30000));
  QTest::keyClick(&Recorder, Qt::Key_Space);
  ASSERT_EQ(Recorder.State(), TTakeState::Review);
  QTest::keyClick(&Recorder, Qt::Key_T, Qt::ControlModifier);
  // Another entry selected meanwhile does not move the take.
  Main->lvPlaylist->SelectRow(3);
  QTest::keyClick(&Recorder, Qt::Key_Return, Qt::ControlModifier);

  ASSERT_TRUE(WaitUntil(
      [&] { return Recorder.lbStatus->text().contains(QStringLiteral("In Vexmo's outbox")); },
      20000))
      << Str(Recorder.lbStatus->text());
  ASSERT_TRUE(
      WaitUntil([&] { return !RequestsFor(Station, QStringLiteral("vexmo")).isEmpty(); }, 20000));
  const QList<TStationRequest> Uploads = RequestsFor(Station, QStringLiteral("vexmo"));
  ASSERT_EQ(Uploads.size(), 1);
  EXPECT_EQ(Str(Field(Uploads[0], QStringLiteral("pos"))), "3");
  EXPECT_EQ(Str(Field(Uploads[0], QStringLiteral("fn"))),
            Str(QFileInfo(Recorder.UsedFile()).fileName()));
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 6; }));
  EXPECT_EQ(Cell(Main, 2, TPlaylistModel::colTitle),
            QFileInfo(Recorder.UsedFile()).completeBaseName());
}
