// What the plug-in scan benches share: one scan of a kind from a dropped list, as switching the
// kind off and on does, timed by the wall clock and by CPU time (this process and the probe
// helpers it waited for: on a busy machine the wall clock shows the load as much as the scan), and
// a printed line of medians over cold runs (a fresh data folder: nothing cached) and cached runs.
#pragma once

#include "base/data_folders.h"
#include "dsp/plugins.h"
#include "settings/system_ini.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <vector>

// One plug-in kind: its switch, the list loader and the number of plug-ins listed.
struct TScanKind
{
  std::function<void(TSystemIni&, bool)> Allow;
  std::function<void()> Load;
  std::function<int()> Count;
};

inline double ScanCpuMs()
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

struct TScan
{
  double Ms = 0;
  double CpuMs = 0;
  int Plugins = 0;
};

inline TScan Scan(const TScanKind& AKind, TSystemIni& ASettings)
{
  AKind.Allow(ASettings, false);
  AKind.Load();
  AKind.Allow(ASettings, true);
  const double CpuBefore = ScanCpuMs();
  QElapsedTimer Clock;
  Clock.start();
  AKind.Load();
  TScan Result;
  Result.Ms = static_cast<double>(Clock.nsecsElapsed()) / 1e6;
  Result.CpuMs = ScanCpuMs() - CpuBefore;
  Result.Plugins = AKind.Count();
  return Result;
}

inline double Median(std::vector<double> AValues)
{
  std::sort(AValues.begin(), AValues.end());
  return AValues[AValues.size() / 2];
}

// ASettings already points the kind at the plug-ins to scan.
inline void MeasureScan(const char* AName, const TScanKind& AKind, TSystemIni& ASettings,
                        int AColdRuns, int ACachedRuns)
{
  std::vector<double> Cold;
  std::vector<double> ColdCpu;
  std::vector<double> Cached;
  int Plugins = 0;
  for (int Run = 0; Run < AColdRuns; ++Run) {
    QTemporaryDir Data;
    SetupPlugins(&ASettings, Data.path() + QLatin1Char('/'), ProgramFolder() + "Plugins/", 0,
                 QString(), {}, {});
    const TScan First = Scan(AKind, ASettings);
    Cold.push_back(First.Ms);
    ColdCpu.push_back(First.CpuMs);
    Plugins = First.Plugins;
    if (Run == 0)
      for (int i = 0; i < ACachedRuns; ++i)
        Cached.push_back(Scan(AKind, ASettings).Ms);
  }
  AKind.Allow(ASettings, false);
  AKind.Load();
  std::printf("%-28s plugins=%4d  cold_ms=%9.1f (cpu %8.1f)  cached_ms=%7.1f  (median of %d "
              "cold, %d cached runs)\n",
              AName, Plugins, Median(Cold), Median(ColdCpu), Median(Cached), AColdRuns,
              ACachedRuns);
  std::fflush(stdout);
}
