/*
 * Keeps a take's place in the playlist by the entries around it, and finds that place again when
 * the list has moved. MakeTakeSlot copies the texts of the entry at an index and of the entry
 * after it. FindSlotEntry later looks for that entry in a fresh list by title and duration. It
 * prefers a match that Before still follows, then the one nearest the old row. TakeSlotToText and
 * TakeSlotFromText turn a slot into one "|"-separated line and back, escaping each text so no
 * separator or blank remains. The time and duration readers feed AirsAtSecs and DescribeTakeSlot.
 */
#include "api/take_slot.h"

#include "api/entry_ref.h"

#include "api/start_time.h"
#include "base/localisation.h"

#include <QStringList>
#include <cstdlib>
#include <utility>

namespace {

// Used both to range-check seconds since midnight and to wrap a sum past midnight back into the
// day.
constexpr int CSecsPerDay = 24 * 60 * 60;
// The first field of the text form; a later layout gets another tag.
const QLatin1String CSlotTag("S1");
// Tag, row, After's three texts, the end-of-log mark, Before's three texts and BeforeStartSecs:
// ten in all.
constexpr int CSlotFields = 10;

// Digits only, at most nine of them (no sign, no blanks); -1 otherwise.
qint64 Digits(QStringView AText)
{
  // Nine digits keep the value below 10^9, so the sum cannot overflow; callers check the range
  // they need. Leading zeros are accepted: "007" gives 7.
  if (AText.isEmpty() || AText.size() > 9)
    return -1;
  qint64 Value = 0;
  for (const QChar C : AText) {
    if (C < u'0' || C > u'9')
      return -1;
    Value = Value * 10 + (C.unicode() - u'0');
  }
  return Value;
}

// Callers pass proper surrogate pairs through before asking, so a surrogate seen here is a lone
// half.
bool NeedsEscape(QChar AChar)
{
  if (AChar.isSpace() || AChar.isSurrogate())
    return true;
  switch (AChar.category()) {
  case QChar::Other_Control:
  case QChar::Other_Format:
  case QChar::Separator_Line:
  case QChar::Separator_Paragraph:
    return true;
  default:
    return false;
  }
}

QString SlotEntryName(const TSlotEntry& AEntry)
{
  return AEntry.Title.isEmpty() ? QStringLiteral("(untitled)") : AEntry.Title;
}

} // namespace

QTime TTakeSlot::BeforeStart() const
{
  // An unknown start (-1) or an out-of-range one gives a null QTime rather than a wrapped time.
  if (BeforeStartSecs < 0 || BeforeStartSecs >= CSecsPerDay)
    return {};
  return QTime(0, 0).addSecs(BeforeStartSecs);
}

int TTakeSlot::AirsAtSecs(const QLocale& ALocale) const
{
  if (HasBefore)
    return BeforeStartSecs >= 0 && BeforeStartSecs < CSecsPerDay ? BeforeStartSecs : -1;
  const int Start = StartTimeSecs(After.StartTime, ALocale);
  const qint64 Length = DurationTextMs(After.Duration);
  if (Start < 0 || Length < 0)
    return -1;
  // Duration is rounded to whole seconds, then wrapped: start 86280 s (23:58:00) plus "3:30.6"
  // (210600 ms gives 211 s) is 86491, which becomes 91, i.e. 00:01:31.
  return int((Start + (Length + 500) / 1000) % CSecsPerDay);
}

TTakeSlot MakeTakeSlot(const TPlaylist& AList, int AIndex, const QLocale& ALocale)
{
  TTakeSlot Slot;
  // A negative or past-the-end index leaves Row at -1, so IsValid() is false.
  if (AIndex < 0 || size_t(AIndex) >= AList.size())
    return Slot;
  const TPlaylistItem& Item = AList[size_t(AIndex)];
  Slot.After = {Item.Title, Item.Duration, Item.StartTime};
  Slot.Row = AIndex;
  if (size_t(AIndex) + 1 < AList.size()) {
    const TPlaylistItem& Next = AList[size_t(AIndex) + 1];
    Slot.HasBefore = true;
    Slot.Before = {Next.Title, Next.Duration, Next.StartTime};
    // HasBefore can be true while BeforeStartSecs stays -1, when Before's start text does not
    // parse.
    Slot.BeforeStartSecs = StartTimeSecs(Next.StartTime, ALocale);
  }
  return Slot;
}

QString DescribeTakeSlot(const TTakeSlot& ASlot, const QLocale& ALocale)
{
  if (!ASlot.IsValid())
    return TranslateText(QStringLiteral("No place in the playlist"));
  QString Text = TranslateText(QStringLiteral("After: %1")).arg(SlotEntryName(ASlot.After));
  if (ASlot.HasBefore)
    Text += QStringLiteral(" · ") +
            TranslateText(QStringLiteral("Before: %1")).arg(SlotEntryName(ASlot.Before));
  else
    Text += QStringLiteral(" · ") + TranslateText(QStringLiteral("at the end of the log"));
  // Before's start as the playlist showed it; at the end of the log, computed in the same
  // format the playlist uses.
  QString Time;
  if (ASlot.HasBefore) {
    // Before's text is shown as the playlist had it, and only when it parsed as a time.
    if (ASlot.BeforeStartSecs >= 0)
      Time = ASlot.Before.StartTime;
  } else if (const int Secs = ASlot.AirsAtSecs(ALocale); Secs >= 0) {
    Time = ALocale.toString(QTime(0, 0).addSecs(Secs), TStartTimeFormat(ALocale).TimeFormat());
  }
  if (!Time.isEmpty())
    Text += QStringLiteral(" · ") + TranslateText(QStringLiteral("airs about %1")).arg(Time);
  // One line, whatever the titles hold.
  for (QChar& C : Text)
    if (C == u'\n' || C == u'\r' || C == u'\t' || C.category() == QChar::Separator_Line ||
        C.category() == QChar::Separator_Paragraph)
      C = u' ';
  return Text;
}

QString EscapeSlotText(const QString& AText)
{
  QString Result;
  Result.reserve(AText.size() + 8);
  for (qsizetype I = 0; I < AText.size(); ++I) {
    const QChar C = AText[I];
    // A proper pair stays as it is; a lone half cannot be written as UTF-8 and is escaped.
    if (C.isHighSurrogate() && I + 1 < AText.size() && AText[I + 1].isLowSurrogate()) {
      Result += C;
      Result += AText[++I];
      continue;
    }
    // The backslash is escaped itself, so every backslash in the result starts an escape and
    // decoding is unambiguous.
    switch (C.unicode()) {
    case u'\\':
      Result += QLatin1String("\\\\");
      continue;
    case u'|':
      Result += QLatin1String("\\p");
      continue;
    case u'"':
      // A command line takes it for quoting: written with the escape every reader knows.
      Result += QLatin1String("\\u0022");
      continue;
    case u' ':
      Result += QLatin1String("\\s");
      continue;
    case u'\t':
      Result += QLatin1String("\\t");
      continue;
    case u'\n':
      Result += QLatin1String("\\n");
      continue;
    case u'\r':
      Result += QLatin1String("\\r");
      continue;
    default:
      break;
    }
    if (NeedsEscape(C))
      Result += QLatin1String("\\u") +
                QStringLiteral("%1").arg(C.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    else
      Result += C;
  }
  return Result;
}

bool UnescapeSlotText(const QString& AText, QString& AResult, QString& AError)
{
  // Works on a local copy, so AResult is written only when the whole text decodes.
  QString Result;
  Result.reserve(AText.size());
  for (qsizetype I = 0; I < AText.size(); ++I) {
    const QChar C = AText[I];
    if (C.isHighSurrogate() && I + 1 < AText.size() && AText[I + 1].isLowSurrogate()) {
      Result += C;
      Result += AText[++I];
      continue;
    }
    // A raw "|" or blank cannot come from EscapeSlotText, so the text is refused rather than taken
    // as it stands.
    if (C == u'|' || NeedsEscape(C)) {
      AError = QStringLiteral("a character that must be escaped (U+%1) at position %2")
                   .arg(C.unicode(), 4, 16, QLatin1Char('0'))
                   .arg(I + 1);
      return false;
    }
    if (C != u'\\') {
      Result += C;
      continue;
    }
    if (I + 1 >= AText.size()) {
      AError = QStringLiteral("a \"\\\" at the end");
      return false;
    }
    const QChar E = AText[++I];
    switch (E.unicode()) {
    case u'\\':
      Result += u'\\';
      break;
    case u'p':
      Result += u'|';
      break;
    case u's':
      Result += u' ';
      break;
    case u't':
      Result += u'\t';
      break;
    case u'n':
      Result += u'\n';
      break;
    case u'r':
      Result += u'\r';
      break;
    case u'u': {
      const QStringView Hex = QStringView(AText).mid(I + 1, 4);
      // Exactly four hex digits (toUInt alone would take a sign or blanks).
      bool Ok = Hex.size() == 4;
      for (const QChar H : Hex)
        Ok = Ok &&
             ((H >= u'0' && H <= u'9') || (H >= u'a' && H <= u'f') || (H >= u'A' && H <= u'F'));
      const uint Code = Ok ? Hex.toUInt(nullptr, 16) : 0;
      if (!Ok) {
        AError = QStringLiteral("\"\\u\" without four hex digits at position %1").arg(I);
        return false;
      }
      Result += QChar(char16_t(Code));
      I += 4;
      break;
    }
    default:
      AError = QStringLiteral("an unknown escape \"\\%1\" at position %2").arg(E).arg(I);
      return false;
    }
  }
  AResult = std::move(Result);
  return true;
}

QString TakeSlotToText(const TTakeSlot& ASlot)
{
  // Only the texts are escaped. Row and the seconds are plain numbers with no "|", so splitting on
  // "|" gives the fields back.
  const QStringList Fields = {CSlotTag,
                              QString::number(ASlot.Row),
                              EscapeSlotText(ASlot.After.Title),
                              EscapeSlotText(ASlot.After.Duration),
                              EscapeSlotText(ASlot.After.StartTime),
                              ASlot.HasBefore ? QStringLiteral("1") : QStringLiteral("0"),
                              EscapeSlotText(ASlot.Before.Title),
                              EscapeSlotText(ASlot.Before.Duration),
                              EscapeSlotText(ASlot.Before.StartTime),
                              QString::number(ASlot.BeforeStartSecs)};
  return Fields.join(u'|');
}

bool TakeSlotFromText(const QString& AText, TTakeSlot& ASlot, QString& AError)
{
  // split always returns at least one element, so first() is defined even for empty text.
  const QStringList Fields = AText.split(u'|');
  // The tag is checked before the count, so a later layout with other fields is reported as not a
  // slot.
  if (Fields.first() != CSlotTag) {
    AError = QStringLiteral("not a slot (it does not start with \"%1|\")").arg(CSlotTag);
    return false;
  }
  if (Fields.size() != CSlotFields) {
    AError = QStringLiteral("a slot has %1 fields, not %2").arg(Fields.size()).arg(CSlotFields);
    return false;
  }
  TTakeSlot Slot;
  const qint64 Row = Digits(Fields[1]);
  if (Row < 0 || Row > 1000000) {
    AError = QStringLiteral("the row \"%1\" is no number of a playlist entry").arg(Fields[1]);
    return false;
  }
  Slot.Row = int(Row);
  if (Fields[5] != QLatin1String("0") && Fields[5] != QLatin1String("1")) {
    AError = QStringLiteral("the end-of-log mark \"%1\" is neither 0 nor 1").arg(Fields[5]);
    return false;
  }
  Slot.HasBefore = Fields[5] == QLatin1String("1");
  // Maps each text field's position to the member it fills and the name used in the error.
  const struct
  {
    int Field;
    QString* Target;
    const char* Name;
  } Texts[] = {
      {2, &Slot.After.Title, "title"},
      {3, &Slot.After.Duration, "duration"},
      {4, &Slot.After.StartTime, "start time"},
      {6, &Slot.Before.Title, "next title"},
      {7, &Slot.Before.Duration, "next duration"},
      {8, &Slot.Before.StartTime, "next start time"},
  };
  for (const auto& Text : Texts) {
    QString Error;
    if (!UnescapeSlotText(Fields[Text.Field], *Text.Target, Error)) {
      AError = QStringLiteral("the %1 holds %2").arg(QLatin1String(Text.Name), Error);
      return false;
    }
  }
  const QString& Secs = Fields[9];
  // "-1" is the only negative form accepted; "-2", "+5" or " 5" fail because Digits takes digits
  // only.
  const qint64 SecsValue = Secs == QLatin1String("-1") ? -1 : Digits(Secs);
  if ((SecsValue < 0 && Secs != QLatin1String("-1")) || SecsValue >= CSecsPerDay) {
    AError = QStringLiteral("the start second \"%1\" is no time of day").arg(Secs);
    return false;
  }
  Slot.BeforeStartSecs = int(SecsValue);
  // An end-of-log slot must hold exactly what MakeTakeSlot leaves at the end of the log: empty
  // Before texts and -1.
  if (!Slot.HasBefore && (Slot.BeforeStartSecs != -1 || !Slot.Before.Title.isEmpty() ||
                          !Slot.Before.Duration.isEmpty() || !Slot.Before.StartTime.isEmpty())) {
    AError = QStringLiteral("a slot at the end of the log names a next entry");
    return false;
  }
  // The slot is built locally and moved out only after every check, so ASlot stays as it was on
  // failure.
  ASlot = std::move(Slot);
  return true;
}

int StartTimeSecs(const QString& AText, const QLocale& ALocale)
{
  const QString Text = AText.trimmed();
  if (Text.isEmpty())
    return -1;
  QTime Time = ALocale.toTime(Text, TStartTimeFormat(ALocale).TimeFormat());
  if (!Time.isValid()) {
    // The station's own form, kept when it made no valid time in the user's format.
    const QStringList Pieces = Text.split(u':');
    if (Pieces.size() != 3)
      return -1;
    qint64 Values[3];
    for (int I = 0; I < 3; ++I)
      if ((Values[I] = Digits(Pieces[I].trimmed())) < 0)
        return -1;
    // Clamping to 99 keeps the int conversion in range; a value such as "25:00:00" still makes an
    // invalid QTime and gives -1.
    Time = QTime(int(qMin<qint64>(Values[0], 99)), int(qMin<qint64>(Values[1], 99)),
                 int(qMin<qint64>(Values[2], 99)));
    if (!Time.isValid())
      return -1;
  }
  // Milliseconds are dropped, so 15:41:43.900 counts as 55303 s.
  return Time.msecsSinceStartOfDay() / 1000;
}

qint64 DurationTextMs(const QString& AText)
{
  const QString Text = AText.trimmed();
  const QStringList Pieces = Text.split(u':');
  // Empty text splits into one empty piece, which Digits refuses, so the result is -1.
  if (Pieces.size() > 3)
    return -1;
  QString Last = Pieces.last();
  qint64 FractionMs = 0;
  // The separator that is absent gives -1, so qMax picks the one that is there.
  const qsizetype Point = qMax(Last.indexOf(u'.'), Last.indexOf(u','));
  if (Point >= 0) {
    const QString Fraction = Last.mid(Point + 1);
    if (Digits(Fraction) < 0)
      return -1;
    // The fraction is padded and cut to three digits: ",5" gives 500 ms and ".12345" gives 123 ms,
    // so "3:30,5" gives 210500.
    FractionMs = Digits((Fraction + QLatin1String("00")).left(3));
    Last.truncate(Point);
  }
  qint64 Total = 0;
  for (qsizetype I = 0; I < Pieces.size(); ++I) {
    const qint64 Value = Digits(I + 1 == Pieces.size() ? QStringView(Last) : Pieces[I]);
    if (Value < 0)
      return -1;
    // Below the first piece, minutes and seconds stay under 60.
    if (I > 0 && Value >= 60)
      return -1;
    Total = Total * 60 + Value;
  }
  return Total * 1000 + FractionMs;
}

int FindSlotEntry(const TPlaylist& AList, const TTakeSlot& ASlot, TSlotFind* AResult)
{
  // The index is bounds-checked, so probing I + 1 or I + 2 past the end is just no match.
  auto Matches = [&AList](size_t AIndex, const TSlotEntry& AEntry) {
    return AIndex < AList.size() && AList[AIndex].Title == AEntry.Title &&
           AList[AIndex].Duration == AEntry.Duration;
  };
  // The same rule as for any entry aimed at: an equal entry far away in time, away from Before,
  // is a twin (a jingle that comes round again), not the slot's entry.
  TEntryRef After{
      ASlot.After.Title, ASlot.After.Duration, ASlot.After.StartTime, qMax(ASlot.Row, 0), {}, {}};
  if (ASlot.HasBefore)
    After.Next = ASlot.Before.Title;
  int Best = -1;
  bool Tie = false;
  // Lower is better: first whether Before follows, then the distance from the old row.
  std::pair<int, qint64> BestScore{0, 0};
  for (size_t I = 0; I < AList.size(); ++I) {
    if (!CountsAsEntry(AList, int(I), After))
      continue;
    // At the end of the log, being followed means being the last entry.
    const bool Followed = !ASlot.HasBefore
                              ? I + 1 == AList.size()
                              : Matches(I + 1, ASlot.Before) || Matches(I + 2, ASlot.Before);
    // Pairs compare element by element: a followed entry five rows away, {0, 5}, beats an
    // unfollowed one at the old row, {1, 0}.
    const std::pair<int, qint64> Score{Followed ? 0 : 1,
                                       std::llabs(qint64(I) - qint64(qMax(ASlot.Row, 0)))};
    // A strictly better score clears the tie flag, so only a tie at the final best score counts.
    if (Best < 0 || Score < BestScore) {
      Best = int(I);
      BestScore = Score;
      Tie = false;
    } else if (Score == BestScore) {
      Tie = true;
    }
  }
  // With the old row at 5, two followed matches at rows 3 and 7 both score {0, 2} and are
  // ambiguous.
  const TSlotFind Result = Best < 0 ? sfGone : Tie ? sfAmbiguous : sfFound;
  if (AResult)
    *AResult = Result;
  return Result == sfFound ? Best : -1;
}
