// The decisions on a take's way: after a failure, before a new attempt and before any attempt.
#include "api/start_time.h"
#include "api/take_decisions.h"
#include "station_playlist.h"

#include <gtest/gtest.h>

// Connection failures, time-outs, a transfer cut mid-way or after the body, and HTTP 500, 502 and
// 429 are retried. Other 4xx statuses, a reply that is not OK, an unreadable file, a certificate
// problem and the not-configured case wait for the presenter instead. Words hold the user-facing
// explanation, and Technical keeps the worker's own text.
TEST(TakeDecisions, FailuresRetryOrWaitForThePresenter)
{
  const struct
  {
    const char* Name;
    TAttemptFailure Failure;
    bool Retry;
    const char* WordsContain;
  } Cases[] = {
      {"refused", {0, nfRefused, false, "Couldn't connect", false}, true, "cannot be reached"},
      {"no such host", {0, nfHostNotFound, false, "resolve", false}, true, "address"},
      {"time-out", {0, nfTimeout, false, "timed out", false}, true, "in time"},
      {"cut mid-transfer", {0, nfOther, false, "Send failure", false}, true, "failed"},
      {"cut after the body", {0, nfRefused, false, "reset", true}, true, "whole take"},
      {"server error", {500, nfNone, false, "Cannot store", false}, true, "HTTP 500"},
      {"bad gateway", {502, nfNone, false, "Bad Gateway", false}, true, "HTTP 502"},
      {"too many requests", {429, nfNone, false, "slow down", false}, true, "HTTP 429"},
      {"bad request",
       {400, nfNone, false, "x.flac: not a FLAC file", false},
       false,
       "x.flac: not a FLAC file"},
      {"forbidden", {403, nfNone, false, "Wrong password", false}, false, "Wrong password"},
      {"not found", {404, nfNone, false, "Not Found", false}, false, "refused"},
      {"reply not OK", {0, nfNone, false, "Invalid position", false}, false, "Invalid position"},
      {"file unreadable", {0, nfNone, false, "Cannot read x.flac", false}, false, "x.flac"},
      {"certificate", {0, nfTls, false, "SSL certificate problem", false}, false, "trusted"},
      {"not configured", {0, nfNone, true, "Connection not configured", false}, false, "Settings"},
  };
  for (const auto& Case : Cases) {
    const TFailureVerdict Verdict = ClassifyFailure(Case.Failure);
    EXPECT_EQ(Verdict.Retry, Case.Retry) << Case.Name;
    EXPECT_TRUE(Verdict.Words.contains(QLatin1String(Case.WordsContain)))
        << Case.Name << ": " << qPrintable(Verdict.Words);
    // The technical text keeps what the worker said.
    EXPECT_TRUE(Verdict.Technical.contains(Case.Failure.Error)) << Case.Name;
  }

  // The delay is 5 s for zero or one attempt, then doubles per attempt: 2 gives 10 s and 5 gives
  // 80 s. From 6 on it is capped at 120 s, and INT_MAX shows huge counts still land on the cap.
  const struct
  {
    int Attempts;
    qint64 Ms;
  } Delays[] = {{0, 5000},  {1, 5000},   {2, 10000},  {3, 20000},     {4, 40000},
                {5, 80000}, {6, 120000}, {7, 120000}, {1000, 120000}, {INT_MAX, 120000}};
  for (const auto& Case : Delays)
    EXPECT_EQ(RetryDelayMs(Case.Attempts), Case.Ms) << Case.Attempts;
}

TEST(TakeDecisions, AlreadyThereWhenANewEntryOfTheTakesLengthFollows)
{
  const TPlaylist Before = {{"A", "3:00", ""}, {"B", "4:02", ""}};
  // The slot is made at index 0, so the take is expected between A and B.
  TTakeSlot Slot = MakeTakeSlot(Before, 0, QLocale::c());
  auto With = [](const QString& ADuration) {
    return TPlaylist{{"A", "3:00", ""}, {"take", ADuration, ""}, {"B", "4:02", ""}};
  };
  const qint64 Take = 31480; // the station shows 0:31
  // The take counts as there only when a new entry follows the slot entry with a duration matching
  // the take. This holds for the station's rounded "0:31" and for "0:31.48", but not for "0:33".
  // The unchanged list fails even with 242000 ms, B's 4:02, because B was next before. A last slot
  // entry, an index outside the list or an unreadable duration also give false.
  const struct
  {
    const char* Name;
    TPlaylist List;
    int Index;
    qint64 TakeMs;
    bool There;
  } Cases[] = {
      {"station's rounding", With(FormatStationDuration(Take)), 0, Take, true},
      {"hundredths", With("0:31.48"), 0, Take, true},
      {"a second off", With("0:33"), 0, Take, false},
      {"not there yet", Before, 0, Take, false},
      // The entry that was next anyway is no take, however long.
      {"old next entry of the same length", Before, 0, 242000, false},
      {"slot entry is last", {{"A", "3:00", ""}}, 0, Take, false},
      {"index outside", With("0:31"), 5, Take, false},
      {"unreadable duration", With("?"), 0, Take, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(TakeAlreadyThere(Case.List, Case.Index, Slot, Case.TakeMs), Case.There) << Case.Name;

  // Every length the station can show matches the take it came from.
  for (qint64 Ms : {0LL, 499LL, 500LL, 59999LL, 3599600LL, 3600000LL, 4000499LL})
    EXPECT_TRUE(TakeAlreadyThere(With(FormatStationDuration(Ms)), 0, Slot, Ms)) << Ms;
  // At the end of the log any new entry may be it.
  const TTakeSlot End = MakeTakeSlot({{"A", "3:00", ""}}, 0, QLocale::c());
  // When the slot was the end of the log, the entry after A is accepted as the take.
  EXPECT_TRUE(TakeAlreadyThere({{"A", "3:00", ""}, {"take", "0:31", ""}}, 0, End, Take));
}

TEST(TakeDecisions, TooLateWhenPlayedOrTheLinkComesTooSoon)
{
  // The C locale reads the plain "hh:mm:ss" start times below.
  const QLocale C = QLocale::c();
  // Slot entry 1 ("B") starts 15:38:34; the link (C's start) is 15:41:43.
  const TPlaylist List = {{"A", "3:40", "15:35:00"},
                          {"B", "3:09", "15:38:34"},
                          {"C", "4:02", "15:41:43"},
                          {"D", "1:00", "odd"}};
  const TPlaylist Midnight = {
      {"Z", "3:00", "23:55:00"}, {"A", "3:00", "23:58:00"}, {"B", "3:00", "00:01:00"}};
  // Builds a playback info with only the on-air position set.
  auto On = [](int APos) {
    TPlaybackInfo Info;
    Info.PlaylistPos = APos;
    return Info;
  };
  // The link is the start of the entry after the slot. Tracing "plenty of time": 15:36:00 to
  // 15:41:43 leaves 343 s. On air 2 or 3 means the slot entry at index 1 is playing or past,
  // giving lnPlayed, while 0 means nothing is on air. At 15:41:20, 23 s are left: 20 s or 14 s of
  // upload plus the 10 s margin exceeds that, but 13 s plus 10 s just fits. A passed link gives 0.
  // An unreadable next start gives -1 and refuses nothing.
  const struct
  {
    const char* Name;
    TPlaylist List;
    int Index;
    int OnAir;
    QTime Now;
    qint64 UploadMs;
    TLateness Expected;
    int SecondsLeft;
  } Cases[] = {
      {"plenty of time", List, 1, 1, QTime(15, 36, 0), 20000, lnInTime, 343},
      {"slot entry on air", List, 1, 2, QTime(15, 39, 0), 1000, lnPlayed, -1},
      {"slot entry played", List, 1, 3, QTime(15, 42, 0), 1000, lnPlayed, -1},
      {"nothing on air", List, 1, 0, QTime(15, 36, 0), 1000, lnInTime, 343},
      {"too soon for the upload", List, 1, 1, QTime(15, 41, 20), 20000, lnTooSoon, 23},
      {"within the margin", List, 1, 1, QTime(15, 41, 20), 14000, lnTooSoon, 23},
      {"just enough", List, 1, 1, QTime(15, 41, 20), 13000, lnInTime, 23},
      {"link passed", List, 1, 1, QTime(15, 42, 0), 1000, lnTooSoon, 0},
      {"end of the log, start unreadable", List, 3, 1, QTime(15, 36, 0), 1000, lnInTime, -1},
      {"next start unreadable refuses nothing", List, 2, 1, QTime(15, 45, 0), 1000, lnInTime, -1},
      {"across midnight", Midnight, 1, 1, QTime(23, 59, 0), 20000, lnInTime, 120},
      {"across midnight, too soon", Midnight, 1, 1, QTime(0, 0, 50), 20000, lnTooSoon, 10},
      {"index outside", List, 9, 1, QTime(15, 36, 0), 1000, lnPlayed, -1},
  };
  for (const auto& Case : Cases) {
    // The margin is 10000 ms, added to the upload time before comparing with the seconds left.
    const TLateVerdict Verdict =
        CheckTooLate(Case.List, Case.Index, On(Case.OnAir), Case.Now, Case.UploadMs, 10000, C);
    EXPECT_EQ(Verdict.Lateness, Case.Expected) << Case.Name;
    // Words are non-empty exactly when the verdict is too late.
    EXPECT_EQ(Verdict.TooLate(), !Verdict.Words.isEmpty()) << Case.Name;
    // Seconds left are compared only when the slot entry has not already played.
    if (Case.Expected != lnPlayed) {
      EXPECT_EQ(Verdict.SecondsLeft, Case.SecondsLeft) << Case.Name;
    }
  }
  // At the end of the log the link is when the slot entry ends: B alone, 15:38:34 + 3:09.
  const TPlaylist Last = {{"A", "3:40", "15:35:00"}, {"B", "3:09", "15:38:34"}};
  // B starts at 15:38:34 and lasts 3:09, so the link is 15:41:43. At 15:41:00 that leaves 43 s.
  EXPECT_EQ(CheckTooLate(Last, 1, On(1), QTime(15, 41, 0), 1000, 10000, C).SecondsLeft, 43);
  // Start times in the user's format.
  const QLocale US(QLocale::English, QLocale::UnitedStates);
  // Start times written in the US format and read back with the same locale give the same 43 s as
  // the C-locale case.
  const TStartTimeFormat Times(US);
  const TPlaylist USList = {{"Z", "3:00", Times.Format("15:35:34")},
                            {"A", "3:00", Times.Format("15:38:34")},
                            {"B", "3:00", Times.Format("15:41:43")}};
  EXPECT_EQ(CheckTooLate(USList, 1, On(1), QTime(15, 41, 0), 1000, 10000, US).SecondsLeft, 43);
}
