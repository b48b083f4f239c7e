/*
 * Checks how MyMessageBox routes calls. A call from a worker thread returns -1 at once and is
 * queued to the UI thread, where it arrives in call order. A call on the UI thread runs the
 * installed handler and returns its answer. TMessageBoxRecorder acts as that handler: it records
 * text, caption and flags, hands out queued answers, and restores the previous handler when it
 * goes. With no handler, the answer comes from DefaultMessageBoxAnswer.
 */
#include "base/message_box.h"
#include "support/message_box_recorder.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using vexmo::test::WaitUntil;

} // namespace

TEST(MessageBoxTest, FromWorkerReturnsAtOnceAndArrivesOnUiThreadInOrder)
{
  TMessageBoxRecorder Recorder;
  QList<int> Results;
  // Results is written only on the worker and read after wait(), so the join orders the accesses.
  QThread* Worker = QThread::create([&Results] {
    Results.append(MyMessageBox("First failure", "Error", MB_ICONERROR));
    Results.append(MyMessageBox("Careful", "", MB_ICONWARNING));
    Results.append(MyMessageBox(QString::fromUtf8("Notice \u00e4\u4e2d"), "Info",
                                MB_ICONINFORMATION | MB_OKCANCEL));
  });
  Worker->start();
  ASSERT_TRUE(Worker->wait(5000));
  delete Worker;

  // A worker's call does not wait for the dialog, so each one gets -1 instead of a button id.
  EXPECT_EQ(Results, QList<int>({-1, -1, -1}));
  // Nothing is shown until the UI thread runs its queue.
  EXPECT_TRUE(Recorder.Calls.isEmpty());

  ASSERT_TRUE(WaitUntil([&] { return Recorder.Calls.size() == 3; }, 5000));
  EXPECT_EQ(Recorder.Calls[0].Text, "First failure");
  EXPECT_EQ(Recorder.Calls[0].Caption, "Error");
  EXPECT_EQ(Recorder.Calls[0].Flags, MB_ICONERROR);
  EXPECT_EQ(Recorder.Calls[1].Text, "Careful");
  EXPECT_EQ(Recorder.Calls[1].Caption, "");
  EXPECT_EQ(Recorder.Calls[1].Flags, MB_ICONWARNING);
  EXPECT_EQ(Recorder.Calls[2].Text, QString::fromUtf8("Notice \u00e4\u4e2d"));
  EXPECT_EQ(Recorder.Calls[2].Caption, "Info");
  EXPECT_EQ(Recorder.Calls[2].Flags, MB_ICONINFORMATION | MB_OKCANCEL);
}

TEST(MessageBoxTest, HandlerAlwaysRunsOnUiThread)
{
  QList<QThread*> Threads;
  // SetMessageBoxHandler returns the handler it replaces, so it can be put back before the checks.
  TMessageBoxHandler Previous =
      SetMessageBoxHandler([&Threads](const QString&, const QString&, int) {
        Threads.append(QThread::currentThread());
        return IDOK;
      });
  QThread* Worker = QThread::create([] { MyMessageBox("x", "y", MB_OK); });
  Worker->start();
  ASSERT_TRUE(Worker->wait(5000));
  delete Worker;
  // On the UI thread the handler runs at once and its answer is returned.
  EXPECT_EQ(MyMessageBox("direct", "y", MB_OK), IDOK);
  // Two entries are expected, one queued from the worker and one from the direct call.
  EXPECT_TRUE(WaitUntil([&] { return Threads.size() == 2; }, 5000));
  SetMessageBoxHandler(Previous);
  for (QThread* Thread : Threads)
    EXPECT_EQ(Thread, QCoreApplication::instance()->thread());
}

TEST(MessageBoxTest, UiThreadGetsAnswersAndRecordersNest)
{
  TMessageBoxRecorder Outer;
  {
    TMessageBoxRecorder Inner;
    // Queued answers are used in order, one per call.
    Inner.QueueAnswer(IDYES);
    Inner.QueueAnswer(IDCANCEL);
    EXPECT_EQ(MyMessageBox("Delete?", "Confirm", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(MyMessageBox("Go on?", "Confirm", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MyMessageBox("Done", "", MB_OK), IDOK); // queue empty: OK
    EXPECT_EQ(Inner.Calls.size(), 3);
  }
  // The inner recorder put the outer one back.
  EXPECT_EQ(MyMessageBox("After", "", MB_ICONERROR), IDOK);
  ASSERT_EQ(Outer.Calls.size(), 1);
  EXPECT_EQ(Outer.Calls[0].Text, "After");
}

TEST(MessageBoxTest, WithoutHandlerAnswersWhatChangesNothing)
{
  // The empty handler sends every call to the default answer.
  TMessageBoxHandler Previous = SetMessageBoxHandler({});
  struct TCase
  {
    int Flags;
    int Answer;
  };
  for (const TCase& Case :
       {TCase{MB_OK | MB_ICONERROR, IDOK}, TCase{MB_ICONINFORMATION, IDOK},
        TCase{MB_YESNO | MB_ICONQUESTION, IDNO}, TCase{MB_OKCANCEL | MB_ICONWARNING, IDCANCEL},
        TCase{3 /* Yes/No/Cancel */, IDCANCEL}}) {
    EXPECT_EQ(DefaultMessageBoxAnswer(Case.Flags), Case.Answer) << Case.Flags;
    EXPECT_EQ(MyMessageBox("logged", "Test", Case.Flags), Case.Answer) << Case.Flags;
  }
  // What is replaced here is the empty handler set above, so it tests false.
  EXPECT_FALSE(SetMessageBoxHandler(Previous));
}
