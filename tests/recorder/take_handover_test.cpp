// The hand-over of a used take from the recorder to Vexmo over the local socket.
#include "app/take_handover.h"
#include "recorder/take_handover_client.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <utime.h>

namespace {

struct TOutcome
{
  bool Ok = false;
  QString Message;
};

std::optional<TOutcome> SendAndWait(TTakeHandoverClient& AClient, const QString& AFile)
{
  std::optional<TOutcome> Result;
  AClient.Send(AFile, [&](bool AOk, const QString& AMessage) { Result = TOutcome{AOk, AMessage}; });
  vexmo::test::WaitUntil([&] { return Result.has_value(); }, 5000);
  return Result;
}

QString MakeFile(const QString& APath)
{
  QFile F(APath);
  F.open(QIODevice::WriteOnly);
  F.write("fLaC");
  return QFileInfo(APath).absoluteFilePath();
}

} // namespace

TEST(TakeHandover, TheFileReachesTheHandlerAndItsAnswerComesBack)
{
  QTemporaryDir Dir;
  const QString Socket = Dir.filePath(QStringLiteral("s"));
  QStringList Received;
  bool Succeed = true;
  TTakeHandoverServer Server([&](const QString& AFile, TTakeHandoverReply AReply) {
    Received << AFile;
    // The answer comes later, as an upload's does.
    QTimer::singleShot(50, [AReply, Succeed] {
      AReply(Succeed, Succeed ? QStringLiteral("") : QStringLiteral("HTTP 500\nInternal"));
    });
  });
  ASSERT_TRUE(Server.Listen(Socket));
  EXPECT_EQ(QFileInfo(Socket).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);

  const QString Take = MakeFile(Dir.filePath(QStringLiteral("VoiceTrack 1 ü.flac")));
  TTakeHandoverClient Client(Socket);
  auto R = SendAndWait(Client, Take);
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->Ok) << R->Message.toStdString();
  EXPECT_EQ(Received, QStringList{Take});

  Succeed = false;
  R = SendAndWait(Client, Take);
  ASSERT_TRUE(R);
  EXPECT_FALSE(R->Ok);
  EXPECT_EQ(R->Message, QStringLiteral("HTTP 500 Internal")); // one line

  // What is not an existing FLAC file never reaches the handler.
  const QString Text = MakeFile(Dir.filePath(QStringLiteral("notes.txt")));
  for (const QString& Bad :
       {Text, Dir.filePath(QStringLiteral("missing.flac")), QStringLiteral("relative.flac")}) {
    R = SendAndWait(Client, Bad);
    ASSERT_TRUE(R);
    EXPECT_FALSE(R->Ok) << Bad.toStdString();
  }
  EXPECT_EQ(Received.size(), 2);
}

TEST(TakeHandover, NoVexmoIsSaidInWordsAndAStaleSocketIsReplaced)
{
  QTemporaryDir Dir;
  const QString Socket = Dir.filePath(QStringLiteral("s"));
  TTakeHandoverClient Client(Socket);
  auto R = SendAndWait(Client, MakeFile(Dir.filePath(QStringLiteral("a.flac"))));
  ASSERT_TRUE(R);
  EXPECT_FALSE(R->Ok);
  EXPECT_TRUE(R->Message.contains(QStringLiteral("Vexmo is not running")));

  // A file left where the socket goes, as by a Vexmo that crashed.
  MakeFile(Socket);
  TTakeHandoverServer Server([](const QString&, TTakeHandoverReply AReply) { AReply(true, {}); });
  EXPECT_TRUE(Server.Listen(Socket));
  // A second Vexmo of the same installation leaves the running one's socket alone.
  TTakeHandoverServer Second([](const QString&, TTakeHandoverReply AReply) { AReply(false, {}); });
  EXPECT_FALSE(Second.Listen(Socket));
  R = SendAndWait(Client, MakeFile(Dir.filePath(QStringLiteral("b.flac"))));
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->Ok);
}

TEST(TakeHandover, SocketPathsAreThePerInstallationAndTheInsertDialogStartsAtTheNewestTake)
{
  QTemporaryDir Runtime;
  qputenv("XDG_RUNTIME_DIR", Runtime.path().toLocal8Bit());
  const QString A = TakeHandoverSocketPath(QStringLiteral("/data/a/"));
  EXPECT_TRUE(A.startsWith(Runtime.path() + QLatin1Char('/')));
  EXPECT_EQ(A, TakeHandoverSocketPath(QStringLiteral("/data/a")));
  EXPECT_NE(A, TakeHandoverSocketPath(QStringLiteral("/data/b/")));
  qunsetenv("XDG_RUNTIME_DIR");

  // Without a runtime folder: a private folder in the temporary one, never one that is a link
  // or belongs to someone else.
  QTemporaryDir Temp;
  qputenv("TMPDIR", Temp.path().toLocal8Bit());
  const QString Private = Temp.path() + QStringLiteral("/vexmo-%1").arg(::getuid());
  EXPECT_TRUE(TakeHandoverSocketPath(QStringLiteral("/data/a")).startsWith(Private + '/'));
  EXPECT_EQ(QFileInfo(Private).permissions() & 0x0077, 0);
  ASSERT_TRUE(QDir(Private).removeRecursively());
  QTemporaryDir Elsewhere;
  ASSERT_TRUE(QFile::link(Elsewhere.path(), Private));
  EXPECT_EQ(TakeHandoverSocketPath(QStringLiteral("/data/a")), QString());
  ASSERT_TRUE(QFile::remove(Private));
  ASSERT_TRUE(QDir().mkdir(Private));
  ::chmod(QFile::encodeName(Private).constData(), 0777);
  EXPECT_EQ(TakeHandoverSocketPath(QStringLiteral("/data/a")), QString());
  qunsetenv("TMPDIR");

  QTemporaryDir Dir;
  EXPECT_EQ(NewestVoiceTrack(Dir.path()), Dir.path());
  const QString Old = MakeFile(Dir.filePath(QStringLiteral("z-old.flac")));
  const QString New = MakeFile(Dir.filePath(QStringLiteral("a-new.flac")));
  MakeFile(Dir.filePath(QStringLiteral("newer.take.wav")));
  utimbuf Past{1000000000, 1000000000};
  ::utime(QFile::encodeName(Old).constData(), &Past);
  EXPECT_EQ(NewestVoiceTrack(Dir.path()), New);
}

TEST(TakeHandover, BothSidesWriteAndReadTheSameLines)
{
  EXPECT_EQ(EncodeTakeHandoverRequest({QStringLiteral("/v/Take ü.flac")}),
            QByteArray("INSERT /v/Take \xc3\xbc.flac\n"));
  struct TRequestCase
  {
    QByteArray Line;
    bool Known;
    QString File;
  };
  const TRequestCase Requests[] = {
      {"INSERT /v/a b.flac\n", true, QStringLiteral("/v/a b.flac")},
      {"  INSERT /v/a.flac \r\n", true, QStringLiteral("/v/a.flac")},
      {"INSERT  /v/a.flac\n", true, QStringLiteral(" /v/a.flac")}, // left for the check to refuse
      {"INSERT\n", false, {}},
      {"insert /v/a.flac\n", false, {}},
      {"INSERTED /v/a.flac\n", false, {}},
      {"", false, {}},
  };
  for (const TRequestCase& Case : Requests) {
    TTakeHandoverRequest Request;
    EXPECT_EQ(ParseTakeHandoverRequest(Case.Line, Request), Case.Known) << Case.Line.constData();
    if (Case.Known)
      EXPECT_EQ(Request.File, Case.File) << Case.Line.constData();
  }

  EXPECT_EQ(EncodeTakeHandoverAnswer({true, {}}), QByteArray("OK \n"));
  EXPECT_EQ(EncodeTakeHandoverAnswer({false, QStringLiteral("HTTP 500\nInternal")}),
            QByteArray("FAILED HTTP 500 Internal\n"));
  struct TAnswerCase
  {
    QByteArray Line;
    bool Ok;
    QString Message;
  };
  const TAnswerCase Answers[] = {
      {"OK inserted", true, QStringLiteral("inserted")},
      {"OK", true, {}},
      {"FAILED no entry", false, QStringLiteral("no entry")},
      {"What?", false, QStringLiteral("What?")},
  };
  for (const TAnswerCase& Case : Answers) {
    const TTakeHandoverAnswer Answer = ParseTakeHandoverAnswer(Case.Line);
    EXPECT_EQ(Answer.Ok, Case.Ok) << Case.Line.constData();
    EXPECT_EQ(Answer.Message, Case.Message) << Case.Line.constData();
  }
}

TEST(TakeHandover, SlotRequestsAndAnswersRoundTripAndMalformedLinesAreRefused)
{
  const QString Slot = QStringLiteral("1|A\\sB|3:00"); // any blank-free token
  const TTakeHandoverRequest Sent[] = {
      TakeRequest(Slot, QStringLiteral("/v/my take.flac")),
      SlotRequest(sqSelected),
      SlotRequest(sqFresh, Slot),
      SlotRequest(sqNext, Slot),
      SlotRequest(sqPrev, Slot),
      ShowRequest(),
      ShowRequest(Slot),
  };
  for (const TTakeHandoverRequest& Request : Sent) {
    const QByteArray Line = EncodeTakeHandoverRequest(Request);
    TTakeHandoverRequest Back;
    ASSERT_TRUE(ParseTakeHandoverRequest(Line, Back)) << Line.constData();
    EXPECT_EQ(Back.Verb, Request.Verb) << Line.constData();
    EXPECT_EQ(Back.Slot, Request.Slot) << Line.constData();
    EXPECT_EQ(Back.File, Request.File) << Line.constData();
    if (Request.Verb == hvSlot) {
      EXPECT_EQ(Back.Query, Request.Query) << Line.constData();
    }
  }
  EXPECT_EQ(EncodeTakeHandoverRequest(SlotRequest(sqNext, QStringLiteral("s"))),
            QByteArray("SLOT NEXT s\n"));

  const QByteArray Malformed[] = {
      "TAKE\n",        "TAKE s\n",     "TAKE s \n",       "take s /a.flac\n",
      "SLOT\n",        "SLOT FRESH\n", "SLOT NEXT a b\n", "SLOT SELECTED s\n",
      "SLOT LAST s\n", "SHOW a b\n",   "SHOWS\n",         "SLOTS SELECTED\n",
  };
  for (const QByteArray& Line : Malformed) {
    TTakeHandoverRequest Request;
    EXPECT_FALSE(ParseTakeHandoverRequest(Line, Request)) << Line.constData();
  }

  struct TAnswerCase
  {
    QByteArray Line;
    TTakeHandoverAnswerKind Kind;
    bool Ok;
    QString Message;
  };
  const TAnswerCase Answers[] = {
      {"SLOT 1|a", akSlot, true, QStringLiteral("1|a")},
      {"NONE end of the log", akNone, false, QStringLiteral("end of the log")},
      {"GONE it played", akGone, false, QStringLiteral("it played")},
      {"SLOT two tokens", akPlain, false, QStringLiteral("SLOT two tokens")},
      {"OKAY", akPlain, false, QStringLiteral("OKAY")},
  };
  for (const TAnswerCase& Case : Answers) {
    const TTakeHandoverAnswer Answer = ParseTakeHandoverAnswer(Case.Line);
    EXPECT_EQ(Answer.Kind, Case.Kind) << Case.Line.constData();
    EXPECT_EQ(Answer.Ok, Case.Ok) << Case.Line.constData();
    EXPECT_EQ(Answer.Message, Case.Message) << Case.Line.constData();
    if (Case.Kind != akPlain) {
      EXPECT_EQ(EncodeTakeHandoverAnswer(Answer), Case.Line + '\n');
    }
  }

  // Both programs' sockets of one installation lie side by side and differ.
  QTemporaryDir Runtime;
  qputenv("XDG_RUNTIME_DIR", Runtime.path().toLocal8Bit());
  const QString Quillon = QuillonSocketPath(QStringLiteral("/data/a"));
  EXPECT_TRUE(Quillon.startsWith(Runtime.path() + QLatin1Char('/')));
  EXPECT_NE(Quillon, TakeHandoverSocketPath(QStringLiteral("/data/a")));
  EXPECT_NE(Quillon, QuillonSocketPath(QStringLiteral("/data/b")));
  qunsetenv("XDG_RUNTIME_DIR");
}
