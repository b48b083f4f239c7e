/*
 * Records a playlist entry as a reference (title, duration, start time, row and neighbouring
 * titles) and finds it again in a later copy of the playlist. An entry counts as the same when
 * title and duration match and, if both the start time and the duration can be read, it starts
 * within its own duration of the old time or still sits near an old neighbour. FindEntry then
 * takes the match nearest the old row and reports a tie at equal distance as ambiguous.
 */
#include "api/entry_ref.h"

#include "api/start_time.h"

#include <QStringList>
#include <cmath>

TEntryRef TEntryRef::Of(const TPlaylist& AList, int ARow)
{
  // A row outside the list gives an empty reference.
  if (ARow < 0 || size_t(ARow) >= AList.size())
    return {};
  const TPlaylistItem& Item = AList[size_t(ARow)];
  TEntryRef Ref{Item.Title, Item.Duration, Item.StartTime, ARow, {}, {}};
  // The neighbour titles stay empty at either end of the list.
  if (ARow > 0)
    Ref.Previous = AList[size_t(ARow) - 1].Title;
  if (size_t(ARow) + 1 < AList.size())
    Ref.Next = AList[size_t(ARow) + 1].Title;
  return Ref;
}

double DurationSeconds(const QString& AText)
{
  // Up to three colon-separated parts, read as seconds from the right: "1:02:03.5" gives
  // (1×60+2)×60+3.5 = 3723.5, "3:20" gives 200, and four parts give -1.
  const QStringList Pieces = AText.trimmed().split(u':');
  if (Pieces.size() > 3)
    return -1;
  double Total = 0;
  for (qsizetype I = 0; I < Pieces.size(); ++I) {
    bool Ok = false;
    // Only the seconds may have a fraction.
    const double Value = I + 1 == Pieces.size() ? Pieces[I].toDouble(&Ok) : Pieces[I].toInt(&Ok);
    if (!Ok || Value < 0 || !std::isfinite(Value))
      return -1;
    Total = Total * 60 + Value;
  }
  return Total;
}

namespace {

constexpr int SecondsPerDay = 24 * 60 * 60;

// How far apart two times of day are, the short way round midnight.
int ClockDistance(int A, int B)
{
  // For example, 23:59:50 and 00:00:10 are 86380 s apart directly but 20 s the short way.
  const int Apart = qAbs(A - B) % SecondsPerDay;
  return qMin(Apart, SecondsPerDay - Apart);
}

// Whether entry AIndex still has one of ARef's old neighbours beside it, or one place further
// off: a voice track inserted next to it stands between them.
bool BesideOldNeighbour(const TPlaylist& AList, int AIndex, const TEntryRef& ARef)
{
  const auto TitleAt = [&AList](int AAt) {
    return AAt >= 0 && size_t(AAt) < AList.size() ? AList[size_t(AAt)].Title : QString();
  };
  // Step 2 allows for one inserted entry between the entry and its old neighbour.
  for (int Step = 1; Step <= 2; ++Step) {
    if (!ARef.Previous.isEmpty() && TitleAt(AIndex - Step) == ARef.Previous)
      return true;
    if (!ARef.Next.isEmpty() && TitleAt(AIndex + Step) == ARef.Next)
      return true;
  }
  return false;
}

} // namespace

bool CountsAsEntry(const TPlaylist& AList, int AIndex, const TEntryRef& ARef)
{
  if (AIndex < 0 || size_t(AIndex) >= AList.size())
    return false;
  const TPlaylistItem& Item = AList[size_t(AIndex)];
  if (Item.Title != ARef.Title || Item.Duration != ARef.Duration)
    return false;
  const TStartTimeFormat Format;
  const int Start = Format.SecondOfDay(ARef.StartTime);
  const double Window = DurationSeconds(ARef.Duration);
  // With an unreadable start time or duration only title and duration are compared, and the match
  // is accepted.
  if (Start < 0 || Window < 0)
    return true;
  const int Other = Format.SecondOfDay(Item.StartTime);
  // The window is the entry's own duration: a three-minute entry may have moved up to 180 s either
  // way.
  const bool NearInTime = Other >= 0 && ClockDistance(Start, Other) <= Window;
  return NearInTime || BesideOldNeighbour(AList, AIndex, ARef);
}

int FindEntry(const TPlaylist& AList, const TEntryRef& ARef, TFindResult* AResult)
{
  int Best = -1;
  int BestDistance = 0;
  bool Tie = false;
  if (ARef.IsValid())
    for (int I = 0; I < int(AList.size()); ++I) {
      if (!CountsAsEntry(AList, I, ARef))
        continue;
      // The match nearest the old row wins; a later match at the same distance marks a tie, and a
      // nearer one clears it.
      const int Distance = qAbs(I - ARef.Row);
      if (Best < 0 || Distance < BestDistance) {
        Best = I;
        BestDistance = Distance;
        Tie = false;
      } else if (Distance == BestDistance) {
        Tie = true;
      }
    }
  const TFindResult Result = Best < 0 ? frGone : Tie ? frAmbiguous : frFound;
  if (AResult)
    *AResult = Result;
  // Both ambiguous and gone return -1; only AResult tells them apart.
  return Result == frFound ? Best : -1;
}
