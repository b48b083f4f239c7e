// Closes the main window when the session ends the program (SIGTERM at logout, SIGINT from a
// terminal, SIGHUP when the terminal goes), the same way the user closes it, so that settings
// and placement are saved. The signal handler only writes to a pipe; the window is closed from
// the event loop. Message boxes that are open then are closed unanswered first (they answer as
// nobody asked), and the window closes once their event loops have ended, never from inside the
// handler that opened them.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <initializer_list>

class QSocketNotifier;
class QTimer;

class TSignalCloser : public QObject
{
  Q_OBJECT

public:
  // One instance at a time.
  explicit TSignalCloser(QWidget* AWindow, std::initializer_list<int> ASignals = {});
  // Puts the signals' default actions back.
  ~TSignalCloser() override;

private:
  void OnSignal();
  // Closes every message box that is open, unanswered, and returns how many there were.
  static int CloseMessageBoxes();
  void CloseWhenUnwound();

  QPointer<QWidget> FWindow;
  QList<int> FSignals;
  QSocketNotifier* FNotifier = nullptr;
  int FReadFd = -1;
  QTimer* FRetry = nullptr;
  int FCloseAtLevel = 0; // event loop depth at which no dialog's loop is left
  int FWaits = 0;
};
