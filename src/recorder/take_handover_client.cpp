/*
 * Sends take hand-over requests to the running Vexmo over a local socket and turns each reply, or
 * its absence, into one callback. Ask opens a new connection per request, writes the encoded line
 * once connected, and collects bytes until the first newline, which it parses as the answer. A
 * timer and the socket's errors end a request that gets no answer. Send and SendOne wrap Ask:
 * FSending allows one hand-over at a time, and the not-running message is reworded into advice.
 */
#include "recorder/take_handover_client.h"

#include "base/data_folders.h"

#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <memory>

// An empty path falls back to the hand-over socket of the data folder.
TTakeHandoverClient::TTakeHandoverClient(const QString& ASocketPath, QObject* AParent)
    : QObject(AParent),
      FPath(ASocketPath.isEmpty() ? TakeHandoverSocketPath(DataFolder()) : ASocketPath)
{}

void TTakeHandoverClient::Ask(const TTakeHandoverRequest& ARequest, TVexmoReplyFn ADone,
                              int ATimeoutMs)
{
  auto* Socket = new QLocalSocket(this);
  // The timer is the socket's child, so deleteLater on the socket takes the timer with it.
  auto* Timer = new QTimer(Socket);
  // Shared pointers let the lambdas, each copied into its own connection, share one reply buffer
  // and one callback.
  auto Reply = std::make_shared<QByteArray>();
  auto Done = std::make_shared<TVexmoReplyFn>(std::move(ADone));
  // Runs once: the socket goes, and the answer is reported.
  auto Finish = [Socket, Done](const TVexmoReply& AReply) {
    if (!*Done)
      return;
    // The callback is moved out and the socket's signals are cut before abort, so a second call
    // returns at once. That second call can be a timeout after an answer, or an error during
    // teardown.
    const TVexmoReplyFn Call = std::move(*Done);
    *Done = nullptr;
    Socket->disconnect();
    Socket->abort();
    Socket->deleteLater();
    // The callback runs last, after the socket is already scheduled for deletion.
    Call(AReply);
  };
  const auto NotReached = [](const QString& AWhy) {
    TVexmoReply R;
    R.Answer = {false, AWhy};
    return R;
  };
  Timer->setSingleShot(true);
  connect(Timer, &QTimer::timeout, Socket, [Finish, NotReached] {
    Finish(NotReached(QStringLiteral("Vexmo did not answer in time.")));
  });
  const QByteArray Line = EncodeTakeHandoverRequest(ARequest);
  connect(Socket, &QLocalSocket::connected, Socket, [Socket, Line] { Socket->write(Line); });
  connect(Socket, &QLocalSocket::readyRead, Socket, [Socket, Reply, Finish] {
    *Reply += Socket->readAll();
    // Bytes may arrive in several pieces, so they accumulate until the first newline; anything
    // after it is ignored.
    const qsizetype End = Reply->indexOf('\n');
    if (End < 0)
      return;
    Finish({true, ParseTakeHandoverAnswer(Reply->left(End))});
  });
  connect(Socket, &QLocalSocket::errorOccurred, Socket,
          [Socket, Finish, NotReached](QLocalSocket::LocalSocketError AError) {
            // A missing or refusing server counts as not running; SendOne recognises this case
            // only by the exact text.
            if (AError == QLocalSocket::ServerNotFoundError ||
                AError == QLocalSocket::ConnectionRefusedError)
              Finish(NotReached(QStringLiteral("Vexmo is not running.")));
            else
              Finish(NotReached(
                  QStringLiteral("Vexmo did not answer (%1).").arg(Socket->errorString())));
          });
  // The timer starts before connecting, so it covers connecting, writing and waiting alike.
  Timer->start(ATimeoutMs);
  Socket->connectToServer(FPath);
}

void TTakeHandoverClient::Send(const QString& ASlot, const QString& AFile,
                               std::function<void(bool, const QString&)> ADone)
{
  SendOne(TakeRequest(ASlot, AFile), std::move(ADone));
}

void TTakeHandoverClient::Send(const QString& AFile,
                               std::function<void(bool, const QString&)> ADone)
{
  TTakeHandoverRequest Request;
  Request.File = AFile;
  SendOne(Request, std::move(ADone));
}

void TTakeHandoverClient::SendOne(const TTakeHandoverRequest& ARequest,
                                  std::function<void(bool, const QString&)> ADone)
{
  // A second hand-over is refused at once, and its callback runs before SendOne returns.
  if (FSending) {
    ADone(false, QStringLiteral("Another take is still being handed over."));
    return;
  }
  FSending = true;
  // Self turns null if the client is destroyed, so FSending is reset only through a live client.
  const QPointer<TTakeHandoverClient> Self(this);
  Ask(ARequest, [Self, Done = std::move(ADone)](const TVexmoReply& AReply) {
    if (Self)
      Self->FSending = false;
    if (AReply.Reached)
      Done(AReply.Answer.Ok, AReply.Answer.Message);
    else
      Done(false, AReply.Answer.Message == QLatin1String("Vexmo is not running.")
                      ? QStringLiteral("Vexmo is not running. Start it and insert the take with "
                                       "\"Insert voice track\".")
                      : AReply.Answer.Message);
  });
}
