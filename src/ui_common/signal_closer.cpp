#include "ui_common/signal_closer.h"

#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t GWriteFd = -1;

void OnSignalCaught(int ASignal)
{
  const int SavedErrno = errno;
  const char Byte = char(ASignal);
  if (GWriteFd >= 0) [[maybe_unused]]
    const ssize_t Written = ::write(GWriteFd, &Byte, 1);
  errno = SavedErrno;
}

void SetHandler(int ASignal, void (*AHandler)(int))
{
  struct sigaction Action = {};
  Action.sa_handler = AHandler;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  sigaction(ASignal, &Action, nullptr);
}

} // namespace

TSignalCloser::TSignalCloser(QWidget* AWindow, std::initializer_list<int> ASignals)
    : QObject(nullptr), FWindow(AWindow), FSignals(ASignals)
{
  if (FSignals.isEmpty())
    FSignals = {SIGTERM, SIGINT, SIGHUP};
  int Fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, Fds) != 0)
    return; // no way to hear the signals: they keep their default action
  FReadFd = Fds[0];
  GWriteFd = Fds[1];
  FNotifier = new QSocketNotifier(FReadFd, QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TSignalCloser::OnSignal);
  for (int Signal : FSignals)
    SetHandler(Signal, OnSignalCaught);
}

TSignalCloser::~TSignalCloser()
{
  for (int Signal : FSignals)
    SetHandler(Signal, SIG_DFL);
  const int WriteFd = GWriteFd;
  GWriteFd = -1;
  if (WriteFd >= 0)
    ::close(WriteFd);
  if (FReadFd >= 0)
    ::close(FReadFd);
}

void TSignalCloser::OnSignal()
{
  char Buffer[64];
  while (::read(FReadFd, Buffer, sizeof Buffer) > 0) {
  }
  // A second signal while the window closes ends the program at once, as the user asked twice.
  for (int Signal : FSignals)
    SetHandler(Signal, SIG_DFL);
  FNotifier->setEnabled(false);
  if (!FWindow)
    return;
  // Nobody is there to answer a question now: the window may tell this close from the user's.
  FWindow->setProperty("closingOnSignal", true);
  const int Open = CloseMessageBoxes();
  if (Open == 0) {
    FWindow->close();
    return;
  }
  // Each box runs its own event loop inside a handler of the window, which goes on once the box
  // has answered; the window closes (and may be deleted) only after those loops have returned.
  FCloseAtLevel = std::max(0, QThread::currentThread()->loopLevel() - Open);
  FRetry = new QTimer(this);
  FRetry->setInterval(10);
  connect(FRetry, &QTimer::timeout, this, &TSignalCloser::CloseWhenUnwound);
  FRetry->start();
}

int TSignalCloser::CloseMessageBoxes()
{
  // Message boxes are the dialogs shown with a loop of their own (MyMessageBox); the other
  // dialogs are opened without one and go with the window as before.
  int Count = 0;
  for (QWidget* Widget : QApplication::topLevelWidgets()) {
    auto* Box = qobject_cast<QMessageBox*>(Widget);
    if (Box && Box->isVisible()) {
      Box->reject();
      ++Count;
    }
  }
  return Count;
}

void TSignalCloser::CloseWhenUnwound()
{
  // A box opened by what the closed one let run is closed as well.
  const bool BoxesLeft = CloseMessageBoxes() > 0;
  // Should a box have been shown without a loop of its own, the depth never drops: after a
  // second with no box left the window closes anyway.
  if (!BoxesLeft)
    ++FWaits;
  if (QThread::currentThread()->loopLevel() > FCloseAtLevel && FWaits < 100)
    return;
  FRetry->stop();
  if (FWindow)
    FWindow->close();
}
