// How long until a playlist entry ends, worked out from its shown start time and duration, and
// said in words for the screen reader.
#pragma once

#include <QString>
#include <QTime>

// SecondsUntilEnd's answers that are no number of seconds.
constexpr int CEntryEnded = -1;
constexpr int CTimeUnknown = -2;

// Seconds from ANow until the entry that starts at AStartTime (as the playlist shows it) and
// lasts ADuration (as the station sends it) ends; CEntryEnded once it has, CTimeUnknown when
// either text is no time. Start times carry no date: the end is taken as the one nearest to ANow,
// so an entry that ends just after midnight is not twenty-four hours away.
int SecondsUntilEnd(const QString& AStartTime, const QString& ADuration, const QTime& ANow);

// "1 hour 2 minutes 5 seconds", "3 minutes", "1 second"; the parts that are 0 left out, "0
// seconds" for 0.
QString SpokenSeconds(int ASeconds);
