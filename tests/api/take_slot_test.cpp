// Take slots: made from a playlist, described, written as one token and read back, found again.
#include "api/start_time.h"
#include "api/take_slot.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Times written in this locale are 24-hour, so the C-locale descriptions below read "15:41:43".
const QLocale CC(QLocale::C);
// Times written in this locale are 12-hour with AM/PM, as the check for "3:45:45 PM" further down
// shows.
const QLocale CUS(QLocale::English, QLocale::UnitedStates);

// Start times are written in the given locale, so MakeTakeSlot has to read them back in that same
// locale to get seconds.
TPlaylist Playlist(const QLocale& ALocale)
{
  const TStartTimeFormat Times(ALocale);
  return {
      {"Ada Stone - Night Drive", "3:40", Times.Format("15:35:00")},
      {"Grace Holloway - Letters I Never Sent", "3:09", Times.Format("15:38:34")},
      {"Rosa Delgado - Dance Until Sunrise", "4:02", Times.Format("15:41:43")},
  };
}

} // namespace

TEST(TakeSlot, MadeFromPlaylistAndDescribed)
{
  const TPlaylist List = Playlist(CC);
  // Row 1 becomes After, and row 2 becomes Before; Before starts at 15:41:43, which is 54000 +
  // 2460 + 43 = 56503 seconds.
  const TTakeSlot Middle = MakeTakeSlot(List, 1, CC);
  ASSERT_TRUE(Middle.IsValid());
  EXPECT_EQ(Middle.After.Title, "Grace Holloway - Letters I Never Sent");
  EXPECT_TRUE(Middle.HasBefore);
  EXPECT_EQ(Middle.Before.Duration, "4:02");
  EXPECT_EQ(Middle.BeforeStartSecs, 15 * 3600 + 41 * 60 + 43);
  EXPECT_EQ(Middle.BeforeStart(), QTime(15, 41, 43));
  EXPECT_EQ(DescribeTakeSlot(Middle, CC),
            "After: Grace Holloway - Letters I Never Sent · Before: Rosa Delgado - Dance Until "
            "Sunrise · airs about 15:41:43");

  // At the end of the log the take airs when the last entry ends.
  const TTakeSlot Last = MakeTakeSlot(List, 2, CC);
  // With no entry after row 2 there is no Before; the airing time is the last start plus its
  // length: 15:41:43 + 4:02 = 15:45:45.
  EXPECT_FALSE(Last.HasBefore);
  EXPECT_EQ(Last.BeforeStartSecs, -1);
  EXPECT_EQ(DescribeTakeSlot(Last, CC), "After: Rosa Delgado - Dance Until Sunrise · at the end "
                                        "of the log · airs about 15:45:45");

  // The user's own time format is read back, and written the same way.
  const TPlaylist US = Playlist(CUS);
  // Row 0's Before is row 1, read from US text as 15:38:34 = 56314 seconds.
  EXPECT_EQ(MakeTakeSlot(US, 0, CUS).BeforeStartSecs, 15 * 3600 + 38 * 60 + 34);
  EXPECT_TRUE(DescribeTakeSlot(MakeTakeSlot(US, 2, CUS), CUS).endsWith("airs about 3:45:45 PM"));

  // No time when it cannot be read; titles never break the line.
  TPlaylist Odd = {{"A\nB", "3:00", "soon"}, {"C\tD", "1:00", "later"}};
  // "soon" and "later" are not times, so no "airs about" part is added; the newline and tab in the
  // titles come out as spaces.
  EXPECT_EQ(DescribeTakeSlot(MakeTakeSlot(Odd, 0, CC), CC), "After: A B · Before: C D");

  // A row past the end, a negative row and an empty playlist all give an invalid slot.
  EXPECT_FALSE(MakeTakeSlot(List, 3, CC).IsValid());
  EXPECT_FALSE(MakeTakeSlot(List, -1, CC).IsValid());
  EXPECT_FALSE(MakeTakeSlot({}, 0, CC).IsValid());
}

TEST(TakeSlot, TextFormRoundTripsEveryTitle)
{
  // The titles cover the backslash and pipe used by the token form, text that merely looks like an
  // escape, lone surrogates, NUL and other control characters, and non-breaking and line-separator
  // spaces.
  const QString Titles[] = {
      "",
      "Plain - Title",
      "tab\there",
      "line\nbreak\r\nand CR",
      "back\\slash \\n not an escape",
      "pipe | and \\p",
      "Sunny Days Collective - \"Hello\" Again",
      "  blanks around  ",
      QString::fromUtf8("Ünïcødé – 東京 🎙"),
      QString(QChar(0xD800)) + "lone high, lone low" + QChar(0xDC00),
      QString("nbsp\u00A0line sep\u2028para\u2029bom\uFEFFnul") + QChar(0) + "bell\a",
  };
  for (const QString& Title : Titles) {
    TTakeSlot Slot;
    Slot.Row = 12;
    Slot.After = {Title, "3:09", "15:38:34"};
    Slot.HasBefore = true;
    // Every Before field holds different text from After, and even the start field carries the raw
    // title, so each field has to survive the trip on its own.
    Slot.Before = {Title + "x", "1:02:03", Title};
    // 86399 is the last second of a day and the largest value accepted; 86400 is refused in the
    // malformed list.
    Slot.BeforeStartSecs = 86399;
    const QString Text = TakeSlotToText(Slot);
    // One token: nothing a line reader trims, splits or stops at, and one argument as a
    // command line is split (quotes there are quoting).
    for (const QChar C : Text)
      EXPECT_FALSE(C.isSpace() || C.category() == QChar::Other_Control) << qPrintable(Text);
    EXPECT_EQ(QProcess::splitCommand(QStringLiteral("quillon --slot ") + Text),
              QStringList({"quillon", "--slot", Text}));
    TTakeSlot Back;
    QString Error;
    // The text goes through UTF-8 and back, and a lone surrogate would not survive that
    // conversion, so the token must hold surrogates only in escaped form.
    ASSERT_TRUE(TakeSlotFromText(QString::fromUtf8(Text.toUtf8()), Back, Error))
        << qPrintable(Error);
    EXPECT_EQ(Back, Slot) << qPrintable(Text);
  }
  // The end of the log.
  TTakeSlot End;
  // Only Row and After are set, and the token must still read back equal with HasBefore and the
  // Before fields left as constructed.
  End.Row = 0;
  End.After = {"Only", "", ""};
  TTakeSlot Back;
  QString Error;
  ASSERT_TRUE(TakeSlotFromText(TakeSlotToText(End), Back, Error)) << qPrintable(Error);
  EXPECT_EQ(Back, End);
}

TEST(TakeSlot, MalformedTextIsRefusedInWords)
{
  // The fields are a version tag, the row, After's title, length and start, a Before flag,
  // Before's title, length and start, then its start in seconds; "\s" stands for a space.
  const QString Good = "S1|3|A\\sB|3:09|15:38:34|1|C|4:02|15:41:43|56503";
  {
    TTakeSlot Slot;
    QString Error;
    ASSERT_TRUE(TakeSlotFromText(Good, Slot, Error)) << qPrintable(Error);
    EXPECT_EQ(Slot.After.Title, "A B");
  }
  const QString Bad[] = {
      "",
      "S1",
      "S2|3|A|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A|3:09|15:38:34|1|C|4:02|15:41:43",
      "S1|3|A|3:09|15:38:34|1|C|4:02|15:41:43|56503|",
      "S1|-1|A|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|+3|A|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|99999999999|A|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A B|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A\tB|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A\\|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A\\q|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A\\u12|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A\\u12G4|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A\\u-123|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      "S1|3|A|3:09|15:38:34|2|C|4:02|15:41:43|56503",
      "S1|3|A|3:09|15:38:34|1|C|4:02|15:41:43|86400",
      "S1|3|A|3:09|15:38:34|1|C|4:02|15:41:43|-2",
      "S1|3|A|3:09|15:38:34|1|C|4:02|15:41:43|x",
      "S1|3|A|3:09|15:38:34|0|C|4:02|15:41:43|56503",
      QString("S1|3|A") + QChar(0xD800) + "|3:09|15:38:34|1|C|4:02|15:41:43|56503",
      QString("S1|3|A") + QChar(0) + "|3:09|15:38:34|1|C|4:02|15:41:43|56503",
  };
  for (const QString& Text : Bad) {
    TTakeSlot Slot;
    // The sentinel row shows that a refused text leaves the slot as it was, so the row must not be
    // assigned before the whole text is checked.
    Slot.Row = 77;
    QString Error;
    EXPECT_FALSE(TakeSlotFromText(Text, Slot, Error)) << qPrintable(Text);
    EXPECT_FALSE(Error.isEmpty()) << qPrintable(Text);
    EXPECT_EQ(Slot.Row, 77) << "left untouched: " << qPrintable(Text);
  }
}

TEST(TakeSlot, TimesAndDurationsAsShown)
{
  // A 24-hour time is read even in the US locale; fields may have one digit and surrounding
  // blanks, and every time must give hours, minutes and seconds within one day.
  const struct
  {
    QString Text;
    QLocale Locale;
    int Secs;
  } Times[] = {
      {"15:41:43", CC, 56503},
      {"3:41:43 PM", CUS, 56503},
      {"12:00:05 AM", CUS, 5},
      {"15:41:43", CUS, 56503},
      {" 7:5:9 ", CC, 7 * 3600 + 5 * 60 + 9},
      {"24:00:00", CC, -1},
      {"15:41", CC, -1},
      {"", CC, -1},
      {"a:b:c", CC, -1},
      {"-1:00:00", CC, -1},
  };
  for (const auto& Case : Times)
    EXPECT_EQ(StartTimeSecs(Case.Text, Case.Locale), Case.Secs) << qPrintable(Case.Text);

  // A fraction after a point or comma counts as its digits scaled to milliseconds: ".45" gives 450
  // and ",5" gives 500; a bare number counts as seconds, and seconds of 60 or more are refused.
  const struct
  {
    QString Text;
    qint64 Ms;
  } Durations[] = {
      {"3:09", 189000},   {"0:00", 0},           {"1:02:03", 3723000}, {"3:09.45", 189450},
      {"3:09,5", 189500}, {"3:09.123", 189123},  {"45", 45000},        {" 3:09 ", 189000},
      {"", -1},           {"3:60", -1},          {"3:", -1},           {":09", -1},
      {"3:09.", -1},      {"3:09.x", -1},        {"1:2:3:4", -1},      {"-3:09", -1},
      {"3 :09", -1},      {"9999999999:00", -1},
  };
  for (const auto& Case : Durations)
    EXPECT_EQ(DurationTextMs(Case.Text), Case.Ms) << qPrintable(Case.Text);
}

TEST(TakeSlot, FoundAgainInAFreshPlaylist)
{
  // B appears twice, so matching on title and length alone cannot tell the two apart.
  const TPlaylist Old = {{"A", "3:00", ""},
                         {"B", "4:00", ""},
                         {"C", "2:00", ""},
                         {"B", "4:00", ""},
                         {"D", "5:00", ""}};
  const TTakeSlot Slot = MakeTakeSlot(Old, 3, CC); // the second B, before D
  // A candidate is accepted when D follows it, even with one entry in between; the length text has
  // to match exactly, and two matches with neither followed by D give sfAmbiguous.
  const struct
  {
    const char* Name;
    TPlaylist Fresh;
    int Index;
    TSlotFind Result;
  } Cases[] = {
      {"unchanged", Old, 3, sfFound},
      // The log rolled: two entries dropped off the top; the first B is now nearer the old row
      // but is not followed by D.
      {"rolled", {{"C", "2:00", ""}, {"B", "4:00", ""}, {"D", "5:00", ""}}, 1, sfFound},
      {"take already in",
       {{"B", "4:00", ""},
        {"C", "2:00", ""},
        {"B", "4:00", ""},
        {"VT", "0:30", ""},
        {"D", "5:00", ""}},
       2,
       sfFound},
      {"gone", {{"A", "3:00", ""}, {"D", "5:00", ""}}, -1, sfGone},
      {"same duration text differs", {{"B", "4:01", ""}}, -1, sfGone},
      {"two equal, none followed by D",
       {{"B", "4:00", ""},
        {"X", "1:00", ""},
        {"X", "1:00", ""},
        {"X", "1:00", ""},
        {"X", "1:00", ""},
        {"X", "1:00", ""},
        {"B", "4:00", ""}},
       -1,
       sfAmbiguous},
  };
  for (const auto& Case : Cases) {
    // Result starts at sfFound, so the gone and ambiguous cases can only pass if the finder writes
    // its result.
    TSlotFind Result = sfFound;
    EXPECT_EQ(FindSlotEntry(Case.Fresh, Slot, &Result), Case.Index) << Case.Name;
    EXPECT_EQ(Result, Case.Result) << Case.Name;
  }
}

TEST(TakeSlot, AJingleThatLeftIsNotFoundInItsTwinLaterInTheLog)
{
  const auto Entry = [](const char* ATitle, const char* ADuration, const char* AStart) {
    return TPlaylistItem{ATitle, ADuration, FormatStartTime(QString::fromLatin1(AStart))};
  };
  const TPlaylist Old = {Entry("Song 1", "3:00", "9:00:00"), Entry("Station ID", "0:06", "9:03:00"),
                         Entry("Song 2", "3:00", "9:03:06")};
  // The slot follows Station ID, which started at 9:03:00, and Before is Song 2 at 9:03:06.
  const TTakeSlot Slot = MakeTakeSlot(Old, 1, CC);
  // Forty minutes on, the jingle played and left; its twin comes up between other songs.
  const TPlaylist Fresh = {Entry("Song 2", "3:00", "9:03:06"), Entry("Song 9", "3:00", "9:40:00"),
                           Entry("Station ID", "0:06", "9:43:00"),
                           Entry("Song 10", "3:00", "9:43:06")};
  TSlotFind Result = sfFound;
  // The twin starts 40 minutes after the old start and is followed by Song 10 instead of Song 2,
  // so it is reported as gone.
  EXPECT_EQ(FindSlotEntry(Fresh, Slot, &Result), -1);
  EXPECT_EQ(Result, sfGone);
  // A skip above it shifted its start by more than it lasts, but Song 2 still follows it.
  const TPlaylist Skipped = {Entry("Station ID", "0:06", "9:01:10"),
                             Entry("Song 2", "3:00", "9:01:16")};
  // The start moved 110 seconds earlier, far more than the 6 seconds the entry lasts, yet it is
  // found at row 0 because Song 2 still follows it.
  EXPECT_EQ(FindSlotEntry(Skipped, Slot, &Result), 0);
  EXPECT_EQ(Result, sfFound);
}
