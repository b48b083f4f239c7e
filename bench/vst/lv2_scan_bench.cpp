// How long the LV2 scan takes with Debian's plug-ins: every plug-in listed and instantiated in the
// probe helper (cold: no cache in the data folder), and answered from the cache (cached: unchanged
// libraries; the helper still lists the installed plug-ins). Two sets, chosen through LV2_PATH:
// Debian's x42-plugins alone (/usr/lib/lv2 without lsp-plugins.lv2, gathered by links), and
// /usr/lib/lv2 with x42-plugins and lsp-plugins-lv2. Prints one line per case with the plug-in
// count and the wall-clock time of a whole scan (median of the runs), and for the cold scan the CPU
// time it took, probe helpers included.
#include "base/data_folders.h"
#include "base/message_box.h"
#include "dsp/plugins.h"
#include "settings/system_ini.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

const QString SystemFolder = QStringLiteral("/usr/lib/lv2/");

struct TScan
{
  double Ms = 0;
  double CpuMs = 0;
  int Plugins = 0;
};

double CpuMs()
{
  double Total = 0;
  for (int Who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage Usage{};
    getrusage(Who, &Usage);
    Total += (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1e3 +
             (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e3;
  }
  return Total;
}

// One scan from a dropped list, as switching LV2 off and on does.
TScan Scan(TSystemIni& ASettings)
{
  ASettings.SetAllowLV2Plugins(false);
  LoadLV2List();
  ASettings.SetAllowLV2Plugins(true);
  const double CpuBefore = CpuMs();
  QElapsedTimer Clock;
  Clock.start();
  LoadLV2List();
  TScan Result;
  Result.Ms = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
  Result.CpuMs = CpuMs() - CpuBefore;
  Result.Plugins = LV2Plugins() ? static_cast<int>(LV2Plugins()->size()) : 0;
  return Result;
}

double Median(std::vector<double> AValues)
{
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

void Measure(const char* AName, const QString& APath, int AColdRuns, int ACachedRuns)
{
  // The helper reads the variable; this process never loads the plug-ins itself.
  qputenv("LV2_PATH", APath.toLocal8Bit());
  TSystemIni Settings;
  std::vector<double> Cold;
  std::vector<double> ColdCpu;
  std::vector<double> Cached;
  int Plugins = 0;
  for (int Run = 0; Run < AColdRuns; ++Run) {
    QTemporaryDir Data;
    SetupPlugins(&Settings, Data.path() + QLatin1Char('/'), ProgramFolder() + "Plugins/", 0,
                 QString(), {}, {});
    const TScan First = Scan(Settings);
    Cold.push_back(First.Ms);
    ColdCpu.push_back(First.CpuMs);
    Plugins = First.Plugins;
    if (Run == 0)
      for (int i = 0; i < ACachedRuns; ++i)
        Cached.push_back(Scan(Settings).Ms);
  }
  Settings.SetAllowLV2Plugins(false);
  LoadLV2List();
  std::printf("%-28s plugins=%4d  cold_ms=%9.1f (cpu %8.1f)  cached_ms=%7.1f  (median of %d "
              "cold, %d cached runs)\n",
              AName, Plugins, Median(Cold), Median(ColdCpu), Median(Cached), AColdRuns,
              ACachedRuns);
  std::fflush(stdout);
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
