// The outbox: takes on their way to the station, kept on disk so that none is lost to a failed
// upload, a closed window or a crash.
//
// One file (outbox.ini in the data folder) in INI form, a section per take:
//   [Take <id>]
//   File=<escaped absolute path>   Slot=<slot text form>   DurationMs=...   State=waiting|...
//   Attempts=...   Error=...   Detail=...   NextTry=<ISO UTC or empty>   BodySent=0|1
// Texts are escaped as in the slot form (take_slot.h), so no value breaks a line. Every change
// is written at once: to a temporary file renamed over the old one, then the same to ".bak".
//
// Reading is tolerant: a record that does not read is left out and named in LoadProblem(), and
// the file as it was is kept beside it (".damaged-<time>") before the next write drops it. A
// file that cannot be read at all is never written over.
#pragma once

#include "api/take_decisions.h"
#include "api/take_slot.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

enum TOutboxState
{
  osWaiting,        // for its next try (NextTry; invalid: at once)
  osSending,        // an attempt is under way
  osSent,           // the station has it
  osNeedsPresenter, // the station refused it or the file failed: the presenter decides
  osNeedsNewSlot,   // its place has gone or comes too soon: the presenter picks another
};

// "waiting", "sending", ... as in the file; and back (false for an unknown name).
QString OutboxStateName(TOutboxState AState);
bool OutboxStateFromName(const QString& AName, TOutboxState& AState);
// For the presenter: "Waiting", "Sending", "Sent", "Needs you", "Needs a new place".
QString OutboxStateText(TOutboxState AState);

struct TOutboxRecord
{
  QString Id;       // stable for the record's life
  QString FileName; // the FLAC file, absolute
  TTakeSlot Slot;
  qint64 DurationMs = 0;
  TOutboxState State = osWaiting;
  int Attempts = 0;      // failed or started attempts since it last waited for the presenter
  QString Error;         // the last failure in words
  QString Detail;        // and its technical text
  QDateTime NextTry;     // UTC; invalid: at once
  bool BodySent = false; // the last attempt sent the whole take: check the station first

  bool operator==(const TOutboxRecord&) const = default;
};

// One line for a list: file name, state, slot and the last error.
QString OutboxDisplayText(const TOutboxRecord& ARecord);

class TOutbox : public QObject
{
  Q_OBJECT

public:
  // AFileName: the outbox file; its folder must exist. Nothing is read until Load.
  explicit TOutbox(const QString& AFileName, QObject* AParent = nullptr);

  // ADataFolder + "/outbox.ini".
  static QString DefaultFileName(const QString& ADataFolder);

  QString FileName() const { return FFileName; }

  // Reads the file (a missing or empty one from its ".bak", a missing pair as an empty outbox).
  // A record left in "sending" by a program that ended goes back to waiting, at once. Returns
  // false when something could not be read; LoadProblem() then says what in words. When the
  // file itself could not be read, the outbox holds what the backup had (if anything) and
  // never writes (ReadOnly()).
  bool Load();
  QString LoadProblem() const { return FLoadProblem; }
  bool ReadOnly() const { return FReadOnly; }
  // Why the last write failed; empty after a good one.
  QString SaveError() const { return FSaveError; }

  const QList<TOutboxRecord>& Records() const { return FRecords; }
  const TOutboxRecord* Find(const QString& AId) const;
  QStringList DisplayList() const;

  // The waiting record due first at ANow (oldest first), or none.
  const TOutboxRecord* NextDue(const QDateTime& ANow) const;
  // The earliest NextTry of a waiting record (ANow or earlier when one is due); invalid when
  // nothing waits.
  QDateTime NextTryTime(const QDateTime& ANow) const;

  // Each change below is written at once and emits Changed; a failed write leaves the change
  // in memory, sets SaveError() and emits SaveFailed. They return false (changing nothing) for
  // an unknown id or a record in a state the change does not apply to.

  // A new waiting record, due at once; returns its id.
  QString Add(const QString& AFileName, const TTakeSlot& ASlot, qint64 ADurationMs);
  // waiting -> sending, one more attempt. Call after the "already there?" check when BodySent
  // was set: it is cleared here and set again by MarkBodySent.
  bool BeginSending(const QString& AId);
  // sending: the whole take went out.
  bool MarkBodySent(const QString& AId);
  // Any state but sent -> sent (an attempt succeeded, or the take was found on the station).
  bool MarkSent(const QString& AId);
  // sending -> waiting with the next try after the back-off (ANow + RetryDelayMs), or ->
  // needs-presenter, as AVerdict says.
  bool MarkFailed(const QString& AId, const TFailureVerdict& AVerdict, const QDateTime& ANow);
  // waiting, sending or needs-presenter -> needs-new-slot, with the reason.
  bool HoldForNewSlot(const QString& AId, const QString& AWords);
  // The presenter's retry: needs-presenter or needs-new-slot -> waiting, at once, attempts
  // and error cleared.
  bool Retry(const QString& AId);
  // A new place: any state but sending or sent -> waiting with ASlot, at once.
  bool SetSlot(const QString& AId, const TTakeSlot& ASlot);
  // The connection works again: every waiting record is due at once. False when none waited.
  bool RetryAllNow();
  // The record goes (its file stays on disk).
  bool Remove(const QString& AId);

Q_SIGNALS:
  void Changed();
  void SaveFailed(const QString& AError);

private:
  TOutboxRecord* Record(const QString& AId);
  // Back to waiting, due at once, with a clean slate of attempts; saved.
  void Requeue(TOutboxRecord& ARecord);
  // Writes the file and its backup, then emits Changed.
  void Commit();
  bool Save();

  QString FFileName;
  QList<TOutboxRecord> FRecords;
  QString FLoadProblem;
  QString FSaveError;
  bool FLoaded = false;
  bool FReadOnly = false;
  // The file as read when a record of it was left out, kept before the first write.
  QByteArray FDamagedText;
};

// The records of an outbox file's text. Broken records are left out and named in AProblems
// (one line each); a record left in "sending" comes back waiting. Never fails as a whole.
QList<TOutboxRecord> ParseOutboxText(const QByteArray& AText, QStringList& AProblems);
// The file's text for the records (UTF-8, LF line ends).
QByteArray OutboxText(const QList<TOutboxRecord>& ARecords);
