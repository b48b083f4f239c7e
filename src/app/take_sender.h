// Sends the outbox's takes to the station, one at a time and oldest first, each right after the
// entry it was recorded for.
//
// For each take due: a fresh playlist and playing position; its slot's entry found in them; a
// take whose last attempt sent the whole file is first looked for on the station (then it counts
// as sent and nothing is uploaded again); a slot that is gone, on air or too close is held for the
// presenter; else the take is uploaded after its entry. Failures the connection causes wait with
// a back-off and never show a box; the station's refusals wait for the presenter with its words.
#pragma once

#include "api/playlist_item.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <functional>
#include <memory>

class TAPI;
class TOutbox;
struct TOutboxRecord;

class TTakeSender : public QObject
{
  Q_OBJECT

public:
  // Starts the upload of AFile to take the 1-based position APos, with AProgress told of the
  // bytes sent (connected before the request starts, so that a small file's only report is not
  // missed) and ADone called once it ends; nullptr (AError set) when nothing could be sent.
  using TProgress = std::function<void(qint64 ASent, qint64 ATotal)>;
  using TStartUpload = std::function<TAPI*(int APos, const QString& AFile, TProgress AProgress,
                                           std::function<void(TAPI*)> ADone, QString& AError)>;

  TTakeSender(TOutbox* AOutbox, TStartUpload AStartUpload, QObject* AParent = nullptr);

  // Looks for a take that is due and starts on it, unless one is on its way.
  void Tick();
  // A playlist request failed or worked: after failures, a working one sends every waiting
  // take at once.
  void RefreshFailed();
  void RefreshWorked();

  bool Busy() const { return FBusy; }
  // The program is ending: an upload under way may still reach the station after us.
  void Abandon();
  // The time of day on the station's clock, for the "too late" check.
  void SetClock(std::function<QTime()> AClock) { FClock = std::move(AClock); }
  // The margin a take must have before its link comes up.
  static constexpr qint64 CMarginMs = 30000;
  // The slowest upload rate counted on, in bytes per second (the file goes out in Base64).
  static constexpr qint64 CUploadBytesPerSecond = 64 * 1024;

Q_SIGNALS:
  // Something for the status bar.
  void Status(const QString& AText);
  // A take reached the station (after AAfter, the title of its slot's entry).
  void Sent(const QString& AFileName, const QString& AAfter);

private:
  void Start(const QString& AId);
  void PlaylistReady(TAPI* ASender, const QString& AId);
  void PlaybackInfoReady(TAPI* ASender, const QString& AId);
  void Decide(const QString& AId);
  void UploadDone(TAPI* ASender, const QString& AId, bool ABodySent);
  // A request before the upload failed: the take stays as it is, the sender waits a while.
  void StationUnreachable(TAPI* ASender);
  void Finish();
  // "Station not reachable: N voice tracks wait ..." in the status bar.
  void ShowUnreachable();
  int WaitingCount() const;

  TOutbox* FOutbox;
  TStartUpload FStartUpload;
  std::function<QTime()> FClock;
  bool FBusy = false;
  QString FUploadingId; // the take whose upload is under way
  int FFailures = 0;    // requests failed in a row
  qint64 FPausedUntil = 0;
  std::unique_ptr<TPlaylist> FList;
  TPlaybackInfo FInfo;
  QString FUnreachableWhy;
  int FUnreachableCount = -1; // the count the last such message named
};
