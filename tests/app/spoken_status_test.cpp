// What Vexmo says through the screen reader: status messages (a refresh failure once, not every
// five seconds), the entry on air changing while the presenter works in the list, F3's answer,
// and the time left of an entry worked out from its start time and duration.
#include "support/app_fixture.h"

#include "app/time_left.h"
#include "ui_common/announcer.h"

#include <QApplication>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

namespace {

class TSpokenStatus : public TAppFixture
{};

TEST_F(TSpokenStatus, ARefreshFailureIsSaidOnceAndTheRecoveryToo)
{
  TMainFrm* Main = ShowMainWindow();
  ASSERT_TRUE(WaitForRefresh(Main));
  EXPECT_EQ(Str(LastAnnouncement(Main)), "Connection not configured. Please open Settings.");
  // The same failure again is not said again; a different one is.
  Announce(Main, QStringLiteral("mark"));
  ASSERT_TRUE(Refresh(Main));
  EXPECT_EQ(Str(LastAnnouncement(Main)), "mark");

  TStationServer& Station = StartStation(Entries(4));
  ConnectTo(Station);
  ASSERT_TRUE(Refresh(Main));
  EXPECT_EQ(Str(LastAnnouncement(Main)), "The playlist is current again.");
  Station.SetFixedReply(502, "");
  ASSERT_TRUE(Refresh(Main));
  EXPECT_EQ(Str(LastAnnouncement(Main)), "HTTP 502 Bad Gateway");
}

TEST_F(TSpokenStatus, TheEntryOnAirIsSaidWhenItChangesAndOnF3)
{
  TStationServer& Station = StartStation(Entries(6));
  ConnectTo(Station);
  TMainFrm* Main = ShowMainWindow();
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 6; }));
  QApplication::setActiveWindow(Main);
  Main->lvPlaylist->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return Main->lvPlaylist->hasFocus(); }));
  const auto PlayAt = [&](int APosition) {
    ASSERT_TRUE(Station.SetPlayingPosition(APosition));
    Main->RefreshPlaybackInfo();
    ASSERT_TRUE(WaitUntil([&] { return !Main->UpdatingPlaybackInfo(); }));
  };

  // The first position known after start is no change.
  PlayAt(2);
  EXPECT_TRUE(LastAnnouncement(Main).isEmpty());
  PlayAt(3);
  EXPECT_EQ(Str(LastAnnouncement(Main)), "On air: 3. Artist 3 - Song 3.");
  // With the focus elsewhere the change is only seen.
  Main->btDelete->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return !Main->lvPlaylist->hasFocus(); }));
  PlayAt(4);
  EXPECT_EQ(Str(LastAnnouncement(Main)), "On air: 3. Artist 3 - Song 3.");

  // F3 says it on demand, with the time left of the current entry.
  Main->lvPlaylist->setFocus();
  Main->lvPlaylist->setCurrentIndex(Main->Model()->index(4, 0));
  QTest::keyClick(Main->lvPlaylist, Qt::Key_F3);
  EXPECT_TRUE(LastAnnouncement(Main).contains(
      QRegularExpression(QStringLiteral("^On air: 4\\. Artist 4 - Song 4\\. Entry 5 "
                                        "(ends in [0-9]+ [a-z]+( [0-9]+ [a-z]+)*|has ended)\\.$"))))
      << Str(LastAnnouncement(Main));
}

TEST(TTimeLeft, FromTheShownStartTimeAndDuration)
{
  const QTime Now(10, 0, 0);
  const struct
  {
    const char* Start;
    const char* Duration;
    int Left;
  } Cases[] = {
      {"09:58:00", "3:00", 60},           {"10:00:00", "1:00:00", 3600}, {"09:57:00", "3:00", 0},
      {"09:50:00", "3:00", CEntryEnded},  {"09:58:00", "2:30.4", 31},    {"", "3:00", CTimeUnknown},
      {"09:58:00", "soon", CTimeUnknown},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SecondsUntilEnd(Case.Start, Case.Duration, Now), Case.Left)
        << Case.Start << " " << Case.Duration;
  // Across midnight, both ways: the nearest end counts, never one a day away.
  EXPECT_EQ(SecondsUntilEnd("23:59:00", "3:00", QTime(0, 0, 30)), 90);
  EXPECT_EQ(SecondsUntilEnd("00:01:00", "1:00", QTime(23, 59, 0)), 180);
  EXPECT_EQ(SecondsUntilEnd("23:50:00", "3:00", QTime(0, 5, 0)), CEntryEnded);

  EXPECT_EQ(Str(SpokenSeconds(0)), "0 seconds");
  EXPECT_EQ(Str(SpokenSeconds(61)), "1 minute 1 second");
  EXPECT_EQ(Str(SpokenSeconds(3720)), "1 hour 2 minutes");
}

} // namespace
