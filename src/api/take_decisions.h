// What to do with a take at each step of its way to the station: after a failed upload, before
// a new attempt (is it there already?), and before any attempt (is its place still ahead?).
#pragma once

#include "api/http_exchange.h"
#include "api/playlist_item.h"
#include "api/take_slot.h"

#include <QString>
#include <QTime>

class TAPI;

// How an upload attempt failed, as the request worker reports it.
struct TAttemptFailure
{
  long HttpStatus = 0; // of an error reply; 0 when none arrived
  TNetworkFailure Network = nfNone;
  bool NotConfigured = false;
  QString Error; // the worker's message (the station's words, or the network client's)
  // The whole body had gone out when the attempt ended.
  bool BodySent = false;
};

// From a finished upload worker that did not succeed, in its callback.
TAttemptFailure AttemptFailureOf(const TAPI& AWorker, bool ABodySent);

struct TFailureVerdict
{
  // True: try again on its own after a while; false: the presenter must decide.
  bool Retry = false;
  QString Words;     // for the presenter
  QString Technical; // for the details
};

// No connection, a time-out, a cut transfer and the station's server errors (5xx, and 408/429)
// pass; the station refusing the take (other 4xx, or a reply that is not "OK"), a file that
// cannot be read, a certificate failure and a missing station set-up need the presenter.
TFailureVerdict ClassifyFailure(const TAttemptFailure& AFailure);

// The wait before the next try after AAttempts failed attempts in a row: 5 s, 10 s, 20 s, ...
// at most 2 minutes.
qint64 RetryDelayMs(int AAttempts);

// Whether a take recorded for the slot whose entry is AIndex in a fresh AList is there already:
// the entry right after it is a new entry (not the slot's Before) whose duration is the take's
// within a second.
bool TakeAlreadyThere(const TPlaylist& AList, int AIndex, const TTakeSlot& ASlot, qint64 ATakeMs);

enum TLateness
{
  lnInTime,
  lnPlayed,  // the slot's entry is on air or already played
  lnTooSoon, // the link comes up before the upload can be finished
};

struct TLateVerdict
{
  TLateness Lateness = lnInTime;
  int SecondsLeft = -1; // until the link comes up; -1 when not known
  QString Words;
  bool TooLate() const { return Lateness != lnInTime; }
};

// Whether a take can still reach the slot whose entry is AIndex in AList: not when that entry
// is at or above the one on air (AInfo, 1-based), nor when the link comes up (the next entry's
// start, or the end of the slot's entry at the end of the log) less than AUploadMs + AMarginMs
// after ANow. Start times that cannot be read refuse nothing. Times wrap at midnight.
TLateVerdict CheckTooLate(const TPlaylist& AList, int AIndex, const TPlaybackInfo& AInfo,
                          const QTime& ANow, qint64 AUploadMs, qint64 AMarginMs,
                          const QLocale& ALocale = QLocale::system());
