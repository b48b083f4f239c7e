// The hand-over of a used take from the recorder to Vexmo over the local socket.
#include "app/take_handover.h"
#include "recorder/take_handover_client.h"
#include "support/app_fixture.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <ftw.h>
#include <optional>
#include <sys/stat.h>
#include <utime.h>

namespace {

struct TOutcome
{
  bool Ok = false;
  QString Message;
};

// Carries what the client's callback reported for one send. Ok starts false, so an outcome built
// without arguments reads as a failure.
std::optional<TOutcome> SendAndWait(TTakeHandoverClient& AClient, const QString& AFile)
{
  std::optional<TOutcome> Result;
  // The callback is the only place that fills Result, and the wait below polls for exactly that.
  AClient.Send(AFile, [&](bool AOk, const QString& AMessage) { Result = TOutcome{AOk, AMessage}; });
  // The wait's own result is ignored. A timeout after 5000 ms shows up as an empty optional, which
  // every caller checks with ASSERT_TRUE before dereferencing.
  vexmo::test::WaitUntil([&] { return Result.has_value(); }, 5000);
  return Result;
}

// Files by the bytes of their names, which Qt cannot name when they are not UTF-8.
bool WriteBytes(const QByteArray& AName, const QByteArray& AData)
{
  // The name is passed to fopen as raw bytes, so a name that is not UTF-8 is created exactly as
  // given.
  FILE* File = std::fopen(AName.constData(), "wb");
  if (!File)
    return false;
  // Written is true only when fwrite accepted every byte. An empty array writes zero of zero and
  // counts as written.
  const bool Written =
      std::fwrite(AData.constData(), 1, size_t(AData.size()), File) == size_t(AData.size());
  // fclose sits left of the && so it always runs and the handle is closed even after a short
  // write. Written first would short-circuit past it.
  return std::fclose(File) == 0 && Written;
}

// Reads the whole file in 4096-byte chunks until fread returns 0. A file that cannot be opened
// gives an empty array, the same as an empty file.
QByteArray ReadBytes(const QByteArray& AName)
{
  QByteArray Data;
  if (FILE* File = std::fopen(AName.constData(), "rb")) {
    char Buffer[4096];
    size_t Read;
    while ((Read = std::fread(Buffer, 1, sizeof Buffer, File)) > 0)
      Data.append(Buffer, qsizetype(Read));
    std::fclose(File);
  }
  return Data;
}

// QTemporaryDir cannot remove what Qt cannot name.
void RemoveTree(const QByteArray& AFolder)
{
  ::nftw(
      AFolder.constData(),
      [](const char* APath, const struct stat*, int, struct FTW*) { return std::remove(APath); },
      16, FTW_DEPTH | FTW_PHYS);
}

// Writes only the four-byte "fLaC" marker, which these tests show is enough to pass the server's
// FLAC check. It returns the absolute path because relative paths are refused. The open result is
// not checked.
QString MakeFile(const QString& APath)
{
  QFile F(APath);
  F.open(QIODevice::WriteOnly);
  F.write("fLaC");
  return QFileInfo(APath).absoluteFilePath();
}

} // namespace

// Sends one take twice through a real socket, first answered as success and then as failure, and
// checks the socket's permissions and which bad paths never reach the handler.
TEST(TakeHandover, TheFileReachesTheHandlerAndItsAnswerComesBack)
{
  QTemporaryDir Dir;
  const QString Socket = Dir.filePath(QStringLiteral("s"));
  QStringList Received;
  bool Succeed = true;
  // The handler receives a reply callable and may call it later. Copying AReply into the timer
  // lambda lets the answer outlive the handler call.
  TTakeHandoverServer Server([&](const TTakeHandoverRequest& ARequest, TTakeHandoverReply AReply) {
    Received << ARequest.File;
    // The answer comes later, as an upload's does.
    QTimer::singleShot(50, [AReply, Succeed] {
      // The failure text contains a newline on purpose, to check that an answer travels as a
      // single line.
      AReply({Succeed, Succeed ? QStringLiteral("") : QStringLiteral("HTTP 500\nInternal")});
    });
  });
  ASSERT_TRUE(Server.Listen(Socket));
  // The socket file must grant no read or write permission to other users.
  EXPECT_EQ(QFileInfo(Socket).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);

  // The ü checks that a UTF-8 path with non-ASCII letters reaches the handler unchanged.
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
  // The newline in the handler's message arrives folded into a space.
  EXPECT_EQ(R->Message, QStringLiteral("HTTP 500 Internal")); // one line

  // What is not an existing FLAC file never reaches the handler.
  const QString Text = MakeFile(Dir.filePath(QStringLiteral("notes.txt")));
  // The cases are a wrong extension, a missing file and a relative path. Each must fail without
  // calling the handler.
  for (const QString& Bad :
       {Text, Dir.filePath(QStringLiteral("missing.flac")), QStringLiteral("relative.flac")}) {
    R = SendAndWait(Client, Bad);
    ASSERT_TRUE(R);
    EXPECT_FALSE(R->Ok) << Bad.toStdString();
  }
  // Only the two valid sends reached the handler, so the three refusals were answered by the
  // server's own checks.
  EXPECT_EQ(Received.size(), 2);
}

// Fills the server to its connection cap with idle, half-written and in-service connections. It
// checks that an extra connection is dropped at once, idle ones time out, the served one survives,
// and freed places accept new requests.
TEST(TakeHandover, IdleConnectionsAreClosedAndTheirNumberIsCapped)
{
  using vexmo::test::WaitUntil;
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("s"));
  QList<TTakeHandoverReply> Held;
  TTakeHandoverServer Server([&](const TTakeHandoverRequest&, TTakeHandoverReply AReply) {
    // Holding the reply unanswered keeps that connection in service until the test calls it.
    Held << AReply; // an upload that takes its time
  });
  Server.SetLimits(400, 4);
  ASSERT_TRUE(Server.Listen(Path));
  const auto Connected = [](QLocalSocket& ASocket) {
    return ASocket.state() == QLocalSocket::ConnectedState;
  };

  // Two silent, one with half a line, one whose request is being served: four open.
  QLocalSocket Open[4];
  for (QLocalSocket& Socket : Open) {
    Socket.connectToServer(Path);
    ASSERT_TRUE(Socket.waitForConnected(2000));
  }
  // "SHOW" without a newline is an unfinished line, and it must time out like the silent
  // connections.
  Open[2].write("SHOW");
  Open[3].write(EncodeTakeHandoverRequest(ShowRequest()));
  // Waiting until the handler holds the request makes sure all four places are in use before the
  // fifth connects.
  ASSERT_TRUE(WaitUntil([&] { return Held.size() == 1; }, 2000, "the served request"));

  // A fifth is closed at once, long before the idle ones.
  QLocalSocket Fifth;
  Fifth.connectToServer(Path);
  EXPECT_TRUE(WaitUntil([&] { return !Connected(Fifth); }, 300, "the fifth connection closed"));
  // The first idle connection is still open when the fifth closes, so the fifth was dropped for
  // the cap, not by a timeout.
  EXPECT_TRUE(Connected(Open[0]));

  // The idle ones and the half line time out; the one being served is answered.
  EXPECT_TRUE(
      WaitUntil([&] { return !Connected(Open[0]) && !Connected(Open[1]) && !Connected(Open[2]); },
                3000, "the idle connections closed"));
  // A connection whose request is still with the handler is not closed as idle.
  EXPECT_TRUE(Connected(Open[3]));
  Held.first()({true, {}});
  EXPECT_TRUE(WaitUntil([&] { return Open[3].canReadLine(); }, 2000, "the answer"));
  // Success with an empty message is written as "OK " with the space kept.
  EXPECT_EQ(Open[3].readLine(), QByteArray("OK \n"));

  // Freed places take new requests.
  TTakeHandoverClient Client(Path);
  std::optional<TVexmoReply> Reply;
  Client.Ask(ShowRequest(), [&](const TVexmoReply& AReply) { Reply = AReply; });
  // A new request reaching the handler shows that the closed connections gave their places back.
  ASSERT_TRUE(WaitUntil([&] { return Held.size() == 2; }, 2000, "a new request"));
  Held.last()({true, {}});
  ASSERT_TRUE(WaitUntil([&] { return Reply.has_value(); }, 2000, "its answer"));
  EXPECT_TRUE(Reply->Reached && Reply->Answer.Ok);
}

// The server gives a take whose name is not UTF-8 a hard-linked twin with the Latin-1 bytes read
// as text, and passes the twin to the handler. The test checks that the twin is reused, that name
// clashes get " (2)", and that every refusal leaves the folder unchanged.
TEST(TakeHandover, AFileNameThatIsNotUtf8GetsItsLatin1TwinBesideItAndTheFileStaysAsItIs)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("s"));
  QStringList Received;
  TTakeHandoverServer Server([&](const TTakeHandoverRequest& ARequest, TTakeHandoverReply AReply) {
    Received << ARequest.File;
    AReply({true, QStringLiteral("In the outbox")});
  });
  ASSERT_TRUE(Server.Listen(Path));
  // The folder is kept as encoded bytes so that raw, non-UTF-8 file names can be appended to it.
  const QByteArray Folder = QFile::encodeName(Dir.path()) + '/';
  // The guard removes byte-named files that QTemporaryDir cannot, and it also runs when an ASSERT
  // returns early.
  const auto Remove = qScopeGuard([&] { RemoveTree(QFile::encodeName(Dir.path())); });
  // Writes the request bytes to a bare socket without any conversion. It returns a failed answer
  // when there is no connection or no answer line within 2000 ms.
  const auto Ask = [&](const QByteArray& ALine) {
    QLocalSocket Socket;
    Socket.connectToServer(Path);
    if (!Socket.waitForConnected(2000))
      return TTakeHandoverAnswer{false, QStringLiteral("no connection")};
    Socket.write(ALine + '\n');
    if (!vexmo::test::WaitUntil([&] { return Socket.canReadLine(); }, 2000, "the answer"))
      return TTakeHandoverAnswer{false, QStringLiteral("no answer")};
    return ParseTakeHandoverAnswer(Socket.readLine().trimmed());
  };

  // Latin-1 names, as an old file system or a copied archive leaves them.
  const QByteArray Take = Folder + "Take \xfc.flac";
  ASSERT_TRUE(WriteBytes(Take, TinyFlac()));
  const QString Twin = Dir.filePath(QStringLiteral("Take ü.flac"));
  // In the second round the twin already links the same file, so it is reused and no "(2)" twin is
  // made.
  for (int Round = 0; Round < 2; ++Round) { // the second time the twin is there already
    const TTakeHandoverAnswer Answer = Ask("TAKE 1|a " + Take);
    EXPECT_TRUE(Answer.Ok) << Answer.Message.toStdString();
    // The handler's text is followed by a note naming the file, with its bad byte shown as U+FFFD,
    // and the twin it was linked as.
    EXPECT_EQ(Answer.Message,
              QStringLiteral("In the outbox. Take \uFFFD.flac was linked as Take ü.flac so that "
                             "it can be sent: its name is not UTF-8 text."));
    ASSERT_EQ(Received.size(), Round + 1);
    EXPECT_EQ(Received.last(), Twin);
  }
  EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("Take ü (2).flac"))));
  struct stat Original
  {
  }, Linked{};
  ASSERT_EQ(::stat(Take.constData(), &Original), 0);
  ASSERT_EQ(::stat(QFile::encodeName(Twin).constData(), &Linked), 0);
  // The same inode shows that the twin is a hard link to the take, not a copy.
  EXPECT_EQ(Original.st_ino, Linked.st_ino);
  EXPECT_EQ(ReadBytes(Take), TinyFlac());

  // A twin name that another file has: the next free one; that file is left alone.
  const QString Cafe = Dir.filePath(QStringLiteral("Café.flac"));
  // "Café.flac" is taken by an unrelated file, so the twin for the Latin-1 "Caf\xe9.flac" must
  // move on to the next free name.
  ASSERT_TRUE(WriteBytes(QFile::encodeName(Cafe), "another take"));
  ASSERT_TRUE(WriteBytes(Folder + "Caf\xe9.flac", TinyFlac()));
  const TTakeHandoverAnswer Second = Ask("TAKE 1|a " + Folder + "Caf\xe9.flac");
  EXPECT_TRUE(Second.Ok) << Second.Message.toStdString();
  EXPECT_TRUE(Second.Message.contains(QStringLiteral("linked as Café (2).flac")))
      << Second.Message.toStdString();
  EXPECT_EQ(Received.last(), Dir.filePath(QStringLiteral("Café (2).flac")));
  EXPECT_EQ(ReadBytes(QFile::encodeName(Cafe)), QByteArray("another take"));
  EXPECT_EQ(ReadBytes(QFile::encodeName(Received.last())), TinyFlac());

  // What is no FLAC file, or cannot be given a name, is refused in words that name the file
  // (its bad bytes as U+FFFD), not the request, and nothing is made in the folder.
  ASSERT_TRUE(WriteBytes(Folder + "Notes \xfc.flac", "just words"));
  // This file holds FLAC bytes but has a .wav name, and it is still refused. A text file with a
  // .flac name is refused too, so both the name and the content count.
  ASSERT_TRUE(WriteBytes(Folder + "Take \xfc.wav", TinyFlac()));
  ASSERT_EQ(::mkdir((Folder + "Folder \xfc.flac").constData(), 0700), 0);
  ASSERT_EQ(::mkdir((Folder + "Old \xfc").constData(), 0700), 0);
  ASSERT_TRUE(WriteBytes(Folder + "Old \xfc/take.flac", TinyFlac()));
  struct TRefusal
  {
    QByteArray Line;
    QString Words;
  };
  // Refusal messages show the folder as decoded text followed by the file name.
  const QString Shown = Dir.path() + QLatin1Char('/');
  const TRefusal Refusals[] = {
      {"TAKE 1|a " + Folder + "Notes \xfc.flac",
       Shown + QStringLiteral("Notes \uFFFD.flac is not a FLAC file.")},
      {"TAKE 1|a " + Folder + "Take \xfc.wav",
       Shown + QStringLiteral("Take \uFFFD.wav is not a FLAC file.")},
      {"TAKE 1|a " + Folder + "Folder \xfc.flac",
       Shown + QStringLiteral("Folder \uFFFD.flac is not a FLAC file.")},
      {"TAKE 1|a " + Folder + "Gone \xfc.flac",
       Shown + QStringLiteral("Gone \uFFFD.flac cannot be read: No such file")},
      {"TAKE 1|a " + Folder + "Old \xfc/take.flac", QStringLiteral("folder is not UTF-8 text")},
      {"TAKE 1|a Take \xfc.flac", QStringLiteral("Take \uFFFD.flac is not a FLAC file.")},
      // A slot that is not UTF-8, and the old form without a slot: no twin for these.
      {"TAKE 1|\xfc " + Take, QStringLiteral("not UTF-8")},
      {"INSERT " + Take, QStringLiteral("not UTF-8 text, which Vexmo cannot open: ") + Shown +
                             QStringLiteral("Take \uFFFD.flac")},
  };
  // The entry count taken before the refusals is compared afterwards, proving that no refused
  // request left a twin behind.
  const qsizetype Files =
      QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
  for (const TRefusal& Refusal : Refusals) {
    const TTakeHandoverAnswer Answer = Ask(Refusal.Line);
    EXPECT_FALSE(Answer.Ok) << Refusal.Line.constData();
    EXPECT_TRUE(Answer.Message.contains(Refusal.Words)) << Answer.Message.toStdString();
    // Messages name the file but must not echo the request verb.
    EXPECT_FALSE(Answer.Message.contains(QStringLiteral("TAKE"))) << Answer.Message.toStdString();
  }
  EXPECT_EQ(QDir(Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), Files);
  EXPECT_FALSE(QFileInfo::exists(Dir.filePath(QStringLiteral("Old ü/take.flac"))));
  // Three requests reached the handler: the two rounds of the first take and the "Café (2)" twin.
  EXPECT_EQ(Received.size(), 3);
}

// A client with nothing listening gets a failure in words. A plain file left at the socket path is
// replaced by a new server, while a live server's socket is not taken over.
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
  TTakeHandoverServer Server([](const TTakeHandoverRequest&, TTakeHandoverReply AReply) {
    AReply({true, {}});
  });
  EXPECT_TRUE(Server.Listen(Socket));
  // A second Vexmo of the same installation leaves the running one's socket alone.
  TTakeHandoverServer Second([](const TTakeHandoverRequest&, TTakeHandoverReply AReply) {
    AReply({false, {}});
  });
  EXPECT_FALSE(Second.Listen(Socket));
  R = SendAndWait(Client, MakeFile(Dir.filePath(QStringLiteral("b.flac"))));
  ASSERT_TRUE(R);
  // The second server would answer false, so Ok shows the first server still owns the socket.
  EXPECT_TRUE(R->Ok);
}

// Socket paths go under XDG_RUNTIME_DIR, ignore a trailing slash and differ per data folder.
// Without that variable, a uid-named private folder in TMPDIR is used, and the folder is refused
// if it is a link or open to others.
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
  // The mask 0x0077 covers Qt's group and other permission bits, so neither may be set.
  EXPECT_EQ(QFileInfo(Private).permissions() & 0x0077, 0);
  ASSERT_TRUE(QDir(Private).removeRecursively());
  QTemporaryDir Elsewhere;
  ASSERT_TRUE(QFile::link(Elsewhere.path(), Private));
  // An empty path means no usable socket location, here because the private folder is a symbolic
  // link.
  EXPECT_EQ(TakeHandoverSocketPath(QStringLiteral("/data/a")), QString());
  ASSERT_TRUE(QFile::remove(Private));
  ASSERT_TRUE(QDir().mkdir(Private));
  ::chmod(QFile::encodeName(Private).constData(), 0777);
  // A world-writable private folder is refused in the same way.
  EXPECT_EQ(TakeHandoverSocketPath(QStringLiteral("/data/a")), QString());
  qunsetenv("TMPDIR");

  QTemporaryDir Dir;
  // An empty folder yields the folder itself.
  EXPECT_EQ(NewestVoiceTrack(Dir.path()), Dir.path());
  const QString Old = MakeFile(Dir.filePath(QStringLiteral("z-old.flac")));
  const QString New = MakeFile(Dir.filePath(QStringLiteral("a-new.flac")));
  MakeFile(Dir.filePath(QStringLiteral("newer.take.wav")));
  // z-old gets an older modification time, so the newest take is chosen by time, not by the name
  // order that would pick z-old. The newer .wav file is ignored.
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
  // Leading blanks and a trailing CR LF are stripped, but only one space after the verb is eaten.
  // The verb must match exactly, including case.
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
    if (Case.Known) {
      EXPECT_EQ(Request.File, Case.File) << Case.Line.constData();
    }
  }

  // A success keeps the space after OK even when the message is empty, and newlines in the message
  // become spaces.
  EXPECT_EQ(EncodeTakeHandoverAnswer({true, {}}), QByteArray("OK \n"));
  EXPECT_EQ(EncodeTakeHandoverAnswer({false, QStringLiteral("HTTP 500\nInternal")}),
            QByteArray("FAILED HTTP 500 Internal\n"));
  struct TAnswerCase
  {
    QByteArray Line;
    bool Ok;
    QString Message;
  };
  // A line that starts with neither OK nor FAILED reads as a failure, with the whole line as its
  // message.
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

// Checks that every request built by the helpers survives an encode and parse round trip, and
// which malformed lines and answers the parsers reject.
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
    // Query is compared only for slot requests.
    if (Request.Verb == hvSlot) {
      EXPECT_EQ(Back.Query, Request.Query) << Line.constData();
    }
  }
  EXPECT_EQ(EncodeTakeHandoverRequest(SlotRequest(sqNext, QStringLiteral("s"))),
            QByteArray("SLOT NEXT s\n"));

  // These cases cover missing tokens, extra tokens, SELECTED given a slot, an unknown query such
  // as LAST, and lowercase or lengthened verbs.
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
  // A SLOT answer needs exactly one token. With two tokens it falls back to a plain failure that
  // carries the whole line.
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
    // Every kind except plain must encode back to the exact line it was parsed from.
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
