/*
 * Turns the program's arguments into a TCommandLine in two passes. The loop reads options and
 * their values, returning at once on a bad or missing value, and collects everything else as plain
 * arguments. The checks after the loop then tie the plain arguments and the dependent options to
 * the mode. Errors come back as text in Error, never thrown, and the caller prints them together
 * with UsageText.
 */
#include "recorder/command_line.h"

#include <cmath>

TCommandLine ParseCommandLine(const QStringList& AArgs)
{
  TCommandLine Cmd;
  QStringList Rest;
  // Index 0 is the program's own name and is skipped.
  for (int I = 1; I < AArgs.size(); ++I) {
    const QString& A = AArgs.at(I);
    if (A == QLatin1String("--help") || A == QLatin1String("-h"))
      Cmd.Help = true;
    else if (A == QLatin1String("-vexmo") || A == QLatin1String("--vexmo"))
      Cmd.Vexmo = true;
    else if (A == QLatin1String("--trim"))
      Cmd.Trim = true;
    else if (A == QLatin1String("--normalize") || A == QLatin1String("--normalise"))
      Cmd.Normalize = true;
    else if (A == QLatin1String("--record")) {
      Cmd.Record = true;
      // A missing value ends parsing at once, leaving the other fields as far as they were read.
      if (I + 1 >= AArgs.size()) {
        Cmd.Error = QStringLiteral("--record needs the number of seconds to record.");
        return Cmd;
      }
      bool Ok = false;
      // Always with ".", whatever the locale.
      Cmd.Seconds = AArgs.at(++I).toDouble(&Ok);
      // The value must parse, be finite and lie in (0, 24 h]: "0", "-3" and "90000" are all
      // refused.
      if (!Ok || !std::isfinite(Cmd.Seconds) || Cmd.Seconds <= 0 || Cmd.Seconds > 24 * 3600) {
        Cmd.Error = QStringLiteral("\"%1\" is not a number of seconds.").arg(AArgs.at(I));
        return Cmd;
      }
    } else if (A == QLatin1String("--slot") || A == QLatin1String("--beside")) {
      if (I + 1 >= AArgs.size()) {
        Cmd.Error = QStringLiteral("%1 needs a value.").arg(A);
        return Cmd;
      }
      const QString& Value = AArgs.at(++I);
      if (A == QLatin1String("--slot")) {
        QString Why;
        // The slot must both parse and be valid; a failure that gives no reason is reported as "no
        // slot".
        if (!TakeSlotFromText(Value, Cmd.Slot, Why) || !Cmd.Slot.IsValid()) {
          Cmd.Error =
              QStringLiteral("--slot: %1").arg(Why.isEmpty() ? QStringLiteral("no slot") : Why);
          return Cmd;
        }
        Cmd.SlotText = Value;
      } else {
        // Exactly four comma-separated integers, with spaces around each allowed: "10, 20,800,600"
        // gives QRect(10, 20, 800, 600), while a zero or negative width or height is refused.
        const QStringList Parts = Value.split(QLatin1Char(','));
        int N[4] = {};
        bool Ok = Parts.size() == 4;
        for (int P = 0; Ok && P < 4; ++P)
          N[P] = Parts.at(P).trimmed().toInt(&Ok);
        if (!Ok || N[2] <= 0 || N[3] <= 0) {
          Cmd.Error = QStringLiteral("--beside needs X,Y,WIDTH,HEIGHT, not \"%1\".").arg(Value);
          return Cmd;
        }
        Cmd.Beside = QRect(N[0], N[1], N[2], N[3]);
      }
    } else if (A.startsWith(QLatin1Char('-')) && A.size() > 1)
      Cmd.Error = QStringLiteral("Unknown option %1.").arg(A);
    else
      Rest << A;
  }
  // An unknown option only sets Error and the loop goes on, so the last unknown option is the one
  // reported; the mode checks below run only when no option failed.
  if (!Cmd.Error.isEmpty())
    return Cmd;
  // In record mode exactly one plain argument, the output file, is required. Otherwise no plain
  // argument is allowed, --trim and --normalize need --record, and --slot or --beside need -vexmo.
  // A given Beside always has a positive size, so a null rect means --beside was absent.
  if (Cmd.Record) {
    if (Rest.size() != 1)
      Cmd.Error = QStringLiteral("--record needs exactly one output file.");
    else
      Cmd.Output = Rest.first();
  } else if (!Rest.isEmpty())
    Cmd.Error = QStringLiteral("Unexpected argument %1.").arg(Rest.first());
  else if (Cmd.Trim || Cmd.Normalize)
    Cmd.Error = QStringLiteral("--trim and --normalize go with --record.");
  else if (!Cmd.Vexmo && (Cmd.Slot.IsValid() || !Cmd.Beside.isNull()))
    Cmd.Error = QStringLiteral("--slot and --beside go with -vexmo.");
  return Cmd;
}

// The text printed on stdout for --help and on stderr after a command-line error.
QString UsageText()
{
  return QStringLiteral(
      "Usage: quillon [-vexmo [--slot SLOT] [--beside X,Y,W,H]]\n"
      "       quillon --record SECONDS [--trim] [--normalize] OUTPUT.flac\n"
      "\n"
      "Without options quillon opens its window to record voice tracks into the voice-track\n"
      "folder. With -vexmo (as Vexmo's Record button starts it) \"Use take\" also hands the take\n"
      "to the running Vexmo with the slot it was recorded for: the gap after a playlist entry.\n"
      "Page Down / Page Up move to the next or previous gap. Only one quillon -vexmo runs per\n"
      "data folder: a second start shows the first one (handing it its slot) and ends.\n"
      "\n"
      "--slot SLOT        the slot to record for, as Vexmo writes it (otherwise Vexmo is asked\n"
      "                   for the slot after its selected entry)\n"
      "--beside X,Y,W,H   Vexmo's window: quillon's window opens beside it, not over it\n"
      "--record SECONDS   record SECONDS seconds from the configured microphone through the\n"
      "                   switched-on stages of the microphone chain, write OUTPUT.flac and\n"
      "                   print one line: duration, sample peak (dBFS), integrated loudness "
      "(LUFS)\n"
      "--trim             cut the silence at the head and tail (threshold and padding from the\n"
      "                   recorder's settings, recorder.ini in the data folder)\n"
      "--normalize        bring the integrated loudness to the target in the recorder's settings\n"
      "                   (default -16 LUFS), never past the true-peak ceiling (default -1 dBTP)\n"
      "--help             show this text\n"
      "\n"
      "Exit status: 0 done; 1 wrong command line; 2 no sound server or no microphone;\n"
      "3 the output or the take could not be written (no file is left at OUTPUT).\n");
}
