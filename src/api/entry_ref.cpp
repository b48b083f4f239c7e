#include "api/entry_ref.h"

#include "api/start_time.h"

#include <QStringList>
#include <cmath>

TEntryRef TEntryRef::Of(const TPlaylist& AList, int ARow)
{
  if (ARow < 0 || size_t(ARow) >= AList.size())
    return {};
  const TPlaylistItem& Item = AList[size_t(ARow)];
  return {Item.Title, Item.Duration, Item.StartTime, ARow};
}

double DurationSeconds(const QString& AText)
{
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
  const int Apart = qAbs(A - B) % SecondsPerDay;
  return qMin(Apart, SecondsPerDay - Apart);
}

} // namespace

int FindEntry(const TPlaylist& AList, const TEntryRef& ARef, TFindResult* AResult)
{
  int Best = -1;
  int BestDistance = 0;
  bool Tie = false;
  // Read only once an equal entry turns up: most look-ups are for titles that are there once.
  bool TimesRead = false;
  TStartTimeFormat Format;
  int Start = -1;
  double Window = -1;
  if (ARef.IsValid())
    for (int I = 0; I < int(AList.size()); ++I) {
      const TPlaylistItem& Item = AList[size_t(I)];
      if (Item.Title != ARef.Title || Item.Duration != ARef.Duration)
        continue;
      if (!TimesRead) {
        TimesRead = true;
        Start = Format.SecondOfDay(ARef.StartTime);
        Window = DurationSeconds(ARef.Duration);
      }
      if (Start >= 0 && Window >= 0) {
        const int Other = Format.SecondOfDay(Item.StartTime);
        if (Other < 0 || ClockDistance(Start, Other) > Window)
          continue;
      }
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
  return Result == frFound ? Best : -1;
}
