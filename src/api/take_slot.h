// Where a take belongs: the link between two playlist entries that the presenter recorded it for.
//
// The station addresses entries by position, and positions move while the log rolls; a slot is
// therefore kept by the entries around it (title, duration and start time as shown), fixed when
// Record is pressed, and found again in every fresh playlist.
#pragma once

#include "api/playlist_item.h"

#include <QLocale>
#include <QString>
#include <QTime>

// One entry beside the link, its texts as the playlist showed them.
struct TSlotEntry
{
  QString Title;
  QString Duration;
  QString StartTime;

  bool operator==(const TSlotEntry&) const = default;
};

struct TTakeSlot
{
  TSlotEntry After;         // the entry the take follows
  bool HasBefore = false;   // false when the link is at the end of the log
  TSlotEntry Before;        // the entry the take comes before (when HasBefore)
  int Row = -1;             // 0-based index of After when the slot was made; -1: no slot
  int BeforeStartSecs = -1; // Before's start as seconds since midnight; -1 when unknown

  bool IsValid() const { return Row >= 0; }
  // Before's start time, or a null time.
  QTime BeforeStart() const;
  // When the take should go on air: Before's start, or at the end of the log the end of After
  // (its start plus its duration); -1 when neither can be read.
  int AirsAtSecs(const QLocale& ALocale = QLocale::system()) const;

  bool operator==(const TTakeSlot&) const = default;
};

// The slot after entry AIndex of AList (the entry after it, if any, becomes Before). An index
// outside the list gives an invalid slot.
TTakeSlot MakeTakeSlot(const TPlaylist& AList, int AIndex,
                       const QLocale& ALocale = QLocale::system());

// One line for the recorder's window, e.g.
//   "After: A - Song · Before: B - Other · airs about 15:41:43"
//   "After: A - Song · at the end of the log · airs about 15:44:52"
// The time part is left out when it is not known.
QString DescribeTakeSlot(const TTakeSlot& ASlot, const QLocale& ALocale = QLocale::system());

// The slot as one token of printable text without blanks or line breaks, for a line on the
// hand-over socket and for files. Every text round-trips exactly.
QString TakeSlotToText(const TTakeSlot& ASlot);
// Reads TakeSlotToText's form. False, with the reason in words in AError and ASlot untouched,
// for anything else.
bool TakeSlotFromText(const QString& AText, TTakeSlot& ASlot, QString& AError);

// Escaping of one text as used by the slot form: "\" "\\", "|" "\p", space "\s", tab "\t",
// line feed "\n", carriage return "\r", and every other blank, control or format character and
// lone surrogate as "\uXXXX". The result holds no blank, control character or "|".
QString EscapeSlotText(const QString& AText);
// The reverse; false (AError says why) for an unknown or cut-off escape or a character that
// should have been escaped.
bool UnescapeSlotText(const QString& AText, QString& AResult, QString& AError);

// A start time as the playlist shows it (the locale's long time format, see start_time.h, or
// the station's own "h:m:s" when that could not be formatted) as seconds since midnight; -1
// when it is no time.
int StartTimeSecs(const QString& AText, const QLocale& ALocale = QLocale::system());
// A duration as the station sends it ("m:ss", "h:mm:ss", "s", optionally with a fraction of a
// second after "." or ",") in milliseconds; -1 when it is no duration.
qint64 DurationTextMs(const QString& AText);

enum TSlotFind
{
  sfFound,
  sfGone,     // no entry with After's title and duration
  sfAmbiguous // two such entries that cannot be told apart
};

// The index of the slot's After entry in a fresh playlist: an entry with its title and
// duration, preferring one followed by Before (directly, or with one entry between, where a
// take may already stand), then the one nearest to where it was. -1 with the reason in AResult.
int FindSlotEntry(const TPlaylist& AList, const TTakeSlot& ASlot, TSlotFind* AResult = nullptr);
