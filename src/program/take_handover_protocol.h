// The take hand-over between quillon (the recorder) and Vexmo: where their sockets lie and the
// lines both sides exchange. quillon hands over the FLAC file of a used take together with the
// slot it was recorded for, and asks Vexmo about slots of its playlist; Vexmo puts the take into
// its outbox (app/take_handover.h is Vexmo's receiving end, recorder/take_handover_client.h
// quillon's sending one). Each program also raises its window when another start of it asks.
//
// A connection carries one request line and one answer line, UTF-8 (but for a path, which is a
// file name's bytes), each ended by "\n". Fields follow the verb, one blank apart. A slot
// travels in its one-token text form (TakeSlotToText, api/take_slot.h); this file passes it on
// as text and leaves reading it to each side.
//
// Vexmo's socket (TakeHandoverSocketPath):
//   "TAKE <slot> <path>"           -> "OK <words>" once the take is in the outbox, or "FAILED
//   <words>" "SLOT SELECTED"                -> "SLOT <slot>" for the selected entry, or "NONE
//   <words>" "SLOT FRESH <slot>"            -> "SLOT <slot>" with the entries' current texts, "GONE
//   <words>" "SLOT NEXT <slot>" / "SLOT PREV <slot>" -> "SLOT <slot>", or "NONE <words>" "SHOW" ->
//   "OK": raise the window "INSERT <path>" (older recorders, no slot) -> "FAILED <words>"
// quillon's socket (QuillonSocketPath):
//   "SHOW <slot>"                  -> "OK <words>": raise the window and take (or queue) the slot
//   "SHOW"                         -> "OK"
// Anything else is answered "FAILED <words>".
#pragma once

#include <QByteArray>
#include <QString>

// Where Vexmo's socket of the installation whose data folder is ADataFolder lies: in
// XDG_RUNTIME_DIR, or else in a folder of the user's own in the temporary folder. Empty when
// there is no safe place (then there is no hand-over).
QString TakeHandoverSocketPath(const QString& ADataFolder);
// Where quillon's socket of that installation lies; same folder and rules.
QString QuillonSocketPath(const QString& ADataFolder);

// The longest request line the receiving ends read.
constexpr qint64 CTakeHandoverMaxLine = 8192;

enum TTakeHandoverVerb
{
  hvInsert, // INSERT <path>: the old form without a slot
  hvTake,   // TAKE <slot> <path>
  hvSlot,   // SLOT SELECTED | FRESH <slot> | NEXT <slot> | PREV <slot>
  hvShow    // SHOW [<slot>]
};

enum TSlotQuery
{
  sqSelected, // the slot after the selected entry
  sqFresh,    // the given slot with its entries' current texts
  sqNext,     // the gap after the given one
  sqPrev      // the gap before the given one
};

// One request. A field added here is written by EncodeTakeHandoverRequest and read back by
// ParseTakeHandoverRequest; both sides share them.
struct TTakeHandoverRequest
{
  // INSERT, TAKE: the take's file, as the recorder names it (the receiving end checks it).
  QString File;
  TTakeHandoverVerb Verb = hvInsert;
  // TAKE, SLOT (but SELECTED), SHOW (may be empty): the slot's text form.
  QString Slot{};
  TSlotQuery Query = sqSelected; // SLOT
};

// Helpers that build the requests.
TTakeHandoverRequest TakeRequest(const QString& ASlot, const QString& AFile);
TTakeHandoverRequest SlotRequest(TSlotQuery AQuery, const QString& ASlot = QString());
TTakeHandoverRequest ShowRequest(const QString& ASlot = QString());

// The request line, with its line end.
QByteArray EncodeTakeHandoverRequest(const TTakeHandoverRequest& ARequest);
// Reads one request line (the line end and surrounding blanks are ignored). False for a line
// that is no request this program knows: an unknown verb (verbs match exactly, upper case), a
// missing field, a slot that is not one token, or a field too many.
bool ParseTakeHandoverRequest(const QByteArray& ALine, TTakeHandoverRequest& ARequest);
// A TAKE line whose fields are UTF-8 text but for its path: a Linux file name is bytes, and an
// old one may be in an 8-bit code page, which no QString names. Gives the request without its
// File and the path's bytes as they came. False for a line that ParseTakeHandoverRequest would
// not read with a path in its place (or whose verb and slot are not UTF-8 text).
bool ParseTakeRequestWithBytePath(const QByteArray& ALine, TTakeHandoverRequest& ARequest,
                                  QByteArray& APath);

enum TTakeHandoverAnswerKind
{
  akPlain, // "OK <words>" or "FAILED <words>", as Ok says
  akSlot,  // "SLOT <slot>": Message holds the slot's text form; Ok is true
  akNone,  // "NONE <words>": no such slot (nothing selected, end of the log)
  akGone   // "GONE <words>": the slot's entry left the log
};

// The receiving end's answer.
struct TTakeHandoverAnswer
{
  bool Ok = false;
  QString Message;
  TTakeHandoverAnswerKind Kind = akPlain;
};

TTakeHandoverAnswer SlotAnswer(const QString& ASlot);
TTakeHandoverAnswer NoSlotAnswer(TTakeHandoverAnswerKind AKind, const QString& AMessage);

// The answer line, with its line end; line ends inside AMessage become blanks.
QByteArray EncodeTakeHandoverAnswer(const TTakeHandoverAnswer& AAnswer);
// Reads one answer line (without its line end). A line that is none of the answers above is a
// failure with the whole line as its message.
TTakeHandoverAnswer ParseTakeHandoverAnswer(const QByteArray& ALine);
