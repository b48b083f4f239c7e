/*
 * Runs the start-up and shut-down steps both programs share. Messages are routed first, then the
 * two settings files are read before the language and audio settings that come from them. A main
 * window later runs the plug-in set-up hook, and shut-down undoes all of this in reverse.
 * SystemIni and PlayerIni are globals made in ProgramStartUp and deleted in ProgramShutDown.
 * GPluginSetup holds the one installed hook, and SetUpProgramPlugins reads SystemIni, so
 * ProgramStartUp must come before RunPluginSetupHook.
 */
#include "program/program_startup.h"

#include "base/data_folders.h"
#include "base/localisation.h"
#include "base/message_box.h"
#include "dsp/plugins.h"
#include "dsp_ui/stage_windows.h"
#include "dsp_ui/value_control_accessible.h"
#include "settings/player_ini.h"
#include "settings/system_ini.h"
#include "ui_common/announcer.h"
#include "ui_common/message_box_ui.h"
#include "ui_common/translate_form.h"

#include "audio/bass.h"
#include "audio/bass_fx.h"

#include <QWidget>
#include <cstdio>

namespace {

// The audio library keeps the pointer it is given, so the text lives as long as the program.
QByteArray GUserAgent;
TPluginSetupHook GPluginSetup;

} // namespace

void RouteMessagesToWindows()
{
  InstallUiHandlers();
}

void RouteMessagesToStandardError(const QString& AProgram)
{
  // The caption argument is ignored. The lambda holds AProgram by value, so the prefix outlives
  // the caller's string.
  SetMessageBoxHandler([AProgram](const QString& AText, const QString&, int AFlags) {
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(AProgram), qUtf8Printable(AText));
    return DefaultMessageBoxAnswer(AFlags);
  });
}

void ProgramStartUp(const QString& AProgramFolder)
{
  // The program folder is set first because the data folder may be the program folder.
  InitProgramFolder(AProgramFolder);
  InitDataFolder();

  PlayerIni = new TPlayerIni;
  PlayerIni->Read();
  SystemIni = new TSystemIni;
  SystemIni->Read();

  // The announcement switch, language folder and message table all come from system.ini, so they
  // must follow its Read.
  SetAnnouncementsEnabled(SystemIni->ScreenReaderAnnouncements());
  SetLanguageDir(SystemIni->LangDir());
  LoadMessages();

  BASS_FX_GetVersion();
  // With this setting, DSP functions receive 32-bit float samples.
  BASS_SetConfig(BASS_CONFIG_FLOATDSP, 1);
  GUserAgent = SystemIni->StreamUserAgent().toLocal8Bit();
  BASS_SetConfigPtr(BASS_CONFIG_NET_AGENT, GUserAgent.constData());
}

void SetUpProgramPlugins(QWidget* AMainWindow)
{
  const QString PluginFolder = ProgramFolder() + QStringLiteral("Plugins/");
  // Without a window, plug-ins get 0 as parent and both callbacks stay empty.
  if (!AMainWindow) {
    SetupPlugins(SystemIni, DataFolder(), PluginFolder, 0, MessageText(MsgAreYouSure), {}, {});
    return;
  }
  // winId() gives the native handle plug-ins use as parent. The translation callback acts only on
  // widgets, and the last callback does nothing.
  SetupPlugins(
      SystemIni, DataFolder(), PluginFolder, quintptr(AMainWindow->winId()),
      MessageText(MsgAreYouSure),
      [](QObject* AForm, const QString& ASection) {
        if (auto* Form = qobject_cast<QWidget*>(AForm))
          TranslateForm(Form, ASection);
      },
      [](QObject*) {});
}

TPluginSetupHook SetPluginSetupHook(TPluginSetupHook AHook)
{
  // Returns the hook that was in place, so a caller such as a test can put it back.
  TPluginSetupHook Previous = std::move(GPluginSetup);
  GPluginSetup = std::move(AHook);
  return Previous;
}

void RunPluginSetupHook(QWidget* AMainWindow)
{
  // With no hook installed, nothing runs.
  if (GPluginSetup)
    GPluginSetup(AMainWindow);
}

void InstallProgramWindowHooks()
{
  // The chain editor opens the equalizer, compressor, gain and VST windows through a registry.
  RegisterStageWindows();
  InstallValueControlAccessibility();
  InstallWindowTranslation();
  SetPluginSetupHook(&SetUpProgramPlugins);
}

void StopProgramPlugins()
{
  ShutDownPlugins();
}

void ProgramShutDown()
{
  // Plug-ins are stopped and the plug-in layer forgets its settings before SystemIni is deleted,
  // so nothing there touches a freed object.
  StopProgramPlugins();
  // The settings it was handed are freed next.
  ForgetPluginSetup();
  // Neither file is written here. Each pointer is set to null so later code sees it gone.
  delete SystemIni;
  SystemIni = nullptr;
  delete PlayerIni;
  PlayerIni = nullptr;
}
