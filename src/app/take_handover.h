// Takes handed over by the recorder (the protocol: program/take_handover_protocol.h): Vexmo puts
// the FLAC file of a used take into its outbox with the slot it was recorded for, answers the
// recorder's questions about slots, and raises its window when asked.
//
// The socket lies in XDG_RUNTIME_DIR (a folder only the user can enter), is created for the user
// alone, and every connection's peer is checked to be the same user. Its name carries the data
// folder, so a recorder reaches the Vexmo of its own installation.
#pragma once

#include "program/take_handover_protocol.h"
#include "program/take_handover_socket.h"

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

// Called once with the answer.
using TTakeHandoverReply = std::function<void(const TTakeHandoverAnswer& AAnswer)>;
// Serves one request and calls AReply once when done. The File of INSERT and TAKE is an
// existing absolute .flac path by then (checked here); its content is the handler's to check.
using TTakeHandoverHandler =
    std::function<void(const TTakeHandoverRequest& ARequest, TTakeHandoverReply AReply)>;

class TTakeHandoverServer : public QObject
{
  Q_OBJECT

public:
  TTakeHandoverServer(TTakeHandoverHandler AHandler, QObject* AParent = nullptr);
  ~TTakeHandoverServer() override;

  // Listens at APath. A socket left by a program that ended is replaced; one that a running
  // Vexmo answers on is left to it (false).
  bool Listen(const QString& APath);
  QString Path() const;

  // A connection that has not sent a whole request within AMs is closed, and no more than
  // AConnections are open at once (any further one is closed at once): a program of the user's
  // that opens connections and sends nothing cannot pile them up.
  void SetLimits(int AIdleMs, int AConnections);

private:
  void OnConnection();
  void OnLine(QLocalSocket* ASocket);

  TTakeHandoverHandler FHandler;
  QLocalServer* FServer;
  int FIdleMs = 10000;
  int FMaxConnections = 16;
  int FOpen = 0;
};

class TMainFrm;
// Vexmo's start: requests go to AWindow->HandleTakeRequest. Once per window.
void StartTakeHandover(TMainFrm* AWindow);

// Reads the STREAMINFO of a FLAC file: false, with the reason in words, for a file that is no
// FLAC stream (a text file named .flac) or cannot be read.
bool ReadFlacDuration(const QString& AFile, qint64& ADurationMs, QString& AError);

// Where the Insert dialog starts: the newest FLAC file in AFolder that is not in ASent (absolute
// paths of takes the station has already), which the dialog then selects, or AFolder itself.
QString NewestVoiceTrack(const QString& AFolder, const QStringList& ASent = {});
