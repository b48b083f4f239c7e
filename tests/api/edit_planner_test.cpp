// Finding an entry again in a fresh playlist, and what an edit aimed at entries sends.
#include "api/edit_planner.h"
#include "api/start_time.h"

#include <QTime>
#include <gtest/gtest.h>

namespace {

// An entry starting at "h:m:s" as the station sends it, shown as the user reads it.
TPlaylistItem Item(const QString& ATitle, const QString& ADuration, const QString& AStart)
{
  // The start time goes through FormatStartTime here, so list entries carry the same shown form as
  // the references built by Ref and At, and FindEntry compares like with like.
  return {ATitle, ADuration, FormatStartTime(AStart)};
}

TEntryRef Ref(const QString& ATitle, const QString& ADuration, const QString& AStart, int ARow,
              const QString& APrevious = {}, const QString& ANext = {})
{
  // Previous and Next default to empty, which gives FindEntry no neighbour to recognise, so only
  // title, duration and start time decide.
  return {ATitle, ADuration, FormatStartTime(AStart), ARow, APrevious, ANext};
}

// A log of three-minute songs from 9:00, with a six-second jingle at row 2 and its twin 40
// minutes later at row 14.
TPlaylist Log()
{
  // Sixteen rows. Each start is the previous start plus the previous entry's length: row 2 (the
  // jingle) starts at 9:06:00 and row 3 at 9:06:06.
  TPlaylist List;
  QTime Start(9, 0, 0);
  for (int I = 0; I < 16; ++I) {
    const bool Jingle = I == 2 || I == 14;
    const QString Title = Jingle ? QStringLiteral("Station ID") : QStringLiteral("Song %1").arg(I);
    const QString Duration = Jingle ? QStringLiteral("0:06") : QStringLiteral("3:00");
    // "H:m:s" writes unpadded pieces such as "9:6:6". FormatStartTime reads them as numbers, so
    // they come out as the same time of day.
    List.push_back(Item(Title, Duration, Start.toString(QStringLiteral("H:m:s"))));
    Start = Start.addSecs(Jingle ? 6 : 180);
  }
  return List;
}

} // namespace

TEST(EntryMatching, FindEntry)
{
  // Rows 1, 3 and 5 are equal jingles at 9:03:00, 9:06:06 and 9:43:00. Row 6 has an impossible
  // time that stays unformatted. Rows 7 and 8 have neither time nor duration. Row 9 starts just
  // after midnight.
  const TPlaylist List = {
      Item("A", "3:00", "9:00:00"),     Item("Jingle", "5:00", "9:03:00"),
      Item("B", "3:00", "9:03:06"),     Item("Jingle", "5:00", "9:06:06"),
      Item("Late", "3:00", "23:59:00"), Item("Jingle", "5:00", "9:43:00"),
      Item("Odd", "3:00", "25:61:00"),  Item("NoTime", "", ""),
      Item("NoTime", "", ""),           Item("Night", "5:00", "0:02:00"),
  };
  // Each case gives a reference and the row and verdict expected from FindEntry; -1 means no row.
  const struct
  {
    const char* What;
    TEntryRef Ref;
    int Row;
    TFindResult Result;
  } Cases[] = {
      {"where it was", Ref("A", "3:00", "9:00:00", 0), 0, frFound},
      {"moved, start time unchanged", Ref("B", "3:00", "9:03:06", 7), 2, frFound},
      {"a start time within its duration", Ref("B", "3:00", "9:00:10", 2), 2, frFound},
      {"a start time just past its duration", Ref("B", "3:00", "9:00:05", 2), -1, frGone},
      {"duration differs", Ref("A", "3:01", "9:00:00", 0), -1, frGone},
      {"title differs", Ref("a", "3:00", "9:00:00", 0), -1, frGone},
      {"no reference", TEntryRef{}, -1, frGone},
      // Twins: only those starting near the old start time count; the nearest row among them.
      {"twin 40 minutes later", Ref("Jingle", "5:00", "8:23:00", 1), -1, frGone},
      {"the nearest row of those near in time", Ref("Jingle", "5:00", "9:06:00", 4), 3, frFound},
      {"two twins equally near", Ref("Jingle", "5:00", "9:04:33", 2), -1, frAmbiguous},
      {"the far twin does not tie", Ref("Jingle", "5:00", "9:43:03", 4), 5, frFound},
      // A skip or an early fade above it shifts its start by more than it lasts: an old
      // neighbour still beside it keeps it; a twin with other neighbours does not count.
      {"shifted, its old previous entry still before it",
       Ref("Jingle", "5:00", "8:50:00", 3, "B", "Gone"), 3, frFound},
      {"shifted, its old next entry still after it", Ref("Jingle", "5:00", "8:50:00", 1, "X", "B"),
       1, frFound},
      {"shifted, a take inserted between it and its old next entry",
       Ref("B", "3:00", "8:40:00", 2, "X", "Late"), 2, frFound},
      {"far twin with other neighbours", Ref("Jingle", "5:00", "8:23:00", 5, "X", "Y"), -1, frGone},
      // Round midnight either way.
      {"after midnight, was before", Ref("Night", "5:00", "23:58:00", 9), 9, frFound},
      {"before midnight, was after", Ref("Late", "3:00", "0:01:00", 4), 4, frFound},
      {"a day apart is not near", Ref("Late", "3:00", "12:00:00", 4), -1, frGone},
      // Unreadable times or durations: every equal entry counts, as they cannot be told apart by
      // time.
      {"odd start time, equal text", TEntryRef{"Odd", "3:00", "25:61:00", 6, {}, {}}, 6, frFound},
      {"no start time, no duration", TEntryRef{"NoTime", "", "", 7, {}, {}}, 7, frFound},
      {"no start time, tie", TEntryRef{"NoTime", "", "", 20, {}, {}}, 8, frFound},
      {"reference readable, entry not", Ref("Odd", "3:00", "1:00:00", 6), -1, frGone},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Preset to frFound, so the frGone and frAmbiguous cases pass only if FindEntry writes its
    // verdict.
    TFindResult Result = frFound;
    EXPECT_EQ(FindEntry(List, Case.Ref, &Result), Case.Row);
    EXPECT_EQ(Result, Case.Result);
  }
}

// A duration is read as up to three colon-separated pieces, with a fraction only in the last one.
// For example, "1:02:03" is 3600 + 120 + 3 = 3723 seconds. Anything unreadable gives -1, while
// "0:00" gives 0.
TEST(EntryMatching, DurationSeconds)
{
  const struct
  {
    const char* Text;
    double Seconds;
  } Cases[] = {{"3:25", 205},   {"1:02:03", 3723}, {"45", 45},  {"0:06.5", 6.5},
               {" 3:00 ", 180}, {"", -1},          {"3:x", -1}, {"1:2:3:4", -1},
               {"-1:00", -1},   {"1.5:00", -1},    {"0:00", 0}, {"inf", -1}};
  for (const auto& Case : Cases)
    EXPECT_EQ(DurationSeconds(Case.Text), Case.Seconds) << Case.Text;
}

// Plans are judged against a fresh log: From and To are rows found in it, UploadPos is a one-based
// position, and the message is what the presenter is shown.
TEST(EditPlanner, Plans)
{
  const TPlaylist Fresh = Log();
  // TEntryRef::Of copies the fields of that row, so the reference matches it exactly.
  const auto At = [&](int ARow) { return TEntryRef::Of(Fresh, ARow); };
  // Where the presenter saw an entry: rows further down, as before two entries left the top.
  const auto Before = [&](int ARow) {
    TEntryRef Result = At(ARow);
    // Only the row changes; title, duration and start time stay. The planner must therefore find
    // the entry by those fields and report its row in the fresh list, not the row seen.
    Result.Row += 2;
    return Result;
  };
  const auto Edit = [](TStationEdit::TKind AKind, TEntryRef AEntry, TEntryRef ATarget = {},
                       int AStep = 0) {
    TStationEdit Result;
    Result.Kind = AKind;
    Result.Entry = AEntry;
    Result.Target = ATarget;
    Result.Step = AStep;
    // The path has a folder and a space; the upload message shows only the file's own name, "VT
    // 01.flac".
    Result.FileName = QStringLiteral("/takes/VT 01.flac");
    return Result;
  };
  // Same row, time and duration, but a title no entry has, so FindEntry cannot find it.
  TEntryRef Gone = At(1);
  Gone.Title = QStringLiteral("Song gone");
  TEntryRef JingleLeft = At(2);
  // Seven minutes before row 2's 9:06:00 and more than its six seconds away. Its neighbours are
  // titles absent from the log, so neither time nor neighbours can place it.
  JingleLeft.StartTime = FormatStartTime(QStringLiteral("8:59:00"));
  // It stood between songs that have played and left with it.
  JingleLeft.Previous = QStringLiteral("Song played");
  JingleLeft.Next = QStringLiteral("Song played too");
  // Worked examples: "move onto a target" gives position 8 for row 7, because positions count from
  // one. "Upload after row 6" gives UploadPos 8, one past the found entry's position 7; after the
  // last row, 15, it gives 17. A step past either end plans nothing and leaves To at -1.
  const struct
  {
    const char* What;
    TStationEdit Edit;
    TEditPlan::TOutcome Outcome;
    int From, To, UploadPos;
    const char* Message;
  } Cases[] = {
      {"delete, found where it was", Edit(TStationEdit::ekDelete, At(5)), TEditPlan::poSend, 5, -1,
       0, "Deleted 'Song 5'"},
      {"delete, the log moved", Edit(TStationEdit::ekDelete, Before(5)), TEditPlan::poSend, 5, -1,
       0, "Deleted 'Song 5'"},
      {"delete, gone", Edit(TStationEdit::ekDelete, Gone), TEditPlan::poRefused, -1, -1, 0,
       "'Song gone' is no longer in the playlist. Nothing was deleted."},
      {"delete, the jingle left and its twin is later", Edit(TStationEdit::ekDelete, JingleLeft),
       TEditPlan::poRefused, -1, -1, 0,
       "'Station ID' is no longer in the playlist. Nothing was deleted."},
      {"move onto a target", Edit(TStationEdit::ekMove, Before(3), Before(7)), TEditPlan::poSend, 3,
       7, 0, "Moved 'Song 3' to position 8"},
      {"move onto a target that is gone", Edit(TStationEdit::ekMove, At(3), Gone),
       TEditPlan::poRefused, -1, -1, 0,
       "'Song gone' is no longer in the playlist. Nothing was moved."},
      {"move by step down", Edit(TStationEdit::ekMoveBy, Before(4), {}, 1), TEditPlan::poSend, 4, 5,
       0, "Moved 'Song 4' to position 6"},
      {"move by step up", Edit(TStationEdit::ekMoveBy, At(4), {}, -1), TEditPlan::poSend, 4, 3, 0,
       "Moved 'Song 4' to position 4"},
      {"step up at the top", Edit(TStationEdit::ekMoveBy, At(0), {}, -1), TEditPlan::poNothing, 0,
       -1, 0, ""},
      {"step down at the bottom", Edit(TStationEdit::ekMoveBy, At(15), {}, 1), TEditPlan::poNothing,
       15, -1, 0, ""},
      {"step of an entry that is gone", Edit(TStationEdit::ekMoveBy, Gone, {}, 1),
       TEditPlan::poRefused, -1, -1, 0,
       "'Song gone' is no longer in the playlist. Nothing was moved."},
      {"upload after an entry", Edit(TStationEdit::ekUpload, Before(6)), TEditPlan::poSend, 6, -1,
       8, "Voice track 'VT 01.flac' inserted after 'Song 6'"},
      {"upload after the last entry", Edit(TStationEdit::ekUpload, At(15)), TEditPlan::poSend, 15,
       -1, 17, "Voice track 'VT 01.flac' inserted after 'Song 15'"},
      {"upload after an entry that is gone", Edit(TStationEdit::ekUpload, Gone),
       TEditPlan::poRefused, -1, -1, 0,
       "'Song gone' is no longer in the playlist. The voice track was not sent."},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    const TEditPlan Plan = TEditPlanner::Plan(Case.Edit, Fresh);
    EXPECT_EQ(Plan.Outcome, Case.Outcome);
    EXPECT_EQ(Plan.From, Case.From);
    EXPECT_EQ(Plan.To, Case.To);
    EXPECT_EQ(Plan.UploadPos, Case.UploadPos);
    EXPECT_EQ(Plan.Message.toStdString(), Case.Message);
  }

  // Two equal entries equally near, both starting near it: refused with the other words.
  TPlaylist Twins = {Item("Jingle", "3:00", "9:00:00"), Item("Song", "3:00", "9:01:00"),
                     Item("Jingle", "3:00", "9:02:00")};
  // Rows 0 and 2 start 60 s either side of 9:01:00, within their 3:00, and are one row from row 1,
  // so neither wins. This ambiguity has its own message, unlike the "no longer in the playlist"
  // refusal.
  const TEditPlan Plan = TEditPlanner::Plan(
      Edit(TStationEdit::ekMoveBy, Ref("Jingle", "3:00", "9:01:00", 1), {}, 1), Twins);
  EXPECT_EQ(Plan.Outcome, TEditPlan::poRefused);
  EXPECT_EQ(Plan.Message.toStdString(), "'Jingle' is in the playlist more than once and can no "
                                        "longer be told apart from the other. Nothing was moved.");
}
