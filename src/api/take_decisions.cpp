#include "api/take_decisions.h"

#include "api/request_worker.h"
#include "api/take_slot.h"

#include <cstdlib>

namespace {

constexpr qint64 CFirstRetryMs = 5000;
constexpr qint64 CMaxRetryMs = 2 * 60 * 1000;
constexpr qint64 CMsPerDay = 24 * 60 * 60 * 1000;

QString NetworkWords(TNetworkFailure AFailure)
{
  switch (AFailure) {
  case nfRefused:
    return QStringLiteral("The station cannot be reached");
  case nfHostNotFound:
    return QStringLiteral("The station's address cannot be found");
  case nfTimeout:
    return QStringLiteral("The station does not answer in time");
  default:
    return QStringLiteral("The connection to the station failed");
  }
}

} // namespace

TAttemptFailure AttemptFailureOf(const TAPI& AWorker, bool ABodySent)
{
  TAttemptFailure Failure;
  Failure.HttpStatus = AWorker.HttpStatus();
  Failure.Network = AWorker.NetworkFailure();
  Failure.NotConfigured = AWorker.IsNotConfigured();
  Failure.Error = AWorker.Error();
  Failure.BodySent = ABodySent;
  return Failure;
}

TFailureVerdict ClassifyFailure(const TAttemptFailure& AFailure)
{
  const QString Again = QStringLiteral("; trying again by itself.");
  if (AFailure.NotConfigured)
    return {false, QStringLiteral("No station is set up. Please open Settings."), AFailure.Error};
  if (AFailure.HttpStatus == 0 && AFailure.Network != nfNone) {
    // A certificate the system does not trust stays untrusted however often it is tried.
    if (AFailure.Network == nfTls)
      return {false,
              QStringLiteral("The station's secure connection cannot be trusted. Please check "
                             "its address and certificate."),
              AFailure.Error};
    QString Words = NetworkWords(AFailure.Network);
    if (AFailure.BodySent)
      Words += QStringLiteral(" after the whole take went out");
    return {true, Words + Again, AFailure.Error};
  }
  if (AFailure.HttpStatus != 0) {
    const QString Technical =
        QStringLiteral("HTTP %1: %2").arg(AFailure.HttpStatus).arg(AFailure.Error);
    // The station's own trouble, or "too busy now": another try later may well work.
    if (AFailure.HttpStatus >= 500 || AFailure.HttpStatus == 408 || AFailure.HttpStatus == 429)
      return {true,
              QStringLiteral("The station had a problem (HTTP %1)").arg(AFailure.HttpStatus) +
                  Again,
              Technical};
    return {false, QStringLiteral("The station refused the take: ") + AFailure.Error, Technical};
  }
  // A reply that is not "OK", or a file that could not be read here: the same again would fail
  // the same way.
  const QString Error =
      AFailure.Error.isEmpty() ? QStringLiteral("the upload failed") : AFailure.Error;
  return {false, QStringLiteral("The take was not accepted: ") + Error, Error};
}

qint64 RetryDelayMs(int AAttempts)
{
  if (AAttempts <= 1)
    return CFirstRetryMs;
  // Doubling past the cap only needs a few steps; the shift stays small.
  const int Shift = qMin(AAttempts - 1, 10);
  return qMin(CFirstRetryMs << Shift, CMaxRetryMs);
}

bool TakeAlreadyThere(const TPlaylist& AList, int AIndex, const TTakeSlot& ASlot, qint64 ATakeMs)
{
  if (AIndex < 0 || size_t(AIndex) + 1 >= AList.size() || ATakeMs < 0)
    return false;
  const TPlaylistItem& Next = AList[size_t(AIndex) + 1];
  if (ASlot.HasBefore && Next.Title == ASlot.Before.Title && Next.Duration == ASlot.Before.Duration)
    return false;
  const qint64 Shown = DurationTextMs(Next.Duration);
  // The station shows whole seconds (rounded) or hundredths.
  return Shown >= 0 && std::llabs(Shown - ATakeMs) < 1000;
}

TLateVerdict CheckTooLate(const TPlaylist& AList, int AIndex, const TPlaybackInfo& AInfo,
                          const QTime& ANow, qint64 AUploadMs, qint64 AMarginMs,
                          const QLocale& ALocale)
{
  TLateVerdict Verdict;
  if (AIndex < 0 || size_t(AIndex) >= AList.size()) {
    Verdict.Lateness = lnPlayed;
    Verdict.Words = QStringLiteral("The take's place is no longer in the playlist.");
    return Verdict;
  }
  if (AInfo.PlaylistPos >= 1 && AIndex + 1 <= AInfo.PlaylistPos) {
    Verdict.Lateness = lnPlayed;
    Verdict.Words = AIndex + 1 == AInfo.PlaylistPos
                        ? QStringLiteral("The entry before the take is on air already.")
                        : QStringLiteral("The entry before the take has been played already.");
    return Verdict;
  }
  // When the link comes up: the next entry's start, or at the end of the log the end of the
  // slot's entry.
  int LinkSecs = -1;
  if (size_t(AIndex) + 1 < AList.size()) {
    LinkSecs = StartTimeSecs(AList[size_t(AIndex) + 1].StartTime, ALocale);
  } else {
    const TPlaylistItem& Item = AList[size_t(AIndex)];
    const int Start = StartTimeSecs(Item.StartTime, ALocale);
    const qint64 Length = DurationTextMs(Item.Duration);
    if (Start >= 0 && Length >= 0)
      LinkSecs = int((Start + (Length + 500) / 1000) % (24 * 60 * 60));
  }
  if (LinkSecs < 0 || !ANow.isValid())
    return Verdict;
  // Within half a day either way: a link just after midnight is ahead of a late evening.
  qint64 LeftMs = qint64(LinkSecs) * 1000 - ANow.msecsSinceStartOfDay();
  if (LeftMs >= CMsPerDay / 2)
    LeftMs -= CMsPerDay;
  else if (LeftMs < -CMsPerDay / 2)
    LeftMs += CMsPerDay;
  Verdict.SecondsLeft = LeftMs < 0 ? 0 : int(LeftMs / 1000);
  if (LeftMs < AUploadMs + AMarginMs) {
    Verdict.Lateness = lnTooSoon;
    Verdict.Words = LeftMs <= 0 ? QStringLiteral("The take's place has come up already.")
                                : QStringLiteral("The take's place comes up in %1 s, too soon "
                                                 "for the upload.")
                                      .arg(LeftMs / 1000);
  }
  return Verdict;
}
