/*
 * Works out the seconds left in a playlist entry from its text start time and duration against a
 * time of day, folding across midnight, and puts a number of seconds into words.
 */
#include "app/time_left.h"

#include "api/entry_ref.h"
#include "api/take_slot.h"

#include <QStringList>
#include <cmath>

int SecondsUntilEnd(const QString& AStartTime, const QString& ADuration, const QTime& ANow)
{
  const int Start = StartTimeSecs(AStartTime);
  const double Length = DurationSeconds(ADuration);
  if (Start < 0 || Length < 0 || !ANow.isValid())
    return CTimeUnknown;
  constexpr int Day = 24 * 60 * 60;
  // The length is rounded up, so 90.2 s counts as 91. Example: start 23:59:00 (86,340 s), now
  // 00:00:10 (10 s): 86,340 + 91 − 10 = 86,421, which modulo a day is 21 seconds left.
  int Left = Start + int(std::ceil(Length)) - ANow.msecsSinceStartOfDay() / 1000;
  // C++'s % keeps the sign, so Left lies strictly between −Day and Day; start 00:00:10, length 0,
  // now 23:59:50 gives −86,380, which the correction turns into 20.
  Left %= Day;
  if (Left > Day / 2)
    Left -= Day;
  else if (Left < -Day / 2)
    Left += Day;
  return Left < 0 ? CEntryEnded : Left;
}

QString SpokenSeconds(int ASeconds)
{
  // Minutes and seconds are taken modulo 60: 3725 gives 1 hour, 2 minutes, 5 seconds.
  const int Hours = ASeconds / 3600;
  const int Minutes = ASeconds / 60 % 60;
  const int Seconds = ASeconds % 60;
  const auto Part = [](int ACount, const char* AOne, const char* AMany) {
    return QStringLiteral("%1 %2").arg(ACount).arg(QLatin1String(ACount == 1 ? AOne : AMany));
  };
  QStringList Parts;
  if (Hours > 0)
    Parts << Part(Hours, "hour", "hours");
  if (Minutes > 0)
    Parts << Part(Minutes, "minute", "minutes");
  if (Seconds > 0 || Parts.isEmpty())
    Parts << Part(Seconds, "second", "seconds");
  return Parts.join(QLatin1Char(' '));
}
