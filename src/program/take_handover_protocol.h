// The take hand-over between quillon (the recorder) and Vexmo: where its socket lies and the
// lines both sides exchange. quillon, started by Vexmo's Record button, sends the FLAC file of a
// used take; Vexmo inserts it and answers with the outcome (app/take_handover.h is the receiving
// end, recorder/take_handover_client.h the sending one).
//
// One line each way, UTF-8:
//   recorder -> Vexmo:  "INSERT <absolute path of a .flac file>\n"
//   Vexmo -> recorder:  "OK <message>\n" or "FAILED <message>\n"
#pragma once

#include <QByteArray>
#include <QString>

// Where the socket of the installation whose data folder is ADataFolder lies: in
// XDG_RUNTIME_DIR, or else in a folder of the user's own in the temporary folder. Empty when
// there is no safe place (then there is no hand-over).
QString TakeHandoverSocketPath(const QString& ADataFolder);

// The longest request line the receiving end reads.
constexpr qint64 CTakeHandoverMaxLine = 8192;

// What the recorder asks for. A field added here is written by EncodeTakeHandoverRequest and read
// back by ParseTakeHandoverRequest; both sides share them.
struct TTakeHandoverRequest
{
  // The take's file, as the recorder names it (the receiving end checks it).
  QString File;
};

// The request line, with its line end.
QByteArray EncodeTakeHandoverRequest(const TTakeHandoverRequest& ARequest);
// Reads one request line (the line end and surrounding blanks are ignored). False for a line
// that is no request this program knows.
bool ParseTakeHandoverRequest(const QByteArray& ALine, TTakeHandoverRequest& ARequest);

// The receiving end's answer.
struct TTakeHandoverAnswer
{
  bool Ok = false;
  QString Message;
};

// The answer line, with its line end; line ends inside AMessage become blanks.
QByteArray EncodeTakeHandoverAnswer(const TTakeHandoverAnswer& AAnswer);
// Reads one answer line (without its line end). A line that is neither OK nor FAILED is a
// failure with the whole line as its message.
TTakeHandoverAnswer ParseTakeHandoverAnswer(const QByteArray& ALine);
