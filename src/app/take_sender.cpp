/*
 * Drives one take at a time through a chain of asynchronous requests: Tick picks the outbox's next
 * due record, Start fetches the playlist, PlaylistReady fetches the playing position, and Decide
 * either holds the take for a new slot, marks it sent, or hands it to the injected upload starter,
 * whose end lands in UploadDone. Every path ends in Finish, which clears FBusy and schedules the
 * next Tick, so FBusy is what keeps a second chain from starting. Failed requests raise FFailures
 * and can set a pause until FPausedUntil; RefreshWorked clears both and calls the outbox's
 * RetryAllNow.
 */
#include "app/take_sender.h"

#include <memory>

#include "api/outbox.h"
#include "api/request_failure.h"
#include "api/request_worker.h"
#include "api/take_decisions.h"
#include "api/take_slot.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

namespace {

QString Quoted(const QString& AText)
{
  return QLatin1Char('\'') + AText + QLatin1Char('\'');
}

} // namespace

TTakeSender::TTakeSender(TOutbox* AOutbox, TStartUpload AStartUpload, QObject* AParent)
    : QObject(AParent), FOutbox(AOutbox), FStartUpload(std::move(AStartUpload)),
      FClock([] { return QTime::currentTime(); })
{}

// Does nothing while a chain is under way; NextDue is asked with the current UTC time, so a record
// that is not yet due is left for a later tick.
void TTakeSender::Tick()
{
  if (FBusy)
    return;
  if (QDateTime::currentMSecsSinceEpoch() < FPausedUntil) {
    // Takes handed over meanwhile are counted in.
    if (WaitingCount() != FUnreachableCount)
      ShowUnreachable();
    return;
  }
  const TOutboxRecord* Record = FOutbox->NextDue(QDateTime::currentDateTimeUtc());
  if (Record)
    Start(Record->Id);
}

void TTakeSender::RefreshFailed()
{
  ++FFailures;
}

// Returns early when there was nothing to recover from, so a routine refresh does not call
// RetryAllNow; after failures it clears the streak and the pause, calls RetryAllNow and ticks.
void TTakeSender::RefreshWorked()
{
  if (FFailures == 0 && FPausedUntil == 0)
    return;
  FFailures = 0;
  FPausedUntil = 0;
  FOutbox->RetryAllNow();
  Tick();
}

void TTakeSender::Start(const QString& AId)
{
  FBusy = true;
  // Self is a QPointer, so an answer that arrives after the sender is gone is dropped instead of
  // calling into a destroyed object.
  const QPointer<TTakeSender> Self(this);
  (new TAPI([Self, AId](TAPI* ASender) {
    if (Self)
      Self->PlaylistReady(ASender, AId);
  }))->GetPlaylistContents();
}

void TTakeSender::PlaylistReady(TAPI* ASender, const QString& AId)
{
  if (!ASender->Success()) {
    StationUnreachable(ASender);
    return;
  }
  // A successful answer without a playlist becomes an empty one, so Decide always has a list to
  // search.
  FList = ASender->TakePlaylist();
  if (!FList)
    FList = std::make_unique<TPlaylist>();
  const QPointer<TTakeSender> Self(this);
  (new TAPI([Self, AId](TAPI* ASender) {
    if (Self)
      Self->PlaybackInfoReady(ASender, AId);
  }))->GetPlaybackInfo();
}

void TTakeSender::PlaybackInfoReady(TAPI* ASender, const QString& AId)
{
  if (!ASender->Success()) {
    StationUnreachable(ASender);
    return;
  }
  FInfo = ASender->PlaybackInfo();
  // Both requests worked, so the failure streak ends here; FPausedUntil is left alone, since Tick
  // only gets here once it has passed.
  FFailures = 0;
  Decide(AId);
}

void TTakeSender::StationUnreachable(TAPI* ASender)
{
  // The take itself is untouched (a body that went out stays noted); the next try waits as a
  // failed upload would, and a refresh that works again ends the wait.
  ++FFailures;
  // The wait depends on the streak count, so each further failure in a row asks RetryDelayMs for a
  // larger count.
  FPausedUntil = QDateTime::currentMSecsSinceEpoch() + RetryDelayMs(FFailures);
  FUnreachableWhy = DescribeRequestFailure(*ASender);
  ShowUnreachable();
  Finish();
}

void TTakeSender::Decide(const QString& AId)
{
  const TOutboxRecord* Record = FOutbox->Find(AId);
  // The record may have been removed or changed state while the two requests were out, so it is
  // looked up again and only a waiting take goes on.
  if (!Record || Record->State != osWaiting) {
    Finish();
    return;
  }
  const TOutboxRecord Take = *Record;
  const QString Name = QFileInfo(Take.FileName).fileName();
  const QString After = Take.Slot.After.Title;
  TSlotFind Found = sfFound;
  // Found tells why no index came back, which picks between the two hold messages.
  const int Index = FindSlotEntry(*FList, Take.Slot, &Found);
  if (Index < 0) {
    FOutbox->HoldForNewSlot(
        AId, Found == sfAmbiguous
                 ? QStringLiteral("%1 is in the playlist more than once; which one is not clear.")
                       .arg(Quoted(After))
                 : QStringLiteral("%1 is no longer in the playlist.").arg(Quoted(After)));
    Q_EMIT Status(QStringLiteral("Voice track %1 needs a new place").arg(Quoted(Name)));
    Finish();
    return;
  }
  // Only a take whose whole body went out last time is looked for, by its slot and duration.
  if (Take.BodySent && TakeAlreadyThere(*FList, Index, Take.Slot, Take.DurationMs)) {
    // The last attempt reached the station though its answer was lost.
    FOutbox->MarkSent(AId);
    Q_EMIT Sent(Take.FileName, After);
    Finish();
    return;
  }
  // Base64 makes the body four thirds of the file: a 3,145,728-byte file counts as 4,194,304
  // bytes, and 4,194,304,000 / 65,536 gives 64,000 ms of upload time.
  const qint64 UploadMs = QFileInfo(Take.FileName).size() * 4 / 3 * 1000 / CUploadBytesPerSecond;
  const TLateVerdict Late = CheckTooLate(*FList, Index, FInfo, FClock(), UploadMs, CMarginMs);
  if (Late.TooLate()) {
    FOutbox->HoldForNewSlot(AId, Late.Words);
    Q_EMIT Status(
        QStringLiteral("Voice track %1 needs a new place: %2").arg(Quoted(Name), Late.Words));
    Finish();
    return;
  }
  FOutbox->BeginSending(AId);
  // FUploadingId names this take until UploadDone or a failed start clears it, which is what
  // Abandon reads.
  FUploadingId = AId;
  const QPointer<TTakeSender> Self(this);
  // Shared by both callbacks: the progress one sets it once the last byte is out (ASent reaching
  // ATotal) and marks the record, and the done one passes it on so a failure is judged by whether
  // the station may have the whole file.
  auto BodySent = std::make_shared<bool>(false);
  QString Error;
  TAPI* Worker = FStartUpload(
      Index + 2, Take.FileName,
      [Self, AId, BodySent](qint64 ASent, qint64 ATotal) {
        if (Self && ATotal > 0 && ASent >= ATotal && !*BodySent) {
          *BodySent = true;
          Self->FOutbox->MarkBodySent(AId);
        }
      },
      [Self, AId, BodySent](TAPI* ASender) {
        if (Self)
          Self->UploadDone(ASender, AId, *BodySent);
      },
      Error);
  // No request exists, so the starter's error text serves as both the shown and the technical
  // words and the chain ends here instead of in UploadDone.
  if (!Worker) {
    FUploadingId.clear();
    TFailureVerdict Verdict;
    Verdict.Words = Error;
    Verdict.Technical = Error;
    FOutbox->MarkFailed(AId, Verdict, QDateTime::currentDateTimeUtc());
    Finish();
    return;
  }
}

void TTakeSender::UploadDone(TAPI* ASender, const QString& AId, bool ABodySent)
{
  FUploadingId.clear();
  const TOutboxRecord* Record = FOutbox->Find(AId);
  // A record gone from the outbox while uploading has nothing to mark, so only the chain ends.
  if (!Record) {
    Finish();
    return;
  }
  const QString FileName = Record->FileName;
  const QString After = Record->Slot.After.Title;
  if (ASender->Success()) {
    FOutbox->MarkSent(AId);
    Q_EMIT Sent(FileName, After);
  } else {
    // The verdict picks between a quiet retry (counted in FFailures and shown as unreachable) and
    // a refusal named in the status bar.
    const TFailureVerdict Verdict = ClassifyFailure(AttemptFailureOf(*ASender, ABodySent));
    FOutbox->MarkFailed(AId, Verdict, QDateTime::currentDateTimeUtc());
    if (Verdict.Retry) {
      ++FFailures;
      FUnreachableWhy = Verdict.Words;
      ShowUnreachable();
    } else {
      Q_EMIT Status(QStringLiteral("Voice track %1 was refused: %2")
                        .arg(Quoted(QFileInfo(FileName).fileName()), Verdict.Words));
    }
  }
  Finish();
}

void TTakeSender::Abandon()
{
  // The request goes on without us and its answer is lost, so whether the station got the take
  // is not known: it counts as possibly there, and the next start looks for it in the station's
  // log before sending it again.
  const TOutboxRecord* Record = FOutbox->Find(FUploadingId);
  // Only a record still in osSending is marked; one whose upload already finished keeps its state.
  if (Record && Record->State == osSending)
    FOutbox->MarkBodySent(FUploadingId);
  FUploadingId.clear();
}

void TTakeSender::Finish()
{
  FBusy = false;
  // The playlist is dropped so each take is decided on a freshly fetched one.
  FList.reset();
  // The next take, once this callback has unwound.
  const QPointer<TTakeSender> Self(this);
  QTimer::singleShot(0, this, [Self] {
    if (Self)
      Self->Tick();
  });
}

void TTakeSender::ShowUnreachable()
{
  const int Count = WaitingCount();
  // Stored even when zero, so Tick compares against it and stays quiet until the count changes.
  FUnreachableCount = Count;
  if (Count == 0)
    return;
  // One text per number, so that a language can say it in its own words.
  Q_EMIT Status((Count == 1 ? QStringLiteral("Station not reachable: %1 voice track waits and is "
                                             "sent when it answers (%2)")
                            : QStringLiteral("Station not reachable: %1 voice tracks wait and are "
                                             "sent when it answers (%2)"))
                    .arg(Count)
                    .arg(FUnreachableWhy));
}

int TTakeSender::WaitingCount() const
{
  // Takes being sent count as waiting too, so a take whose upload is under way is not left out of
  // the message.
  int Count = 0;
  for (const TOutboxRecord& Record : FOutbox->Records())
    if (Record.State == osWaiting || Record.State == osSending)
      ++Count;
  return Count;
}
