#include "recorder/recorder_startup.h"

#include "base/data_folders.h"
#include "program/program_startup.h"
#include "recorder/recorder_settings.h"
#include "settings/player_ini.h"

#include <QDir>

namespace {

TRecorderSettings* GRecorderSettings = nullptr;

} // namespace

void RecorderStartUp(bool AWithWindows, const QString& AProgramFolder)
{
  if (!AWithWindows)
    RouteMessagesToStandardError(QStringLiteral("quillon"));
  ProgramStartUp(AProgramFolder);
  GRecorderSettings = new TRecorderSettings;
  GRecorderSettings->Read();
  // With windows, the window hands the plug-in layer its hooks as it is created.
  if (!AWithWindows)
    SetUpProgramPlugins(nullptr);
}

void RecorderShutDown()
{
  delete GRecorderSettings;
  GRecorderSettings = nullptr;
  ProgramShutDown();
}

TRecorderSettings& RecorderSettings()
{
  // Made on first use where start-up did not run (a window inside another program's tests).
  if (!GRecorderSettings) {
    GRecorderSettings = new TRecorderSettings;
    GRecorderSettings->Read();
  }
  return *GRecorderSettings;
}

QString VoiceTrackFolder()
{
  QString Folder = ExpandDataPath(PlayerIni ? PlayerIni->VoiceTracksFolder() : QString());
  if (Folder.isEmpty())
    Folder = DataFolder();
  if (!Folder.endsWith(QLatin1Char('/')))
    Folder += QLatin1Char('/');
  QDir().mkpath(Folder);
  return Folder;
}
