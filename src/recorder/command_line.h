// quillon's command line.
#pragma once

#include "api/take_slot.h"

#include <QRect>
#include <QString>
#include <QStringList>

struct TCommandLine
{
  bool Help = false;
  bool Vexmo = false; // started by Vexmo: "Use take" hands the file over
  bool Record = false;
  double Seconds = 0;
  bool Trim = false;
  bool Normalize = false;
  QString Output;
  QString SlotText; // --slot: the slot's text form, as Vexmo passed it
  TTakeSlot Slot;   // ... read
  QRect Beside;     // --beside X,Y,W,H: Vexmo's window frame
  QString Error;    // not empty: the command line is wrong
};

TCommandLine ParseCommandLine(const QStringList& AArgs);
QString UsageText();
