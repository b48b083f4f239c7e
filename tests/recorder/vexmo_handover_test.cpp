// Vexmo's side of the take hand-over: the real main window against a local station. A take
// handed over goes into the outbox with the slot it was recorded for and lands after that
// entry exactly once, through outages, lost answers and restarts.
#include "api/outbox.h"
#include "api/take_slot.h"
#include "app/take_sender.h"
#include "program/take_handover_protocol.h"
#include "support/app_fixture.h"

#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <unistd.h>

namespace {

class TVexmoHandover : public TAppFixture
{
protected:
  // One request on Vexmo's socket, its answer (a failure with "no answer" on time-out).
  static TTakeHandoverAnswer Ask(const TTakeHandoverRequest& ARequest)
  {
    return AskLine(EncodeTakeHandoverRequest(ARequest));
  }

  // A request line as it is sent, with its line end.
  static TTakeHandoverAnswer AskLine(const QByteArray& ALine)
  {
    QLocalSocket Socket;
    Socket.connectToServer(TakeHandoverSocketPath(DataFolder()));
    if (!WaitUntil([&] { return Socket.state() == QLocalSocket::ConnectedState; }))
      return {false, QStringLiteral("no connection")};
    Socket.write(ALine);
    if (!WaitUntil([&] { return Socket.canReadLine(); }))
      return {false, QStringLiteral("no answer")};
    return ParseTakeHandoverAnswer(Socket.readLine().trimmed());
  }

  QString SlotAfter(TMainFrm* AMain, int ARow)
  {
    AMain->lvPlaylist->SelectRow(ARow);
    const TTakeHandoverAnswer Answer = Ask(SlotRequest(sqSelected));
    EXPECT_EQ(Answer.Kind, akSlot) << Str(Answer.Message);
    return Answer.Message;
  }

  QString MakeTake(const QString& AName)
  {
    const QString Path = Folder() + AName + QStringLiteral(".flac");
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(TinyFlac());
    return Path;
  }

  TMainFrm* StartVexmo(TStationServer& AStation, int ARows)
  {
    ConnectTo(AStation);
    TMainFrm* Main = ShowMainWindow();
    // The station's clock stands still; the "too late" check reads it.
    Main->Sender()->SetClock([&AStation] { return AStation.Now().time(); });
    // A restarted station listens on another port than the one settings.ini kept.
    ConnectTo(AStation);
    EXPECT_TRUE(WaitUntil([&] {
      if (!Main->UpdatingPlaylist())
        Main->RefreshPlaylist();
      return Main->Model()->rowCount() == ARows;
    }));
    return Main;
  }

  static bool AllSent(TMainFrm* AMain)
  {
    for (const TOutboxRecord& Record : AMain->Outbox()->Records())
      if (Record.State != osSent)
        return false;
    return true;
  }

  // The outbox's records in words, for a failure's message.
  static std::string OutboxText(TMainFrm* AMain)
  {
    std::string Text;
    for (const TOutboxRecord& Record : AMain->Outbox()->Records())
      Text += Str(OutboxStateName(Record.State)) + " after " + std::to_string(Record.Attempts) +
              (Record.BodySent ? " (body sent) " : " ") + Str(Record.Error) + "\n";
    return Text;
  }

  // The title right after the entry titled AAfter on the station.
  static QString FollowerOf(const TStationServer& AStation, const QString& AAfter)
  {
    const QList<TStationEntry> List = AStation.Playlist();
    for (qsizetype I = 0; I + 1 < List.size(); ++I)
      if (List[I].CastTitle() == AAfter)
        return List[I + 1].CastTitle();
    return {};
  }
};

} // namespace

TEST_F(TVexmoHandover, ATakeGoesAfterTheEntryItWasRecordedForNotTheSelectedOne)
{
  TStationServer& Station = StartStation(Entries(6));
  TMainFrm* Main = StartVexmo(Station, 6);
  Station.ClearRequests();

  const QString Slot = SlotAfter(Main, 1);
  Main->lvPlaylist->SelectRow(3);
  const QString Take = MakeTake(QStringLiteral("VoiceTrack 10.00.00"));
  const TTakeHandoverAnswer Answer = Ask(TakeRequest(Slot, Take));
  EXPECT_TRUE(Answer.Ok) << Str(Answer.Message);
  EXPECT_TRUE(Answer.Message.contains(QStringLiteral("Artist 2 - Song 2"))) << Str(Answer.Message);
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 20000, "the take sent"));
  const QList<TStationRequest> Uploads = RequestsFor(Station, QStringLiteral("vexmo"));
  ASSERT_EQ(Uploads.size(), 1);
  EXPECT_EQ(Str(Field(Uploads[0], QStringLiteral("pos"))), "3");
  EXPECT_TRUE(Main->StatusPanel->text().contains(QStringLiteral("inserted after 'Artist 2")))
      << Str(Main->StatusPanel->text());
  EXPECT_TRUE(Boxes.Calls.isEmpty());

  // The new entry is marked as a voice track; the old form and files that are no FLAC are
  // refused without reaching the outbox.
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 7; }));
  EXPECT_EQ(Cell(Main, 2, TPlaylistModel::colTitle), QStringLiteral("VoiceTrack 10.00.00"));
  EXPECT_TRUE(Main->Model()
                  ->index(2, TPlaylistModel::colTitle)
                  .data(Qt::AccessibleDescriptionRole)
                  .toString()
                  .contains(QStringLiteral("voice track")));
  TTakeHandoverRequest Old;
  Old.File = Take;
  EXPECT_TRUE(Ask(Old).Message.contains(QStringLiteral("older than Vexmo")));
  const QString Text = Folder() + QStringLiteral("notes.flac");
  {
    QFile F(Text);
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write("not a flac file, just words");
  }
  EXPECT_FALSE(Ask(TakeRequest(Slot, Text)).Ok);
  EXPECT_EQ(Main->Outbox()->Records().size(), 1);

  // Slot questions answered from the playlist now shown.
  TTakeSlot Next;
  QString Error;
  const TTakeHandoverAnswer NextAnswer = Ask(SlotRequest(sqNext, Slot));
  ASSERT_EQ(NextAnswer.Kind, akSlot) << Str(NextAnswer.Message);
  ASSERT_TRUE(TakeSlotFromText(NextAnswer.Message, Next, Error));
  EXPECT_EQ(Str(Next.After.Title), "Artist 3 - Song 3"); // past the take that stands between
  EXPECT_EQ(Ask(SlotRequest(sqPrev, SlotAfter(Main, 0))).Kind, akNone);
  Station.SetPlaylist(Entries(3, QStringLiteral("Other")));
  ASSERT_TRUE(Refresh(Main));
  EXPECT_EQ(Ask(SlotRequest(sqFresh, Slot)).Kind, akGone);
}

TEST_F(TVexmoHandover, ATakeWhoseFileNameIsNotUtf8LandsUnderItsLatin1NameAndTheFileIsKept)
{
  TStationServer& Station = StartStation(Entries(4));
  TMainFrm* Main = StartVexmo(Station, 4);
  const QString Slot = SlotAfter(Main, 1);
  Station.ClearRequests();
  // "Café" in Latin-1: a name that no QString carries.
  const QByteArray Take = QFile::encodeName(Folder()) + "Caf\xe9.flac";
  // QTemporaryDir cannot remove what Qt cannot name.
  const auto Remove = qScopeGuard([&] { ::unlink(Take.constData()); });
  FILE* File = std::fopen(Take.constData(), "wb");
  ASSERT_NE(File, nullptr);
  const QByteArray Flac = TinyFlac();
  std::fwrite(Flac.constData(), 1, size_t(Flac.size()), File);
  std::fclose(File);

  const TTakeHandoverAnswer Answer = AskLine("TAKE " + Slot.toUtf8() + ' ' + Take + '\n');
  EXPECT_TRUE(Answer.Ok) << Str(Answer.Message);
  EXPECT_TRUE(Answer.Message.contains(QStringLiteral("Artist 2 - Song 2"))) << Str(Answer.Message);
  EXPECT_TRUE(Answer.Message.contains(QStringLiteral("linked as Café.flac")))
      << Str(Answer.Message);
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 20000, "the take sent"));
  EXPECT_EQ(RequestsFor(Station, QStringLiteral("vexmo")).size(), 1);
  EXPECT_EQ(Str(FollowerOf(Station, QStringLiteral("Artist 2 - Song 2"))), "Café");
  EXPECT_TRUE(Boxes.Calls.isEmpty());

  // The file itself is there as it was.
  QByteArray Kept(Flac.size() + 1, '\0');
  File = std::fopen(Take.constData(), "rb");
  ASSERT_NE(File, nullptr);
  Kept.resize(qsizetype(std::fread(Kept.data(), 1, size_t(Kept.size()), File)));
  std::fclose(File);
  EXPECT_EQ(Kept, Flac);
}

TEST_F(TVexmoHandover, TakesWaitThroughAnOutageWithoutBoxesAndLandOnceEachAfterTheirEntry)
{
  TStationServer& Station = StartStation(Entries(6));
  TMainFrm* Main = StartVexmo(Station, 6);
  const int Rows[] = {1, 2, 4};
  QStringList Slots;
  for (int Row : Rows)
    Slots << SlotAfter(Main, Row);
  Station.Stop();
  for (int I = 0; I < 3; ++I)
    EXPECT_TRUE(Ask(TakeRequest(Slots[I], MakeTake(QStringLiteral("Take %1").arg(I + 1)))).Ok);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Main->StatusPanel->text().contains(
            QStringLiteral("Station not reachable: 3 voice tracks wait"));
      },
      10000, "the outage in the status bar"));
  for (const TOutboxRecord& Record : Main->Outbox()->Records())
    EXPECT_EQ(Record.State, osWaiting);
  EXPECT_TRUE(Boxes.Calls.isEmpty());
  EXPECT_TRUE(Main->dkOutbox->isVisible());
  EXPECT_EQ(Main->lvOutbox->count(), 3);
  EXPECT_TRUE(Main->Model()
                  ->index(2, TPlaylistModel::colTitle)
                  .data(Qt::AccessibleDescriptionRole)
                  .toString()
                  .contains(QStringLiteral("take waiting")));

  ASSERT_TRUE(Station.Start());
  ConnectTo(Station);
  Station.ClearRequests();
  ASSERT_TRUE(Refresh(Main));
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 30000, "every take sent"));
  EXPECT_EQ(RequestsFor(Station, QStringLiteral("vexmo")).size(), 3);
  for (int I = 0; I < 3; ++I)
    EXPECT_EQ(Str(FollowerOf(Station, QStringLiteral("Artist %1 - Song %1").arg(Rows[I] + 1))),
              Str(QStringLiteral("Take %1").arg(I + 1)));
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TVexmoHandover, AnUploadWhoseAnswerIsLostIsNotSentAgain)
{
  TStationServer& Station = StartStation(Entries(4));
  TMainFrm* Main = StartVexmo(Station, 4);
  const QString Slot = SlotAfter(Main, 1);
  Station.ClearRequests();
  // The station stores the take, then the answer is lost on the way (a gateway's 502).
  bool Stored = false;
  Station.SetRequestHook([&](const TStationRequest& ARequest) {
    if (Field(ARequest, QStringLiteral("action")) != QLatin1String("vexmo") || Stored)
      return;
    Stored = true;
    QList<TStationEntry> List = Station.Playlist();
    TStationEntry Take = Entry(QString(), QStringLiteral("Lost answer"), 1000);
    Take.VoiceTrack = true;
    List.insert(2, Take);
    Station.SetPlaylist(List);
    Station.SetFixedReplyFor(QStringLiteral("vexmo"), 502, "Bad gateway");
  });
  EXPECT_TRUE(Ask(TakeRequest(Slot, MakeTake(QStringLiteral("Lost answer")))).Ok);
  ASSERT_TRUE(WaitUntil(
      [&] {
        const QList<TOutboxRecord>& Records = Main->Outbox()->Records();
        return Records.size() == 1 && Records[0].State == osWaiting && Records[0].BodySent;
      },
      20000, "the failed attempt noted"))
      << OutboxText(Main);
  Station.ClearFixedReply();
  ASSERT_TRUE(Refresh(Main));
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 20000, "the take found on the station"));
  EXPECT_EQ(RequestsFor(Station, QStringLiteral("vexmo")).size(), 1);
  EXPECT_EQ(Station.Count(), 5);
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TVexmoHandover, ATakeWhoseSlotPlayedWaitsForANewPlaceAndGoesAfterTheSelectedEntry)
{
  TStationServer& Station = StartStation(Entries(6));
  TMainFrm* Main = StartVexmo(Station, 6);
  const QString Slot = SlotAfter(Main, 1);
  ASSERT_TRUE(Station.SetPlayingPosition(3));
  Station.ClearRequests();
  EXPECT_TRUE(Ask(TakeRequest(Slot, MakeTake(QStringLiteral("Late")))).Ok);
  ASSERT_TRUE(WaitUntil([&] { return Main->Outbox()->Records().value(0).State == osNeedsNewSlot; },
                        20000, "the take held"));
  EXPECT_TRUE(RequestsFor(Station, QStringLiteral("vexmo")).isEmpty());
  EXPECT_FALSE(Main->Outbox()->Records()[0].Error.isEmpty());

  ASSERT_TRUE(Refresh(Main));
  Main->lvPlaylist->SelectRow(4);
  Main->lvOutbox->setCurrentRow(0);
  Main->btOutboxSendAfter->click();
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 20000, "the take sent"));
  EXPECT_EQ(Str(FollowerOf(Station, QStringLiteral("Artist 5 - Song 5"))), "Late");
  EXPECT_EQ(RequestsFor(Station, QStringLiteral("vexmo")).size(), 1);
}

TEST_F(TVexmoHandover, TakesWaitingAtQuitAreAskedAboutAndSentByTheNextVexmo)
{
  TStationServer& Station = StartStation(Entries(6));
  TMainFrm* Main = StartVexmo(Station, 6);
  const QString First = SlotAfter(Main, 1);
  const QString Second = SlotAfter(Main, 3);
  Station.Stop();
  EXPECT_TRUE(Ask(TakeRequest(First, MakeTake(QStringLiteral("One")))).Ok);
  EXPECT_TRUE(Ask(TakeRequest(Second, MakeTake(QStringLiteral("Two")))).Ok);

  // "No" keeps the window; the default answer of the stand-in quits.
  Boxes.QueueAnswer(IDNO);
  EXPECT_FALSE(Main->close());
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_TRUE(Boxes.Calls[0].Text.startsWith(
      QStringLiteral("2 voice tracks have not reached the station yet.")))
      << Str(Boxes.Calls[0].Text);
  CloseAndDestroy(Main);

  // A Vexmo started while the station is still away has no playlist: a slot question waits for
  // the first one and is answered from it.
  Main = ShowMainWindow();
  ASSERT_TRUE(Station.Start());
  ConnectTo(Station);
  // The window's timer is the test's to drive: its next tick comes while the question waits.
  QTimer::singleShot(300, Main, [Main] { Main->tmrMainTimer(); });
  const TTakeHandoverAnswer Next = Ask(SlotRequest(sqNext, First));
  ASSERT_EQ(Next.Kind, akSlot) << Str(Next.Message);
  TTakeSlot NextSlot;
  QString Error;
  ASSERT_TRUE(TakeSlotFromText(Next.Message, NextSlot, Error)) << Str(Error);
  EXPECT_EQ(Str(NextSlot.After.Title), "Artist 3 - Song 3");
  EXPECT_EQ(Str(NextSlot.Before.Title), "Artist 4 - Song 4");
  CloseAndDestroy(Main);

  Main = StartVexmo(Station, 6);
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 30000, "both takes sent"));
  EXPECT_EQ(Str(FollowerOf(Station, QStringLiteral("Artist 2 - Song 2"))), "One");
  EXPECT_EQ(Str(FollowerOf(Station, QStringLiteral("Artist 4 - Song 4"))), "Two");
}

// Vexmo quits while an upload is under way: the request goes on and the station inserts the take
// after the window has gone. The next Vexmo finds it in the log instead of sending it again.
TEST_F(TVexmoHandover, ATakeWhoseUploadOutlivedTheWindowIsNotSentTwice)
{
  TStationServer& Station = StartStation(Entries(6));
  TMainFrm* Main = StartVexmo(Station, 6);
  const QString Slot = SlotAfter(Main, 1);
  Station.ClearRequests();
  Station.SetReplyDelay(1500);
  EXPECT_TRUE(Ask(TakeRequest(Slot, MakeTake(QStringLiteral("Once")))).Ok);
  ASSERT_TRUE(WaitUntil([&] { return !RequestsFor(Station, QStringLiteral("vexmo")).isEmpty(); },
                        20000, "the upload under way"));
  CloseAndDestroy(Main);
  ASSERT_TRUE(WaitUntil(
      [&] {
        return FollowerOf(Station, QStringLiteral("Artist 2 - Song 2")) == QStringLiteral("Once");
      },
      20000, "the take inserted after the window went"));
  Station.SetReplyDelay(0);

  Main = StartVexmo(Station, 7);
  ASSERT_TRUE(WaitUntil([&] { return AllSent(Main); }, 20000, "the take counted as sent"));
  EXPECT_EQ(RequestsFor(Station, QStringLiteral("vexmo")).size(), 1);
  int Copies = 0;
  for (const TStationEntry& Entry : Station.Playlist())
    Copies += Entry.CastTitle() == QLatin1String("Once") ? 1 : 0;
  EXPECT_EQ(Copies, 1);
}
