/*
 * Keeps the queue of takes waiting to be uploaded in an INI-like text file, with one "[Take <id>]"
 * section per record. Parsing is lenient: a bad take is left out with a reason, and the others are
 * kept. TOutbox holds the records in memory, and every change goes through Commit, which writes
 * the file and then a ".bak" copy of it. Load falls back to the backup when the main file is
 * missing, empty or unreadable, and blocks writing whenever a file could not be read. Load must
 * run before any change can be saved. The usual state path is waiting → sending → sent, or back to
 * waiting with a delay, or on to needs-presenter; a record can also be held for a new slot or
 * requeued.
 */
#include "api/outbox.h"

#include "base/localisation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUuid>

namespace {

// An outbox holds a few dozen records; a file far beyond that is no outbox.
constexpr qint64 CMaxFileSize = 16 * 1024 * 1024;
// The trailing space separates the prefix from the id. Its trimmed form "Take" is used to
// recognise a bare "[Take]".
const QLatin1String CSectionPrefix("Take ");

// Name is the word stored in the file, and Text is the English wording shown after translation.
// Lookups scan this table, and an unlisted state gives an empty string.
const struct
{
  TOutboxState State;
  const char* Name;
  const char* Text;
} CStates[] = {
    {osWaiting, "waiting", "Waiting"},
    {osSending, "sending", "Sending"},
    {osSent, "sent", "Sent"},
    {osNeedsPresenter, "needs-presenter", "Needs you"},
    {osNeedsNewSlot, "needs-new-slot", "Needs a new place"},
};

enum TReadResult
{
  rrRead,
  rrMissing,
  rrFailed
};

// A dangling symlink does not count as missing, so it ends up as a read failure. Reading at most
// CMaxFileSize+1 bytes is enough to tell an oversized file without reading all of it: 16 MiB plus
// one byte is rejected.
TReadResult ReadFile(const QString& AFileName, QByteArray& AData, QString& AError)
{
  const QFileInfo Info(AFileName);
  if (!Info.exists() && !Info.isSymLink())
    return rrMissing;
  QFile File(AFileName);
  if (Info.isDir() || !File.open(QIODevice::ReadOnly)) {
    AError =
        QStringLiteral("\"%1\" cannot be read: %2")
            .arg(AFileName, Info.isDir() ? QStringLiteral("it is a folder") : File.errorString());
    return rrFailed;
  }
  AData = File.read(CMaxFileSize + 1);
  if (File.error() != QFileDevice::NoError) {
    AError = QStringLiteral("\"%1\" cannot be read: %2").arg(AFileName, File.errorString());
    return rrFailed;
  }
  if (AData.size() > CMaxFileSize) {
    AError = QStringLiteral("\"%1\" is too large to be an outbox").arg(AFileName);
    return rrFailed;
  }
  return rrRead;
}

// QSaveFile writes to a temporary file and only replaces AFileName on commit, so a failure at any
// step leaves the old file whole.
bool WriteFile(const QString& AFileName, const QByteArray& AData, QString& AError)
{
  QSaveFile File(AFileName);
  if (!File.open(QIODevice::WriteOnly) || File.write(AData) != AData.size() || !File.commit()) {
    AError = QStringLiteral("\"%1\" cannot be written: %2").arg(AFileName, File.errorString());
    return false;
  }
  return true;
}

// Accepts 1 to 64 ASCII letters, digits and hyphens, which covers the UUID text that Add creates.
bool IsId(const QString& AId)
{
  if (AId.isEmpty() || AId.size() > 64)
    return false;
  for (const QChar C : AId)
    if (!(C.isLetterOrNumber() && C.unicode() < 128) && C != u'-')
      return false;
  return true;
}

// A non-negative decimal number without sign or blanks.
bool ReadCount(const QString& AText, qint64 AMax, qint64& AValue)
{
  // At most 18 digits keeps toLongLong from overflowing. Leading zeros are accepted, so "007"
  // reads as 7. A value above AMax is still stored in AValue, but the function returns false.
  if (AText.isEmpty() || AText.size() > 18)
    return false;
  for (const QChar C : AText)
    if (C < u'0' || C > u'9')
      return false;
  AValue = AText.toLongLong();
  return AValue <= AMax;
}

// Collected while scanning lines, before any value is checked. Line is the section's line, used in
// messages.
struct TRawRecord
{
  QString Section;
  int Line = 0;
  QHash<QString, QString> Values; // lower-case key -> value; the first occurrence counts
  QString Broken;                 // why the record cannot be trusted, when set
};

// The record of ARaw, or the reason it is none.
bool BuildRecord(const TRawRecord& ARaw, TOutboxRecord& ARecord, QString& AError)
{
  if (!ARaw.Broken.isEmpty()) {
    AError = ARaw.Broken;
    return false;
  }
  TOutboxRecord Record;
  // The prefix is skipped by length, so "[Take]" gives an empty id, which IsId rejects.
  Record.Id = ARaw.Section.mid(CSectionPrefix.size()).trimmed();
  if (!IsId(Record.Id)) {
    AError = QStringLiteral("the id is not one");
    return false;
  }
  // A missing optional key leaves AValue untouched and returns true, so callers preset the default
  // ("0" or empty) before calling. A missing required key sets AError and returns false.
  auto Value = [&ARaw](const char* AKey, bool ARequired, QString& AValue, QString& AError) {
    const auto It = ARaw.Values.constFind(QLatin1String(AKey));
    if (It == ARaw.Values.cend()) {
      if (ARequired)
        AError = QStringLiteral("\"%1\" is missing").arg(QLatin1String(AKey));
      return !ARequired;
    }
    AValue = *It;
    return true;
  };
  QString Text;
  QString Error;
  // Escaped texts.
  const struct
  {
    const char* Key;
    bool Required;
    QString* Target;
  } Texts[] = {
      {"file", true, &Record.FileName},
      {"error", false, &Record.Error},
      {"detail", false, &Record.Detail},
  };
  // Text is cleared for each field, so an absent optional field unescapes to an empty text.
  for (const auto& Item : Texts) {
    Text.clear();
    if (!Value(Item.Key, Item.Required, Text, AError))
      return false;
    if (!UnescapeSlotText(Text, *Item.Target, Error)) {
      AError = QStringLiteral("\"%1\" holds %2").arg(QLatin1String(Item.Key), Error);
      return false;
    }
  }
  // Checked after unescaping, on the path as it will be used.
  if (!QDir::isAbsolutePath(Record.FileName)) {
    AError = QStringLiteral("the file \"%1\" is no absolute path").arg(Record.FileName);
    return false;
  }
  if (!Value("slot", true, Text, AError))
    return false;
  if (!TakeSlotFromText(Text, Record.Slot, Error)) {
    AError = QStringLiteral("the slot: ") + Error;
    return false;
  }
  if (!Value("durationms", true, Text, AError))
    return false;
  // The cap is 2^40 ms, about 34 years.
  if (!ReadCount(Text, qint64(1) << 40, Record.DurationMs)) {
    AError = QStringLiteral("the duration \"%1\" is no number of milliseconds").arg(Text);
    return false;
  }
  if (!Value("state", true, Text, AError))
    return false;
  if (!OutboxStateFromName(Text, Record.State)) {
    AError = QStringLiteral("the state \"%1\" is unknown").arg(Text);
    return false;
  }
  // An absent Attempts means 0. The cap of 1,000,000 keeps the int conversion exact.
  Text = QStringLiteral("0");
  qint64 Attempts = 0;
  if (!Value("attempts", false, Text, AError))
    return false;
  if (!ReadCount(Text, 1000000, Attempts)) {
    AError = QStringLiteral("the attempts \"%1\" are no count").arg(Text);
    return false;
  }
  Record.Attempts = int(Attempts);
  Text.clear();
  if (!Value("nexttry", false, Text, AError))
    return false;
  if (!Text.isEmpty()) {
    // Read the same way OutboxText writes it, and kept in UTC. An absent or empty value means
    // there is no wait.
    Record.NextTry = QDateTime::fromString(Text, Qt::ISODateWithMs);
    if (!Record.NextTry.isValid()) {
      AError = QStringLiteral("the next try \"%1\" is no time").arg(Text);
      return false;
    }
    Record.NextTry = Record.NextTry.toUTC();
  }
  Text = QStringLiteral("0");
  if (!Value("bodysent", false, Text, AError))
    return false;
  // Only the exact texts "0" and "1" are accepted.
  if (Text != QLatin1String("0") && Text != QLatin1String("1")) {
    AError = QStringLiteral("\"BodySent\" is \"%1\", not 0 or 1").arg(Text);
    return false;
  }
  Record.BodySent = Text == QLatin1String("1");
  // The program that was sending it has ended: the attempt is over, its outcome unknown.
  if (Record.State == osSending) {
    Record.State = osWaiting;
    // With no NextTry, NextDue offers the record at once.
    Record.NextTry = {};
  }
  ARecord = std::move(Record);
  return true;
}

} // namespace

QString OutboxStateName(TOutboxState AState)
{
  for (const auto& Item : CStates)
    if (Item.State == AState)
      return QLatin1String(Item.Name);
  return {};
}

bool OutboxStateFromName(const QString& AName, TOutboxState& AState)
{
  for (const auto& Item : CStates)
    if (AName == QLatin1String(Item.Name)) {
      AState = Item.State;
      return true;
    }
  return false;
}

QString OutboxStateText(TOutboxState AState)
{
  for (const auto& Item : CStates)
    if (Item.State == AState)
      return QLatin1String(Item.Text);
  return {};
}

// Tabs and line breaks become spaces, so each record stays one line in a list. An error is not
// shown on a sent record, even if a loaded file holds one.
QString OutboxDisplayText(const TOutboxRecord& ARecord)
{
  // Shown in the chosen language; the file keeps the English words.
  QString Text = QFileInfo(ARecord.FileName).fileName() + QStringLiteral(" · ") +
                 TranslateText(OutboxStateText(ARecord.State)) + QStringLiteral(" · ") +
                 DescribeTakeSlot(ARecord.Slot);
  if (!ARecord.Error.isEmpty() && ARecord.State != osSent)
    Text += QStringLiteral(" · ") + TranslateText(ARecord.Error);
  for (QChar& C : Text)
    if (C == u'\n' || C == u'\r' || C == u'\t')
      C = u' ';
  return Text;
}

// Each line is decoded on its own (stateless), so bad bytes taint only that line. A tainted line,
// or one containing a NUL, is never taken as a comment, a section or a key. Inside a take, the
// first bad line is recorded in Broken, and the whole take is rejected later. Lines under a
// foreign section are skipped without further messages. Keys are lower-cased, and for a repeated
// key the first value counts.
QList<TOutboxRecord> ParseOutboxText(const QByteArray& AText, QStringList& AProblems)
{
  QByteArray Text = AText;
  if (Text.startsWith("\xEF\xBB\xBF"))
    Text.remove(0, 3);
  QList<TRawRecord> Raw;
  TRawRecord* Current = nullptr;
  bool InOther = false;
  const QList<QByteArray> Lines = Text.split('\n');
  for (qsizetype I = 0; I < Lines.size(); ++I) {
    const int LineNo = int(I + 1);
    QByteArray Bytes = Lines[I];
    if (Bytes.endsWith('\r'))
      Bytes.chop(1);
    QStringDecoder Decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString Line = QString(Decoder(Bytes)).trimmed();
    const bool BadText = Decoder.hasError() || Bytes.contains('\0');
    if (!BadText && (Line.isEmpty() || Line.startsWith(u';')))
      continue;
    // The section name is trimmed inside the brackets, so "[ Take abc ]" names "Take abc".
    if (!BadText && Line.startsWith(u'[') && Line.endsWith(u']')) {
      const QString Name = Line.mid(1, Line.size() - 2).trimmed();
      // "[Take]" is a take without an id: named as such, not as a foreign section.
      if (Name.startsWith(CSectionPrefix, Qt::CaseInsensitive) ||
          Name.compare(CSectionPrefix.trimmed(), Qt::CaseInsensitive) == 0) {
        Raw.append({Name, LineNo, {}, {}});
        Current = &Raw.last();
        InOther = false;
      } else {
        AProblems << QStringLiteral("Line %1: the section [%2] is no take; it was left out.")
                         .arg(LineNo)
                         .arg(Name);
        Current = nullptr;
        InOther = true;
      }
      continue;
    }
    if (InOther)
      continue;
    const qsizetype Equals = Line.indexOf(u'=');
    // A position of 0 means an empty key, and -1 means there is no '=' at all.
    if (BadText || Equals <= 0) {
      const QString Why = BadText ? QStringLiteral("line %1 is no UTF-8 text").arg(LineNo)
                                  : QStringLiteral("line %1 is no \"name=value\"").arg(LineNo);
      if (Current) {
        if (Current->Broken.isEmpty())
          Current->Broken = Why;
      } else {
        AProblems << QStringLiteral("Line %1 belongs to no take; it was left out.").arg(LineNo);
      }
      continue;
    }
    if (!Current) {
      AProblems << QStringLiteral("Line %1 belongs to no take; it was left out.").arg(LineNo);
      continue;
    }
    const QString Key = Line.left(Equals).trimmed().toLower();
    if (!Current->Values.contains(Key))
      Current->Values.insert(Key, Line.mid(Equals + 1).trimmed());
  }

  QList<TOutboxRecord> Records;
  // Second pass: builds each record and drops any whose id matches an earlier kept id, ignoring
  // case, so the first one wins. Section names are cut to 80 characters in messages.
  for (const TRawRecord& Item : Raw) {
    TOutboxRecord Record;
    QString Error;
    bool Ok = BuildRecord(Item, Record, Error);
    if (Ok)
      for (const TOutboxRecord& Other : Records)
        if (Other.Id.compare(Record.Id, Qt::CaseInsensitive) == 0) {
          Ok = false;
          Error = QStringLiteral("its id is taken by an earlier take");
        }
    if (Ok)
      Records.append(std::move(Record));
    else
      AProblems << QStringLiteral("The take [%1] (line %2) was left out: %3.")
                       .arg(Item.Section.left(80))
                       .arg(Item.Line)
                       .arg(Error);
  }
  return Records;
}

// Every field is written, empty ones included, and keys are written in mixed case; ParseOutboxText
// lower-cases keys before looking them up.
QByteArray OutboxText(const QList<TOutboxRecord>& ARecords)
{
  QString Text = QStringLiteral("; Takes on their way to the station.\n");
  for (const TOutboxRecord& Record : ARecords) {
    Text += QStringLiteral("\n[%1%2]\n").arg(CSectionPrefix, Record.Id);
    Text += QStringLiteral("File=%1\n").arg(EscapeSlotText(Record.FileName));
    Text += QStringLiteral("Slot=%1\n").arg(TakeSlotToText(Record.Slot));
    Text += QStringLiteral("DurationMs=%1\n").arg(Record.DurationMs);
    Text += QStringLiteral("State=%1\n").arg(OutboxStateName(Record.State));
    Text += QStringLiteral("Attempts=%1\n").arg(Record.Attempts);
    Text += QStringLiteral("Error=%1\n").arg(EscapeSlotText(Record.Error));
    Text += QStringLiteral("Detail=%1\n").arg(EscapeSlotText(Record.Detail));
    Text += QStringLiteral("NextTry=%1\n")
                .arg(Record.NextTry.isValid() ? Record.NextTry.toUTC().toString(Qt::ISODateWithMs)
                                              : QString());
    Text += QStringLiteral("BodySent=%1\n").arg(Record.BodySent ? 1 : 0);
  }
  return Text.toUtf8();
}

TOutbox::TOutbox(const QString& AFileName, QObject* AParent)
    : QObject(AParent), FFileName(AFileName)
{}

QString TOutbox::DefaultFileName(const QString& ADataFolder)
{
  return QDir(ADataFolder).filePath(QStringLiteral("outbox.ini"));
}

// Resets everything and sets FLoaded, which Save needs. The backup is read when the main file is
// missing, failed or empty. For example, with outbox.ini missing and outbox.ini.bak readable, the
// records come from the backup and messages name it. With both missing, the list is empty and
// there are no problems. FReadOnly stays set after a failed main file even when the backup reads.
// Returns true only when nothing was reported.
bool TOutbox::Load()
{
  FRecords.clear();
  FLoadProblem.clear();
  FDamagedText.clear();
  FReadOnly = false;
  FLoaded = true;
  QStringList Problems;
  QByteArray Text;
  QString Error;
  const QString Backup = FFileName + QStringLiteral(".bak");
  TReadResult Result = ReadFile(FFileName, Text, Error);
  QString Source = FFileName;
  if (Result == rrFailed) {
    // Whatever it holds is not ours to replace; the backup can still show what was there.
    FReadOnly = true;
    Problems << Error + QStringLiteral(". Nothing will be written over it.");
  }
  if (Result != rrRead || Text.isEmpty()) {
    QByteArray Kept;
    QString BackupError;
    const TReadResult BackupResult = ReadFile(Backup, Kept, BackupError);
    if (BackupResult == rrRead) {
      Text = Kept;
      Source = Backup;
    } else if (BackupResult == rrFailed) {
      // Writing would replace the backup, the only copy there may be.
      FReadOnly = true;
      Problems << BackupError + QStringLiteral(". Nothing will be written over it.");
    }
  }
  QStringList RecordProblems;
  FRecords = ParseOutboxText(Text, RecordProblems);
  // Kept so that the next Save stores the damaged text before overwriting it.
  if (!RecordProblems.isEmpty()) {
    FDamagedText = Text;
    Problems << QStringLiteral("In \"%1\":").arg(Source);
    Problems << RecordProblems;
  }
  FLoadProblem = Problems.join(u'\n');
  Q_EMIT Changed();
  return Problems.isEmpty();
}

// Ids are compared exactly here, while the parser rejects duplicates ignoring case.
const TOutboxRecord* TOutbox::Find(const QString& AId) const
{
  for (const TOutboxRecord& Record : FRecords)
    if (Record.Id == AId)
      return &Record;
  return nullptr;
}

// The pointer stays valid only until FRecords changes.
TOutboxRecord* TOutbox::Record(const QString& AId)
{
  return const_cast<TOutboxRecord*>(Find(AId));
}

QStringList TOutbox::DisplayList() const
{
  QStringList List;
  for (const TOutboxRecord& Record : FRecords)
    List << OutboxDisplayText(Record);
  return List;
}

// Returns the first waiting record, in file order, whose NextTry is unset or not later than ANow.
const TOutboxRecord* TOutbox::NextDue(const QDateTime& ANow) const
{
  for (const TOutboxRecord& Record : FRecords)
    if (Record.State == osWaiting && (!Record.NextTry.isValid() || Record.NextTry <= ANow))
      return &Record;
  return nullptr;
}

// A waiting record without NextTry counts as due at ANow. The result is invalid when nothing is
// waiting.
QDateTime TOutbox::NextTryTime(const QDateTime& ANow) const
{
  QDateTime Earliest;
  for (const TOutboxRecord& Record : FRecords) {
    if (Record.State != osWaiting)
      continue;
    const QDateTime When = Record.NextTry.isValid() ? Record.NextTry : ANow.toUTC();
    if (!Earliest.isValid() || When < Earliest)
      Earliest = When;
  }
  return Earliest;
}

// Uses a new UUID id and the absolute path, and clamps a negative duration to 0. The record stays
// in memory even if the save fails.
QString TOutbox::Add(const QString& AFileName, const TTakeSlot& ASlot, qint64 ADurationMs)
{
  TOutboxRecord Record;
  Record.Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  Record.FileName = QFileInfo(AFileName).absoluteFilePath();
  Record.Slot = ASlot;
  Record.DurationMs = qMax<qint64>(ADurationMs, 0);
  FRecords.append(Record);
  Commit();
  return Record.Id;
}

// Only a waiting record can start. Committing the sending state before the transfer lets a later
// Load see an interrupted attempt and put it back to waiting.
bool TOutbox::BeginSending(const QString& AId)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item || Item->State != osWaiting)
    return false;
  Item->State = osSending;
  ++Item->Attempts;
  Item->BodySent = false;
  Commit();
  return true;
}

bool TOutbox::MarkBodySent(const QString& AId)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item || Item->State != osSending)
    return false;
  Item->BodySent = true;
  Commit();
  return true;
}

// Allowed from any state except sent. The error, detail, wait and BodySent are cleared.
bool TOutbox::MarkSent(const QString& AId)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item || Item->State == osSent)
    return false;
  Item->State = osSent;
  Item->Error.clear();
  Item->Detail.clear();
  Item->NextTry = {};
  Item->BodySent = false;
  Commit();
  return true;
}

// With Retry set, the record goes back to waiting after RetryDelayMs of its attempt count.
// Otherwise it waits for the presenter with no retry time.
bool TOutbox::MarkFailed(const QString& AId, const TFailureVerdict& AVerdict, const QDateTime& ANow)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item || Item->State != osSending)
    return false;
  Item->Error = AVerdict.Words;
  Item->Detail = AVerdict.Technical;
  if (AVerdict.Retry) {
    Item->State = osWaiting;
    Item->NextTry = ANow.toUTC().addMSecs(RetryDelayMs(Item->Attempts));
  } else {
    Item->State = osNeedsPresenter;
    Item->NextTry = {};
  }
  Commit();
  return true;
}

// Refused for sent records and for ones already held for a new slot.
bool TOutbox::HoldForNewSlot(const QString& AId, const QString& AWords)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item ||
      (Item->State != osWaiting && Item->State != osSending && Item->State != osNeedsPresenter))
    return false;
  Item->State = osNeedsNewSlot;
  Item->Error = AWords;
  Item->Detail.clear();
  Item->NextTry = {};
  Commit();
  return true;
}

// Attempts restart at 0. BodySent is left as it is.
void TOutbox::Requeue(TOutboxRecord& ARecord)
{
  ARecord.State = osWaiting;
  ARecord.Attempts = 0;
  ARecord.Error.clear();
  ARecord.Detail.clear();
  ARecord.NextTry = {};
  Commit();
}

bool TOutbox::Retry(const QString& AId)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item || (Item->State != osNeedsPresenter && Item->State != osNeedsNewSlot))
    return false;
  Requeue(*Item);
  return true;
}

// Allowed while waiting or needing attention. Every slot change requeues the record with a fresh
// attempt count.
bool TOutbox::SetSlot(const QString& AId, const TTakeSlot& ASlot)
{
  TOutboxRecord* Item = Record(AId);
  if (!Item || Item->State == osSending || Item->State == osSent)
    return false;
  Item->Slot = ASlot;
  Requeue(*Item);
  return true;
}

// Commits only when at least one wait was cleared.
bool TOutbox::RetryAllNow()
{
  bool Any = false;
  for (TOutboxRecord& Item : FRecords)
    if (Item.State == osWaiting && Item.NextTry.isValid()) {
      Item.NextTry = {};
      Any = true;
    }
  if (Any)
    Commit();
  return Any;
}

bool TOutbox::Remove(const QString& AId)
{
  for (qsizetype I = 0; I < FRecords.size(); ++I)
    if (FRecords[I].Id == AId) {
      FRecords.removeAt(I);
      Commit();
      return true;
    }
  return false;
}

// The in-memory change stands even when saving fails. SaveFailed carries the message, and Changed
// is emitted either way.
void TOutbox::Commit()
{
  if (Save())
    FSaveError.clear();
  else
    Q_EMIT SaveFailed(FSaveError);
  Q_EMIT Changed();
}

bool TOutbox::Save()
{
  if (!FLoaded) {
    FSaveError =
        QStringLiteral("The outbox was not read yet; \"%1\" was not written.").arg(FFileName);
    return false;
  }
  if (FReadOnly) {
    FSaveError =
        QStringLiteral("\"%1\" could not be read, so it is not written over.").arg(FFileName);
    return false;
  }
  QString Error;
  // Records that did not read are kept as they were before the file is written without them.
  if (!FDamagedText.isEmpty()) {
    const QString Kept = FFileName + QStringLiteral(".damaged-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!WriteFile(Kept, FDamagedText, Error)) {
      FSaveError = Error;
      return false;
    }
    FDamagedText.clear();
  }
  const QByteArray Text = OutboxText(FRecords);
  if (!WriteFile(FFileName, Text, Error)) {
    FSaveError = Error;
    return false;
  }
  if (!WriteFile(FFileName + QStringLiteral(".bak"), Text, Error)) {
    FSaveError = QStringLiteral("The outbox was written, its backup not: ") + Error;
    return false;
  }
  return true;
}
