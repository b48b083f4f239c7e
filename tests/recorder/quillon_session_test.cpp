// The parts of a voice-tracking sitting that need no microphone: quillon's command line, its
// socket (one quillon per data folder), the client's slot questions, and where the window opens
// beside Vexmo.
#include "recorder/beside_placement.h"
#include "recorder/command_line.h"
#include "recorder/quillon_server.h"
#include "recorder/take_handover_client.h"
#include "support/wait.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

// Tests the parts of a quillon session that need no microphone: parsing its command line, placing
// its window beside Vexmo's, the local socket through which a later start reaches the running
// quillon, and the client that asks Vexmo for slots. SomeSlot builds one fixed slot; the
// command-line and socket tests turn it to text with TakeSlotToText and expect the same slot or
// text back, so the text format is checked as a round trip. Server and client share one thread, so
// every reply is read inside WaitUntil, whose event loop lets the server answer. Each socket path
// lives in a fresh temporary folder.
TTakeSlot SomeSlot()
{
  TTakeSlot S;
  S.After = {QStringLiteral("Grace Holloway - Letters I Never Sent"), QStringLiteral("3:41"),
             QStringLiteral("15:38:02")};
  S.HasBefore = true;
  S.Before = {QStringLiteral("Rosa Delgado - Dance Until Sunrise"), QStringLiteral("4:02"),
              QStringLiteral("15:41:43")};
  S.Row = 3;
  return S;
}

} // namespace

TEST(QuillonCommandLine, SlotAndBesideGoWithVexmoAndAreChecked)
{
  // Built once and reused, so the parsed slot can be compared with SomeSlot().
  const QString Slot = TakeSlotToText(SomeSlot());
  // A case gives the arguments after the program name, whether parsing must succeed, and the
  // rectangle Beside must hold then. Refused here: --slot with bad or missing text, a zero width,
  // three numbers, and --slot without -vexmo; a negative x is accepted.
  const struct
  {
    QStringList Args;
    bool Ok;
    QRect Beside;
  } Cases[] = {
      {{"-vexmo", "--slot", Slot, "--beside", "10,20,800,600"}, true, QRect(10, 20, 800, 600)},
      {{"-vexmo", "--beside", "-5,0,300,200"}, true, QRect(-5, 0, 300, 200)},
      {{"-vexmo", "--slot", "not a slot"}, false, {}},
      {{"-vexmo", "--slot"}, false, {}},
      {{"-vexmo", "--beside", "10,20,0,600"}, false, {}},
      {{"-vexmo", "--beside", "10,20,800"}, false, {}},
      {{"--slot", Slot}, false, {}},
  };
  for (const auto& C : Cases) {
    // The program name goes first, as in main's argument list.
    const TCommandLine Cmd = ParseCommandLine(QStringList{"quillon"} + C.Args);
    // Success means an empty Error; a failure prints the arguments and the error.
    EXPECT_EQ(Cmd.Error.isEmpty(), C.Ok)
        << C.Args.join(' ').toStdString() << ": " << Cmd.Error.toStdString();
    if (C.Ok) {
      EXPECT_EQ(Cmd.Beside, C.Beside);
      // The second case passes no --slot, so its Slot is not checked.
      if (C.Args.contains(QStringLiteral("--slot"))) {
        EXPECT_EQ(Cmd.Slot, SomeSlot());
      }
    }
  }
}

TEST(BesidePlacement, MovesOutOfVexmoRightLeftOrBelowAndStaysOnTheScreen)
{
  const QRect Screen(0, 0, 1920, 1040);
  // Worked example for the left case: Vexmo spans x 800 to 1920, so the right side has no room and
  // the window moves to 800 - 700 = 100. In the last two cases the window would end at 1300, past
  // the screen's 1040, so it is pulled up to 1040 - 400 = 640.
  const struct
  {
    const char* Name;
    QRect Window, Vexmo, Want;
  } Cases[] = {
      {"no overlap: unchanged", {1200, 100, 700, 400}, {0, 0, 1000, 800}, {1200, 100, 700, 400}},
      {"room on the right", {100, 100, 700, 400}, {0, 0, 1000, 800}, {1000, 100, 700, 400}},
      {"room only on the left", {1000, 100, 700, 400}, {800, 0, 1120, 800}, {100, 100, 700, 400}},
      {"no room either side: below",
       {300, 100, 700, 400},
       {100, 0, 1500, 600},
       {300, 600, 700, 400}},
      {"below but kept on the screen",
       {300, 100, 700, 400},
       {100, 0, 1500, 900},
       {300, 640, 700, 400}},
      {"on the right, pulled up onto the screen",
       {100, 900, 700, 400},
       {0, 0, 1000, 1040},
       {1000, 640, 700, 400}},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(PlaceBeside(C.Window, C.Vexmo, Screen), C.Want) << C.Name;
}

TEST(QuillonSocket, ShowReachesTheRunningOneAndOnlyOneListens)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("quillon"));
  // Nothing listens at Path yet, so the call returns false.
  EXPECT_FALSE(ShowRunningQuillon(Path, {})); // nobody there yet

  QStringList Shown;
  // The handler records the slot text it receives and answers "shown".
  TQuillonServer Server([&](const QString& ASlot) {
    Shown << ASlot;
    return TTakeHandoverAnswer{true, QStringLiteral("shown")};
  });
  ASSERT_TRUE(Server.Listen(Path));
  TQuillonServer Second([](const QString&) { return TTakeHandoverAnswer{}; });
  // A second server on the same path is refused: one quillon per folder.
  EXPECT_FALSE(Second.Listen(Path));

  // ShowRunningQuillon blocks, and the server answers on this thread: the lines go over a socket
  // that the wait's event loop drives.
  const QString Slot = TakeSlotToText(SomeSlot());
  // Connects, writes one line, and collects what comes back until a newline ends the reply.
  const auto Ask = [&](const QByteArray& ALine) {
    QLocalSocket Socket;
    Socket.connectToServer(Path);
    Socket.write(ALine);
    QByteArray Reply;
    vexmo::test::WaitUntil([&] {
      Reply += Socket.readAll();
      return Reply.contains('\n');
    });
    return Reply;
  };
  EXPECT_EQ(Ask(EncodeTakeHandoverRequest(ShowRequest(Slot))), QByteArray("OK shown\n"));
  // A bare SHOW reaches the handler with an empty slot.
  EXPECT_EQ(Ask("SHOW\n"), QByteArray("OK shown\n"));
  // A TAKE and a SHOW with extra words are refused before the handler, so Shown ends up with two
  // entries.
  EXPECT_TRUE(Ask("TAKE x /a.flac\n").startsWith("FAILED "));
  EXPECT_TRUE(Ask("SHOW a b\n").startsWith("FAILED "));
  EXPECT_EQ(Shown, (QStringList{Slot, QString()}));
}

TEST(QuillonSocket, TheClientAsksVexmoAndSaysWhenNobodyAnswers)
{
  QTemporaryDir Dir;
  const QString Path = Dir.filePath(QStringLiteral("vexmo"));
  TTakeHandoverClient Client(Path);
  std::optional<TVexmoReply> Reply;
  // Nobody listens yet: the callback still comes, with Reached false.
  Client.Ask(SlotRequest(sqSelected), [&](const TVexmoReply& R) { Reply = R; });
  ASSERT_TRUE(vexmo::test::WaitUntil([&] { return Reply.has_value(); }));
  EXPECT_FALSE(Reply->Reached);
  EXPECT_TRUE(Reply->Answer.Message.contains(QStringLiteral("not running")));

  // A Vexmo that reads the line and answers with a slot; one that never answers.
  QLocalServer Vexmo;
  ASSERT_TRUE(Vexmo.listen(Path));
  QByteArray Got;
  bool Answer = true;
  QObject::connect(&Vexmo, &QLocalServer::newConnection, [&] {
    QLocalSocket* S = Vexmo.nextPendingConnection();
    // Got keeps the last line read; Answer decides whether a slot is written back.
    QObject::connect(S, &QLocalSocket::readyRead, [&, S] {
      Got = S->readAll();
      if (Answer)
        S->write(EncodeTakeHandoverAnswer(SlotAnswer(TakeSlotToText(SomeSlot()))));
    });
  });
  const QString Slot = TakeSlotToText(SomeSlot());
  Reply.reset();
  Client.Ask(SlotRequest(sqNext, Slot), [&](const TVexmoReply& R) { Reply = R; });
  ASSERT_TRUE(vexmo::test::WaitUntil([&] { return Reply.has_value(); }));
  // The request on the wire is "SLOT NEXT", the slot text and a newline.
  EXPECT_EQ(Got, "SLOT NEXT " + Slot.toUtf8() + "\n");
  ASSERT_TRUE(Reply->Reached);
  EXPECT_EQ(Reply->Answer.Kind, akSlot);
  EXPECT_EQ(Reply->Answer.Message, Slot);

  // From here on the server reads the line but never answers.
  Answer = false;
  Reply.reset();
  // Given 300 as its last argument, the client gives up on the silent server and still calls back,
  // with Reached false.
  Client.Ask(
      SlotRequest(sqFresh, Slot), [&](const TVexmoReply& R) { Reply = R; }, 300);
  ASSERT_TRUE(vexmo::test::WaitUntil([&] { return Reply.has_value(); }));
  EXPECT_FALSE(Reply->Reached);
}
