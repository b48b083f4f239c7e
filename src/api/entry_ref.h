// Finding an entry again in a playlist fetched later. The station addresses entries by position,
// and positions change under a live log; an entry is known by its title and duration instead,
// and among equal ones by the one nearest to the row where it was. An equal entry counts only
// when it starts near the time the entry started (within the entry's own duration) or still
// stands beside one of the entry's old neighbours (a skip or an early fade above it moves start
// times more than a short entry lasts): a jingle that has played and left is not mistaken for
// its twin further down the log.
#pragma once

#include "api/playlist_item.h"

#include <QString>

// An entry as it was aimed at. Every field is plain text or a number, so that a reference can be
// stored and matched against a playlist fetched much later.
struct TEntryRef
{
  QString Title;
  QString Duration;
  QString StartTime; // as shown: the user's long time format (see api/start_time.h)
  int Row = -1;      // where it was, 0-based; the hint among equal entries; -1: no entry
  QString Previous;  // the titles of the entries around it then (empty at either end)
  QString Next;

  bool IsValid() const { return Row >= 0; }
  // Entry ARow of AList (invalid when there is none).
  static TEntryRef Of(const TPlaylist& AList, int ARow);
};

enum TFindResult
{
  frFound,
  frGone,     // no entry with that title and duration starting near it
  frAmbiguous // two such entries equally near to where it was: cannot be told apart
};

// The entry of AList that ARef means, or -1 (with the reason in AResult). Entries with the same
// title and duration count when their start time lies within ARef's duration of ARef's start
// time, either way round midnight, or when the entry before or after them (or the one past it,
// where a voice track was inserted) has the title of ARef's old neighbour there; when ARef's start
// time or duration cannot be read, every equal entry counts. Among those that count, the one
// nearest to ARef.Row wins.
int FindEntry(const TPlaylist& AList, const TEntryRef& ARef, TFindResult* AResult = nullptr);
// Whether entry AIndex of AList is one that FindEntry counts as ARef (before choosing among them).
bool CountsAsEntry(const TPlaylist& AList, int AIndex, const TEntryRef& ARef);

// Seconds of a DURATION text ("s", "m:ss" or "h:mm:ss", seconds possibly with a fraction); -1
// when it is no such text.
double DurationSeconds(const QString& AText);
