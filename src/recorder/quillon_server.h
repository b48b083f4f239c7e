// quillon's own socket (program/take_handover_protocol.h, QuillonSocketPath): one quillon per
// data folder. The running one answers "SHOW [<slot>]"; a second start forwards its slot there
// and ends.
#pragma once

#include "program/take_handover_protocol.h"

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

class TQuillonServer : public QObject
{
  Q_OBJECT

public:
  // AShow: runs for each SHOW with its slot (text form, may be empty) and gives the answer.
  using TShowHandler = std::function<TTakeHandoverAnswer(const QString& ASlot)>;
  explicit TQuillonServer(TShowHandler AShow, QObject* AParent = nullptr);
  ~TQuillonServer() override;

  // False when another quillon answers at APath (or the socket cannot be made); a socket left by
  // a crashed one is replaced.
  bool Listen(const QString& APath);

private:
  void OnConnection();
  void OnLine(QLocalSocket* ASocket);

  TShowHandler FShow;
  QLocalServer* FServer;
};

// Sends "SHOW [ASlot]" to the quillon at APath. True when it answered OK (it raised its window);
// false when none answers within ATimeoutMs.
bool ShowRunningQuillon(const QString& APath, const QString& ASlot, int ATimeoutMs = 3000);
