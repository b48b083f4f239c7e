// How long the LV2 scan takes with Debian's plug-ins: every plug-in listed and instantiated in the
// probe helper (cold: no cache in the data folder), and answered from the cache (cached: unchanged
// libraries; the helper still lists the installed plug-ins). Two sets, chosen through LV2_PATH:
// Debian's x42-plugins alone (/usr/lib/lv2 without lsp-plugins.lv2, gathered by links), and
// /usr/lib/lv2 with x42-plugins and lsp-plugins-lv2. Prints one line per case with the plug-in
// count and the wall-clock time of a whole scan (median of the runs), and for the cold scan the CPU
// time it took, probe helpers included.
#include "base/data_folders.h"
#include "base/message_box.h"
#include "scan_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString SystemFolder = QStringLiteral("/usr/lib/lv2/");

const TScanKind Lv2{[](TSystemIni& ASettings, bool AOn) { ASettings.SetAllowLV2Plugins(AOn); },
                    [] { LoadLV2List(); },
                    [] { return LV2Plugins() ? static_cast<int>(LV2Plugins()->size()) : 0; }};

void Measure(const char* AName, const QString& APath, int AColdRuns, int ACachedRuns)
{
  // The helper reads the variable; this process never loads the plug-ins itself.
  qputenv("LV2_PATH", APath.toLocal8Bit());
  TSystemIni Settings;
  MeasureScan(AName, Lv2, Settings, AColdRuns, ACachedRuns);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  InitProgramFolder();
  int Boxes = 0;
  SetMessageBoxHandler([&Boxes](const QString& AText, const QString&, int) {
    ++Boxes;
    std::fprintf(stderr, "message: %s\n", qPrintable(AText));
    return 1;
  });
  if (!QFile::exists(SystemFolder + "lsp-plugins.lv2") ||
      !QFile::exists(SystemFolder + "fil4.lv2")) {
    std::fprintf(stderr, "%s lacks plug-ins: install x42-plugins and lsp-plugins-lv2\n",
                 qPrintable(SystemFolder));
    return 1;
  }
  QTemporaryDir X42;
  for (const QString& Entry : QDir(SystemFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
    if (Entry != QLatin1String("lsp-plugins.lv2"))
      QFile::link(SystemFolder + Entry, X42.path() + QLatin1Char('/') + Entry);

  Measure("x42-plugins", X42.path(), 3, 10);
  Measure("x42-plugins+lsp-plugins-lv2", SystemFolder, 3, 10);
  return Boxes == 0 ? 0 : 1;
}
