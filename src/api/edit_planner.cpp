/*
 * Builds the presenter's messages for edits and turns one edit plus a freshly fetched playlist
 * into a TEditPlan. Plan finds the edited entry, and for a drop also its target, with FindEntry. A
 * missing or ambiguous entry gives poRefused with EntryLost's words; otherwise the rows are filled
 * in and the outcome is poSend, except for a step past either end, which stays poNothing.
 */
#include "api/edit_planner.h"

#include <QFileInfo>

QString TEditPlanner::Quoted(const QString& ATitle)
{
  return QLatin1Char('\'') + ATitle + QLatin1Char('\'');
}

QString TEditPlanner::NothingDone(TStationEdit::TKind AKind)
{
  switch (AKind) {
  case TStationEdit::ekDelete:
    return QStringLiteral("Nothing was deleted.");
  case TStationEdit::ekUpload:
    return QStringLiteral("The voice track was not sent.");
  default:
    return QStringLiteral("Nothing was moved.");
  }
}

QString TEditPlanner::FetchFailed(TStationEdit::TKind AKind, const QString& AFailure)
{
  return QStringLiteral("The playlist could not be fetched to find the entry. %1\n\n%2")
      .arg(NothingDone(AKind), AFailure);
}

QString TEditPlanner::EntryLost(const TEntryRef& AEntry, TFindResult AWhy,
                                TStationEdit::TKind AKind)
{
  const QString Why =
      AWhy == frAmbiguous
          ? QStringLiteral("%1 is in the playlist more than once and can no longer be told "
                           "apart from the other.")
          : QStringLiteral("%1 is no longer in the playlist.");
  return Why.arg(Quoted(AEntry.Title)) + QLatin1Char(' ') + NothingDone(AKind);
}

TEditPlan TEditPlanner::Plan(const TStationEdit& AEdit, const TPlaylist& AFresh)
{
  TEditPlan Plan;
  const auto Refuse = [&](const TEntryRef& ARef, TFindResult AWhy) {
    // Clears any rows already filled in, so a refused plan carries only its outcome and message.
    Plan = {};
    Plan.Outcome = TEditPlan::poRefused;
    Plan.Message = EntryLost(ARef, AWhy, AEdit.Kind);
    return Plan;
  };
  TFindResult Result;
  const int From = FindEntry(AFresh, AEdit.Entry, &Result);
  if (From < 0)
    return Refuse(AEdit.Entry, Result);
  const QString Title = Quoted(AEdit.Entry.Title);
  Plan.From = From;
  switch (AEdit.Kind) {
  case TStationEdit::ekDelete:
    Plan.Message = QStringLiteral("Deleted %1").arg(Title);
    break;
  case TStationEdit::ekMove:
  case TStationEdit::ekMoveBy: {
    // For a step the target is From plus Step: from row 3, a step of -1 gives row 2, reported as
    // position 3.
    int To = From + AEdit.Step;
    if (AEdit.Kind == TStationEdit::ekMove) {
      To = FindEntry(AFresh, AEdit.Target, &Result);
      if (To < 0)
        return Refuse(AEdit.Target, Result);
    } else if (To < 0 || To >= int(AFresh.size())) {
      return Plan; // already at the top or the bottom: nothing to do
    }
    Plan.To = To;
    Plan.Message = QStringLiteral("Moved %1 to position %2").arg(Title).arg(To + 1);
    break;
  }
  case TStationEdit::ekUpload:
    // 1-based, right after the entry: an entry at row 4 (position 5) gives 6.
    Plan.UploadPos = From + 2;
    Plan.Message = QStringLiteral("Voice track %1 inserted after %2")
                       .arg(Quoted(QFileInfo(AEdit.FileName).fileName()), Title);
    break;
  }
  Plan.Outcome = TEditPlan::poSend;
  return Plan;
}
