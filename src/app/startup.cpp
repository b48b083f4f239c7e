#include "app/startup.h"

#include "api/request_worker.h"
#include "app/app_hooks.h"
#include "app/main_frm.h"
#include "app/take_handover.h"
#include "base/data_folders.h"
#include "dsp_ui/dsp_manager_fr.h"
#include "dsp_ui/mic_dsp_frm.h"
#include "program/program_startup.h"
#include "settings/connection_settings.h"
#include "ui_common/common_images.h"
#include "ui_common/signal_closer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

// How long shut-down waits for abandoned requests to unwind before it leaves them to the end of
// the process. Their transfers are cut off at once, so this is only ever reached by a request
// stuck where nothing can interrupt it (a name lookup).
constexpr int CWorkerGraceMs = 300;

} // namespace

void StartUp()
{
  // Before anything may report a failure.
  RouteMessagesToWindows();
  ProgramStartUp();
  Settings = new TSettings;
}

void InstallWindowHooks()
{
  InstallProgramWindowHooks();
  SetMicDSPWindowFactory([](QWidget* AMainWindow) -> QDialog* {
    auto* Window = new TMicDSPFrm(AMainWindow);
    Window->DSPManagerFr()->UpdateDSPListView();
    return Window;
  });
}

int RunVexmo(QApplication& AApp)
{
  QApplication::setApplicationName(QStringLiteral("Vexmo"));
  QApplication::setOrganizationName(QStringLiteral("Korvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("vexmo"));
  QApplication::setWindowIcon(CommonImage(QStringLiteral("record broadcast ")));

  StartUp();
  // One Vexmo per data folder: a second start raises the first one's window and ends.
  if (AskRunningToShow(TakeHandoverSocketPath(DataFolder()), QString(), 2000)) {
    std::fprintf(stderr, "vexmo: Vexmo already runs for this data folder; its window was "
                         "raised.\n");
    delete Settings;
    Settings = nullptr;
    ProgramShutDown();
    return 0;
  }
  InstallWindowHooks();

  auto* MainFrm = new TMainFrm;
  int Result = 0;
  {
    TSignalCloser Closer(MainFrm);
    QObject::connect(MainFrm, &TMainFrm::Closed, &AApp, [] { QCoreApplication::exit(0); });
    MainFrm->show();
    Result = AApp.exec();
  }
  // Plug-ins are detached while the program is whole, never by exit handlers.
  StopProgramPlugins();

  // Nobody waits for the station any more: transfers are cut off and no callback will run.
  TAPI::AbandonAll();
  // FormDestroy: settings.ini is written here.
  delete MainFrm;

  QDeadlineTimer Deadline(CWorkerGraceMs);
  while (TAPI::LiveCount() > 0 && !Deadline.hasExpired())
    QThread::msleep(2);
  if (TAPI::LiveCount() > 0) {
    // A request that could not be interrupted still runs and may yet read the settings: end the
    // process without running the exit handlers under its feet. Every file is saved by now.
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(Result);
  }
  // The connection, player and system settings are freed without being saved again.
  delete Settings;
  Settings = nullptr;
  ProgramShutDown();
  return Result;
}
