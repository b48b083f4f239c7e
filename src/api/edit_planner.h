// Aiming an edit at the station. An edit is aimed at entries, not rows: just before it is sent
// the playlist is fetched afresh, the entries are found in that copy (see api/entry_ref.h), and
// their positions there are what the station is sent. The planner takes the edit and the fresh
// copy and says what to send, or why nothing is sent, in words for the presenter. It needs no
// window: an edit can be planned for a reference stored long ago.
#pragma once

#include "api/entry_ref.h"
#include "api/playlist_item.h"

#include <QString>

struct TStationEdit
{
  enum TKind
  {
    ekDelete,
    ekMove,   // Entry onto Target (a drop)
    ekMoveBy, // Entry Step places
    ekUpload  // FileName right after Entry
  } Kind = ekDelete;
  TEntryRef Entry;
  TEntryRef Target;
  int Step = 0;
  QString FileName;
};

struct TEditPlan
{
  enum TOutcome
  {
    poSend,    // send the request below
    poNothing, // nothing to do (a step past the top or the bottom): send nothing, say nothing
    poRefused  // an entry is gone or cannot be told apart: send nothing, tell Message
  } Outcome = poNothing;
  // poSend: 0-based rows in the fresh playlist, as TAPI's request methods take them. Delete:
  // From; move: From to To; upload: the 1-based position the new entry takes is UploadPos.
  int From = -1;
  int To = -1;
  int UploadPos = 0;
  // poSend: the status text once the station has taken the edit; poRefused: why nothing was
  // sent, ending with what was not done.
  QString Message;
};

class TEditPlanner
{
public:
  static TEditPlan Plan(const TStationEdit& AEdit, const TPlaylist& AFresh);
  // What was not done: "Nothing was deleted.", "The voice track was not sent.", ...
  static QString NothingDone(TStationEdit::TKind AKind);
  // The words when the fresh playlist could not be fetched; AFailure says why (see
  // DescribeRequestFailure).
  static QString FetchFailed(TStationEdit::TKind AKind, const QString& AFailure);
  // The words when the entry an edit is aimed at is no longer there (or cannot be told apart).
  static QString EntryLost(const TEntryRef& AEntry, TFindResult AWhy, TStationEdit::TKind AKind);
  // 'ATitle', as entries are named in messages.
  static QString Quoted(const QString& ATitle);
};
