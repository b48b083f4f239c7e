// The outbox on disk: round trips, a crash mid-send, damaged records, files it must not touch.
#include "api/outbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Row 4 with an After entry always. A Before entry is added only when a title is given; its
// BeforeStartSecs 56503 is its 15:41:43 as seconds since midnight (15×3600 + 41×60 + 43).
TTakeSlot Slot(const QString& AAfter, const QString& ABefore = {})
{
  TTakeSlot Slot;
  Slot.Row = 4;
  Slot.After = {AAfter, "3:09", "15:38:34"};
  if (!ABefore.isEmpty()) {
    Slot.HasBefore = true;
    Slot.Before = {ABefore, "4:02", "15:41:43"};
    Slot.BeforeStartSecs = 56503;
  }
  return Slot;
}

QByteArray ReadAll(const QString& AFileName)
{
  QFile File(AFileName);
  // An unopenable file reads as empty, so a missing file compares equal to an empty array.
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

bool WriteAll(const QString& AFileName, const QByteArray& AData)
{
  QFile File(AFileName);
  // True only when the whole array was written.
  return File.open(QIODevice::WriteOnly) && File.write(AData) == AData.size();
}

// A fixed UTC instant, so retry times can be compared exactly.
const QDateTime CNow = QDateTime(QDate(2024, 5, 1), QTime(15, 30, 0), Qt::UTC);

} // namespace

TEST(Outbox, RecordsRoundTripThroughTheFile)
{
  QTemporaryDir Dir;
  const QString Name = TOutbox::DefaultFileName(Dir.path());
  TOutbox Box(Name);
  EXPECT_TRUE(Box.Load()) << qPrintable(Box.LoadProblem());
  int Changes = 0;
  // Counts Changed signals; each successful call below emits one.
  QObject::connect(&Box, &TOutbox::Changed, [&Changes] { ++Changes; });

  // The title holds a '|', a tab, a backslash before 'n', a real newline, non-ASCII letters and a
  // trailing space. The slot is stored as '|'-separated text, so all of these must survive the
  // save and load exactly.
  const QString Odd = QString::fromUtf8("Rosa | Delgado\t\\n – 東京\nDance ");
  const QString A = Box.Add(Dir.filePath("take 1 = ü.flac"), Slot(Odd, "Next"), 31480);
  const QString B = Box.Add(Dir.filePath("take2.flac"), Slot("Last"), 5000);
  const QString C = Box.Add(Dir.filePath("take3.flac"), Slot("Third", "Fourth"), 1);
  ASSERT_NE(A, B);
  EXPECT_TRUE(Box.BeginSending(A));
  EXPECT_TRUE(Box.MarkFailed(A, {true, "The station cannot be reached;\nagain", "curl: 7"}, CNow));
  EXPECT_TRUE(Box.BeginSending(B));
  EXPECT_TRUE(Box.MarkFailed(B, {false, "refused", "HTTP 400: bad"}, CNow));
  EXPECT_TRUE(Box.HoldForNewSlot(C, "Its place has gone."));
  // Three adds, two BeginSending, two MarkFailed and one HoldForNewSlot make 8.
  EXPECT_EQ(Changes, 8);
  EXPECT_TRUE(Box.SaveError().isEmpty()) << qPrintable(Box.SaveError());

  const TOutboxRecord* First = Box.Find(A);
  ASSERT_TRUE(First);
  // The first argument of the failure marks it as one to try again: A waits with one attempt, due
  // 5 s later. B's failure, marked otherwise, waits for the presenter instead.
  EXPECT_EQ(First->State, osWaiting);
  EXPECT_EQ(First->Attempts, 1);
  EXPECT_EQ(First->NextTry, CNow.addSecs(5));
  EXPECT_EQ(Box.Find(B)->State, osNeedsPresenter);
  EXPECT_EQ(Box.Find(C)->State, osNeedsNewSlot);

  // Another program reading the same file sees the same records, in order; the backup holds
  // the same text.
  TOutbox Again(Name);
  EXPECT_TRUE(Again.Load()) << qPrintable(Again.LoadProblem());
  EXPECT_EQ(Again.Records(), Box.Records());
  // Each save also writes the backup beside the file, with the same text.
  EXPECT_EQ(ReadAll(Name + ".bak"), ReadAll(Name));
  EXPECT_TRUE(Again.DisplayList()[0].startsWith(QString::fromUtf8("take 1 = ü.flac · Waiting · "
                                                                  "After: Rosa | Delgado")));
  // A newline in a title must not split the one-line display entry.
  EXPECT_FALSE(Again.DisplayList()[0].contains(u'\n'));

  // Removing keeps the take's file.
  WriteAll(Dir.filePath("take2.flac"), "fLaC");
  EXPECT_TRUE(Again.Remove(B));
  // A second removal of the same id finds nothing and reports false.
  EXPECT_FALSE(Again.Remove(B));
  EXPECT_TRUE(QFile::exists(Dir.filePath("take2.flac")));
  TOutbox Third(Name);
  Third.Load();
  // The removal was saved by Again, so a third reader sees A and C only.
  EXPECT_EQ(Third.Records().size(), 2);
  EXPECT_FALSE(Third.Find(B));
}

TEST(Outbox, StatesMoveOnlyWhereTheyMay)
{
  QTemporaryDir Dir;
  TOutbox Box(TOutbox::DefaultFileName(Dir.path()));
  Box.Load();
  const QString Id = Box.Add("/takes/a.flac", Slot("A", "B"), 1000);
  // A fresh waiting record is due at once.
  EXPECT_EQ(Box.NextDue(CNow)->Id, Id);

  // Not sending yet: nothing about an attempt applies.
  EXPECT_FALSE(Box.MarkBodySent(Id));
  // MarkBodySent, MarkFailed and Retry apply only to a record in a state that allows them; a
  // waiting record refuses all three.
  EXPECT_FALSE(Box.MarkFailed(Id, {true, "x", "y"}, CNow));
  EXPECT_FALSE(Box.Retry(Id));
  EXPECT_FALSE(Box.BeginSending("no such id"));

  // Failures back off, doubling from 5 s.
  for (int Attempt = 1; Attempt <= 3; ++Attempt) {
    ASSERT_TRUE(Box.BeginSending(Id));
    EXPECT_FALSE(Box.BeginSending(Id));
    // While a record is sending, NextDue does not offer it again.
    EXPECT_FALSE(Box.NextDue(CNow)); // not twice at once
    ASSERT_TRUE(Box.MarkFailed(Id, {true, "down", "curl"}, CNow));
    // The delay doubles per attempt: 5, 10 and 20 s for attempts 1 to 3.
    EXPECT_EQ(Box.Find(Id)->NextTry, CNow.addSecs(5 << (Attempt - 1)));
  }
  EXPECT_FALSE(Box.NextDue(CNow.addSecs(19)));
  // After the third failure the record is due at CNow + 20 s, so one second earlier nothing is
  // due.
  EXPECT_EQ(Box.NextTryTime(CNow), CNow.addSecs(20));
  // The connection is back: at once.
  EXPECT_TRUE(Box.RetryAllNow());
  // Nothing is left waiting on a delay, so the second call changes nothing and returns false.
  EXPECT_FALSE(Box.RetryAllNow());
  EXPECT_EQ(Box.NextDue(CNow)->Id, Id);

  // The body went out, then the attempt failed: the next one must check first.
  ASSERT_TRUE(Box.BeginSending(Id));
  ASSERT_TRUE(Box.MarkBodySent(Id));
  ASSERT_TRUE(Box.MarkFailed(Id, {true, "cut", "curl: 55"}, CNow));
  // The flag survives the failure, so the next attempt can tell that the station may already hold
  // the take.
  EXPECT_TRUE(Box.Find(Id)->BodySent);
  ASSERT_TRUE(Box.RetryAllNow());
  ASSERT_TRUE(Box.BeginSending(Id));
  // BeginSending clears the flag for the new attempt.
  EXPECT_FALSE(Box.Find(Id)->BodySent);

  // Refused: the presenter retries, or gives a new place.
  ASSERT_TRUE(Box.MarkFailed(Id, {false, "refused", "HTTP 400"}, CNow));
  // A refused record has no retry time; it is never due, even a day later, until the presenter
  // acts.
  EXPECT_FALSE(Box.NextDue(CNow.addDays(1)));
  EXPECT_FALSE(Box.BeginSending(Id));
  ASSERT_TRUE(Box.Retry(Id));
  // Retry starts the count afresh and drops the old error.
  EXPECT_EQ(Box.Find(Id)->Attempts, 0);
  EXPECT_TRUE(Box.Find(Id)->Error.isEmpty());
  ASSERT_TRUE(Box.HoldForNewSlot(Id, "too late"));
  // SetSlot gives a held record its new place and makes it wait again.
  ASSERT_TRUE(Box.SetSlot(Id, Slot("C", "D")));
  EXPECT_EQ(Box.Find(Id)->State, osWaiting);
  EXPECT_EQ(Box.Find(Id)->Slot.After.Title, "C");

  // Sent is final.
  ASSERT_TRUE(Box.MarkSent(Id));
  EXPECT_FALSE(Box.MarkSent(Id));
  EXPECT_FALSE(Box.SetSlot(Id, Slot("E")));
  EXPECT_FALSE(Box.HoldForNewSlot(Id, "x"));
  EXPECT_FALSE(Box.NextDue(CNow));
  // With nothing left to send there is no next try time.
  EXPECT_FALSE(Box.NextTryTime(CNow).isValid());
}

TEST(Outbox, ATakeBeingSentWhenTheProgramEndedWaitsAgain)
{
  QTemporaryDir Dir;
  const QString Name = TOutbox::DefaultFileName(Dir.path());
  QString Sending, BodyOut;
  {
    // Each change is written at once, so the file already shows both records as sending when this
    // scope ends.
    TOutbox Box(Name);
    Box.Load();
    Sending = Box.Add("/takes/a.flac", Slot("A", "B"), 1000);
    BodyOut = Box.Add("/takes/b.flac", Slot("B", "C"), 2000);
    Box.BeginSending(Sending);
    Box.BeginSending(BodyOut);
    Box.MarkBodySent(BodyOut);
    // The process is gone here: nothing after this point is written.
  }
  EXPECT_TRUE(ReadAll(Name).contains("State=sending"));
  TOutbox Box(Name);
  EXPECT_TRUE(Box.Load());
  ASSERT_EQ(Box.Records().size(), 2);
  for (const TOutboxRecord& Record : Box.Records()) {
    // On load, a record found sending becomes waiting, keeps its attempt count and gets no retry
    // time, which makes it due at once.
    EXPECT_EQ(Record.State, osWaiting);
    EXPECT_EQ(Record.Attempts, 1);
    EXPECT_FALSE(Record.NextTry.isValid());
  }
  EXPECT_FALSE(Box.Find(Sending)->BodySent);
  // BodySent is kept, so the next attempt knows the body may have arrived.
  EXPECT_TRUE(Box.Find(BodyOut)->BodySent);
  // Both are due at once; the first one added comes first.
  EXPECT_EQ(Box.NextDue(CNow)->Id, Sending);
}

TEST(Outbox, ABrokenRecordIsLeftOutAndKept)
{
  QTemporaryDir Dir;
  const QString Name = TOutbox::DefaultFileName(Dir.path());
  QByteArray Text;
  {
    TOutbox Box(Name);
    Box.Load();
    Box.Add("/takes/a.flac", Slot("A", "B"), 1000);
    Box.Add("/takes/b.flac", Slot("B", "C"), 2000);
    Box.Add("/takes/c.flac", Slot("C"), 3000);
    Text = ReadAll(Name);
  }
  // The second record's slot is cut off.
  const qsizetype At = Text.indexOf("Slot=", Text.indexOf("b.flac"));
  // Removes the last 8 characters before the end of the Slot line of the record for b.flac, which
  // leaves a slot that no longer parses.
  Text.remove(Text.indexOf('\n', At) - 8, 8);
  ASSERT_TRUE(WriteAll(Name, Text));

  TOutbox Box(Name);
  // Load reports false yet keeps every record it could read, in file order. The file stays
  // writable, unlike the unreadable-file case below.
  EXPECT_FALSE(Box.Load());
  ASSERT_EQ(Box.Records().size(), 2);
  EXPECT_EQ(Box.Records()[0].FileName, "/takes/a.flac");
  EXPECT_EQ(Box.Records()[1].FileName, "/takes/c.flac");
  EXPECT_TRUE(Box.LoadProblem().contains("the slot")) << qPrintable(Box.LoadProblem());
  EXPECT_FALSE(Box.ReadOnly());

  // The next write drops it from the file, but the text as it was stays beside it.
  Box.Add("/takes/d.flac", Slot("D"), 4000);
  EXPECT_TRUE(Box.SaveError().isEmpty()) << qPrintable(Box.SaveError());
  // The damaged text is copied to a file named after the outbox with a ".damaged-" suffix before
  // it is overwritten; exactly one such copy exists.
  const QStringList Kept = QDir(Dir.path()).entryList({"outbox.ini.damaged-*"});
  ASSERT_EQ(Kept.size(), 1);
  EXPECT_EQ(ReadAll(Dir.filePath(Kept[0])), Text);
  TOutbox Again(Name);
  EXPECT_TRUE(Again.Load()) << qPrintable(Again.LoadProblem());
  // Three records: a, c and the new d.
  EXPECT_EQ(Again.Records().size(), 3);
}

TEST(Outbox, AFileThatCannotBeReadIsNeverWrittenOver)
{
  QTemporaryDir Dir;
  const QString Name = TOutbox::DefaultFileName(Dir.path());

  // An empty file (a crash at the wrong moment on a file system without atomic renames):
  // the backup has the records.
  {
    TOutbox Box(Name);
    Box.Load();
    Box.Add("/takes/a.flac", Slot("A"), 1000);
  }
  // An empty file in place of the outbox.
  ASSERT_TRUE(WriteAll(Name, {}));
  {
    TOutbox Box(Name);
    // The records are taken from the backup, and Load reports success.
    EXPECT_TRUE(Box.Load()) << qPrintable(Box.LoadProblem());
    EXPECT_EQ(Box.Records().size(), 1);
  }

  // A file that cannot be read (here a folder in its place): shown from the backup, not
  // written.
  ASSERT_TRUE(QFile::remove(Name));
  // A folder where the outbox file should be.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("outbox.ini"));
  const QByteArray Backup = ReadAll(Name + ".bak");
  TOutbox Box(Name);
  int Failures = 0;
  QObject::connect(&Box, &TOutbox::SaveFailed, [&Failures] { ++Failures; });
  EXPECT_FALSE(Box.Load());
  // The backup's record is still shown, but the outbox will not save.
  EXPECT_TRUE(Box.ReadOnly());
  EXPECT_TRUE(Box.LoadProblem().contains("cannot be read")) << qPrintable(Box.LoadProblem());
  EXPECT_EQ(Box.Records().size(), 1);
  Box.Add("/takes/b.flac", Slot("B"), 1000);
  // The refused save emits SaveFailed once and leaves both the folder and the backup untouched.
  EXPECT_EQ(Failures, 1);
  EXPECT_FALSE(Box.SaveError().isEmpty());
  EXPECT_TRUE(QFileInfo(Name).isDir());
  EXPECT_EQ(ReadAll(Name + ".bak"), Backup);

  // Nothing is written before the file was read.
  TOutbox Unread(Dir.filePath("other.ini"));
  // Add on an outbox that was never loaded keeps its record in memory only.
  Unread.Add("/takes/c.flac", Slot("C"), 1000);
  EXPECT_FALSE(QFile::exists(Dir.filePath("other.ini")));
}

TEST(Outbox, MalformedRecordsAreRefusedInWords)
{
  // A record that parses, so each case below differs from it in a single point. The Slot line is
  // '|'-separated, and State uses the same words as the file.
  const QByteArray Good = "File=/t/a.flac\nSlot=S1|0|A|3:00||0||||-1\nDurationMs=1000\n"
                          "State=waiting\n";
  {
    QStringList Problems;
    // The section name after "Take " becomes the record's id.
    const QList<TOutboxRecord> Records = ParseOutboxText("[Take x1]\n" + Good, Problems);
    ASSERT_EQ(Records.size(), 1) << qPrintable(Problems.join('\n'));
    EXPECT_EQ(Records[0].Id, "x1");
  }
  const struct
  {
    const char* Name;
    QByteArray Text;
  } Cases[] = {
      {"no id", "[Take ]\n" + Good},
      {"odd id", "[Take a/b]\n" + Good},
      {"no file", "[Take x]\nSlot=S1|0|A|3:00||0||||-1\nDurationMs=1\nState=waiting\n"},
      {"relative file", "[Take x]\n" + QByteArray(Good).replace("/t/a", "t/a")},
      {"bad escape in file", "[Take x]\n" + QByteArray(Good).replace("/t/a", "/t/\\q")},
      {"no slot", "[Take x]\nFile=/a.flac\nDurationMs=1\nState=waiting\n"},
      {"bad slot", "[Take x]\n" + QByteArray(Good).replace("S1|0", "S1|zero")},
      {"negative duration", "[Take x]\n" + QByteArray(Good).replace("=1000", "=-5")},
      {"huge duration", "[Take x]\n" + QByteArray(Good).replace("=1000", "=99999999999999999")},
      {"unknown state", "[Take x]\n" + QByteArray(Good).replace("waiting", "lost")},
      {"bad attempts", "[Take x]\n" + Good + "Attempts=1e3\n"},
      {"bad next try", "[Take x]\n" + Good + "NextTry=tomorrow\n"},
      {"bad body flag", "[Take x]\n" + Good + "BodySent=yes\n"},
      {"not name=value", "[Take x]\n" + Good + "garbage line\n"},
      {"invalid UTF-8", "[Take x]\n" + Good + "Error=\xC3\x28\n"},
      {"NUL byte", "[Take x]\n" + Good + QByteArray("Error=a\0b\n", 10)},
      {"duplicate id", "[Take x1]\n" + Good + "[take X1]\n" + Good},
      {"binary", QByteArray("\x00\xFF\xFE[\n=\n]\r\r\n\x01", 11)},
      {"other section", "[Settings]\nA=1\n"},
      {"line outside a take", "Slot=S1\n"},
  };
  // Every bad case must add at least one problem in words. Only the duplicate case still yields a
  // record, because the first section with that id is kept.
  for (const auto& Case : Cases) {
    QStringList Problems;
    const QList<TOutboxRecord> Records = ParseOutboxText(Case.Text, Problems);
    // A duplicate keeps its first record; everything else yields none.
    EXPECT_EQ(Records.size(), QByteArray(Case.Name) == "duplicate id" ? 1 : 0) << Case.Name;
    EXPECT_FALSE(Problems.isEmpty()) << Case.Name;
  }
}
