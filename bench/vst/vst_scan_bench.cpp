// How long the VST scan takes with Debian's plug-ins: each file examined in the probe helper
// (cold: no cache in the data folder) and answered from the cache (cached: unchanged files).
// Two folders: Debian's dpf-plugins-vst alone (/usr/lib/vst without its subfolder of lsp
// plug-ins, gathered by links), and /usr/lib/vst with dpf-plugins-vst and lsp-plugins-vst.
// Prints one line per case with the plug-in count and the wall-clock time of a whole scan
// (median of the runs), and for the cold scan the CPU time it took, probe helpers included.
#include "base/data_folders.h"
#include "base/message_box.h"
#include "scan_measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const QString SystemFolder = QStringLiteral("/usr/lib/vst/");

const TScanKind Vst{[](TSystemIni& ASettings, bool AOn) { ASettings.SetAllowVstPlugins(AOn); },
                    [] { LoadVSTList(); },
                    [] { return VSTPlugins() ? static_cast<int>(VSTPlugins()->size()) : 0; }};

void Measure(const char* AName, const QString& AFolder, int AColdRuns, int ACachedRuns)
{
  TSystemIni Settings;
  Settings.SetVSTFolder({AFolder});
  MeasureScan(AName, Vst, Settings, AColdRuns, ACachedRuns);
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
  if (!QDir(SystemFolder).exists()) {
    std::fprintf(stderr, "%s is missing: install dpf-plugins-vst and lsp-plugins-vst\n",
                 qPrintable(SystemFolder));
    return 1;
  }
  // dpf-plugins-vst alone: everything in the folder but the lsp-plugins subfolder, by links.
  QTemporaryDir Dpf;
  for (const QString& Entry : QDir(SystemFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
    if (Entry != QLatin1String("lsp-plugins"))
      QFile::link(SystemFolder + Entry, Dpf.path() + QLatin1Char('/') + Entry);

  Measure("dpf-plugins-vst", Dpf.path(), 5, 20);
  Measure("dpf-plugins-vst+lsp-plugins", SystemFolder, 3, 20);
  return Boxes == 0 ? 0 : 1;
}
