// The local sockets of the take hand-over, Vexmo's and quillon's alike: made for the user alone,
// every peer checked to be the same user, one request line and one answer line a connection.
#pragma once

#include "program/take_handover_protocol.h"

#include <QString>

class QLocalServer;
class QLocalSocket;

// Makes AServer listen at APath for the user alone. A socket left by a program that ended is
// replaced; false when a running program answers there (or the socket cannot be made).
bool ListenForTheUser(QLocalServer* AServer, const QString& APath);
// Whether the program at the other end runs as this user.
bool PeerIsSameUser(QLocalSocket* ASocket);
// Writes the answer line and closes the connection.
void AnswerAndClose(QLocalSocket* ASocket, const TTakeHandoverAnswer& AAnswer);
// Sends "SHOW [ASlot]" to the program at ASocketPath and waits for its answer: true when it
// answered OK (it raised its window); false when none answers within ATimeoutMs.
bool AskRunningToShow(const QString& ASocketPath, const QString& ASlot, int ATimeoutMs);
