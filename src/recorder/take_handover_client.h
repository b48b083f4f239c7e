// The recorder's side of the take hand-over (see program/take_handover_protocol.h): sends a used
// take's FLAC file with its slot to the running Vexmo, asks it about slots, and reports its
// answers.
#pragma once

#include "program/take_handover_protocol.h"

#include <QObject>
#include <QString>
#include <functional>

// Vexmo's answer to one request, or why there was none.
struct TVexmoReply
{
  // False: no Vexmo answered (not running, or silent too long); Answer.Message says so.
  bool Reached = false;
  TTakeHandoverAnswer Answer;
};
using TVexmoReplyFn = std::function<void(const TVexmoReply&)>;

class TTakeHandoverClient : public QObject
{
  Q_OBJECT

public:
  // ASocketPath: empty for the socket of this installation's Vexmo.
  explicit TTakeHandoverClient(const QString& ASocketPath = {}, QObject* AParent = nullptr);

  // Sends one request; ADone runs once, on this thread, with the answer. Several requests may be
  // under way at once (each has a connection of its own). A Vexmo that does not answer within
  // ATimeoutMs counts as not reached.
  void Ask(const TTakeHandoverRequest& ARequest, TVexmoReplyFn ADone, int ATimeoutMs = 20000);

  // Hands over AFile recorded for the slot ASlot (text form). One hand-over at a time.
  void Send(const QString& ASlot, const QString& AFile,
            std::function<void(bool, const QString&)> ADone);
  // The older request without a slot, which current Vexmos refuse.
  void Send(const QString& AFile, std::function<void(bool, const QString&)> ADone);

private:
  void SendOne(const TTakeHandoverRequest& ARequest,
               std::function<void(bool, const QString&)> ADone);

  QString FPath;
  bool FSending = false;
};
