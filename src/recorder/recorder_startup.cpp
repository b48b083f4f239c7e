#include "recorder/recorder_startup.h"

#include "base/data_folders.h"
#include "program/program_startup.h"
#include "recorder/recorder_settings.h"
#include "settings/player_ini.h"

#include <QCoreApplication>
#include <QDir>

namespace {

TRecorderSettings* GRecorderSettings = nullptr;

void FreeRecorderSettings()
{
  delete GRecorderSettings;
  GRecorderSettings = nullptr;
}

} // namespace

void RecorderStartUp(bool AWithWindows, const QString& AProgramFolder)
{
  if (!AWithWindows)
    RouteMessagesToStandardError(QStringLiteral("quillon"));
  ProgramStartUp(AProgramFolder);
  // One made on first use before (by a window in another program's tests) was read from other
  // folders: it goes.
  FreeRecorderSettings();
  GRecorderSettings = new TRecorderSettings;
  GRecorderSettings->Read();
  // With windows, the window hands the plug-in layer its hooks as it is created.
  if (!AWithWindows)
    SetUpProgramPlugins(nullptr);
}

void RecorderShutDown()
{
  FreeRecorderSettings();
  ProgramShutDown();
}

TRecorderSettings& RecorderSettings()
{
  // Made on first use where start-up did not run (a window inside another program's tests).
  // Nothing calls RecorderShutDown then: they go with the application object.
  if (!GRecorderSettings) {
    GRecorderSettings = new TRecorderSettings;
    GRecorderSettings->Read();
    qAddPostRoutine(FreeRecorderSettings);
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
