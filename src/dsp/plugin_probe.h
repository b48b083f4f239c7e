// Examining plug-in files in a child process (vexmo-plugin-probe in the program folder), so that
// a plug-in that crashes or hangs while it is loaded cannot take the program down, and a cache of
// the results in the data folder, so that unchanged files are not examined again.
#pragma once

#include "settings/dsp_items.h"

#include <QString>
#include <QStringList>
#include <map>
#include <vector>

struct TPluginProbeResult
{
  enum TStatus
  {
    // A usable plug-in.
    prOk,
    // No usable plug-in (no entry point, no effect): left out without a word.
    prNone,
    // Loading it crashed, hung, raised an error or was refused: left out with Error.
    prFailed,
  };
  TStatus Status = prFailed;
  // VST: the vendor and effect names and the parameter count; Winamp DSP: the name; LV2: the
  // name, the author (Vendor), the plug-in class (Effect) and the count of control inputs.
  QString Vendor;
  QString Effect;
  int Params = 0;
  QString Name;
  // Why it failed, in words ("it crashed (signal 11)").
  QString Error;
};

// Examines APaths (full paths; LV2: plug-in URIs) of one kind, in order; the results come in the
// same order. VST files are loaded through the bridge library ABridge; LV2 plug-ins are
// instantiated and run for one block. A file that crashes or does not answer
// within the time limit fails; the files after it are examined by a fresh child. When the child
// cannot be started at all, every result fails with the reason and AStartError is set.
std::vector<TPluginProbeResult> ProbePluginFiles(TPluginType AKind, const QStringList& APaths,
                                                 const QString& ABridge,
                                                 QString* AStartError = nullptr);

// The installed LV2 plug-ins as the helper finds them: URI and shared library path, in lilv's
// order. A helper that fails or does not finish within a minute gives none, with AError set.
std::vector<std::pair<QString, QString>> ListLV2Plugins(QString* AError = nullptr);
// The folders searched for LV2 bundles: LV2_PATH (":"-separated), else ~/.lv2,
// /usr/local/lib/lv2 and /usr/lib/lv2.
QStringList LV2SearchPath();
// As ListLV2Plugins, but taken from AFolder + "lv2plugins.ini" while the bundles are as they were
// when it was written (the same bundle folders, each manifest.ttl of the same size and time);
// otherwise listed by the helper and written there.
std::vector<std::pair<QString, QString>> ListLV2PluginsCached(const QString& AFolder,
                                                              QString* AError = nullptr);

// The helper program: "vexmo-plugin-probe" in the program folder unless set otherwise (tests).
QString PluginProbeProgram();
void SetPluginProbeProgram(const QString& AProgram);
// How long one file may take, in milliseconds (10 s).
int PluginProbeTimeLimit();
void SetPluginProbeTimeLimit(int AMilliseconds);

// Results by kind, path, size and modification time, kept in "pluginprobe.ini" of a folder.
class TPluginProbeCache
{
public:
  // Reads AFolder + "pluginprobe.ini" (missing or damaged: empty).
  explicit TPluginProbeCache(const QString& AFolder);
  // The stored result for the file as it is on disk now; false when there is none or the file
  // changed since. AFile, when given, is the file whose size and time count for the key APath
  // (LV2: the plug-in's library for its URI).
  bool Find(TPluginType AKind, const QString& APath, TPluginProbeResult& AResult,
            const QString& AFile = QString()) const;
  void Store(TPluginType AKind, const QString& APath, const TPluginProbeResult& AResult,
             const QString& AFile = QString());
  // Writes the file when something was stored; entries of files that are gone are dropped.
  bool Save();
  QString FileName() const { return FFileName; }

private:
  struct TEntry
  {
    qint64 Size = 0;
    qint64 Modified = 0;
    // Empty: the path itself.
    QString File;
    TPluginProbeResult Result;
  };
  using TKey = std::pair<int, QString>;
  QString FFileName;
  std::map<TKey, TEntry> FEntries;
  bool FChanged = false;
};
