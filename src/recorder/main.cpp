// quillon: records voice tracks through the presenter's microphone chain.
#include "recorder/command_line.h"
#include "recorder/quillon_server.h"
#include "recorder/recorder_frm.h"
#include "recorder/recorder_startup.h"
#include "recorder/scripted_record.h"
#include "recorder/take_handover_client.h"

#include "base/data_folders.h"
#include "program/program_startup.h"
#include "ui_common/common_images.h"
#include "ui_common/signal_closer.h"

#include <QApplication>
#include <QPointer>
#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
  QStringList Args;
  for (int I = 0; I < argc; ++I)
    Args << QString::fromLocal8Bit(argv[I]);
  const TCommandLine Cmd = ParseCommandLine(Args);
  if (Cmd.Help) {
    std::fputs(qUtf8Printable(UsageText()), stdout);
    return CExitOk;
  }
  if (!Cmd.Error.isEmpty()) {
    std::fprintf(stderr, "quillon: %s\n\n%s", qUtf8Printable(Cmd.Error),
                 qUtf8Printable(UsageText()));
    return CExitUsage;
  }

  if (Cmd.Record) {
    // No window and no display needed.
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillon"));
    RecorderStartUp(false);
    const int Result = RunScriptedRecord(Cmd);
    RecorderShutDown();
    return Result;
  }

  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("quillon"));
  QApplication::setOrganizationName(QStringLiteral("Korvane"));
  QGuiApplication::setDesktopFileName(QStringLiteral("quillon"));
  QApplication::setWindowIcon(CommonImage(QStringLiteral("record broadcast ")));
  // Before anything may report a failure.
  RouteMessagesToWindows();
  RecorderStartUp(true);
  InstallProgramWindowHooks();

  std::unique_ptr<TTakeHandoverClient> Client;
  TRecorderFrm::TAskVexmo Ask;
  QString QuillonSocket;
  if (Cmd.Vexmo) {
    // One quillon per data folder: when one answers, it gets the slot and this start ends.
    QuillonSocket = QuillonSocketPath(DataFolder());
    if (ShowRunningQuillon(QuillonSocket, Cmd.SlotText)) {
      RecorderShutDown();
      return CExitOk;
    }
    Client = std::make_unique<TTakeHandoverClient>();
    Ask = [&Client](const TTakeHandoverRequest& ARequest, TVexmoReplyFn ADone) {
      Client->Ask(ARequest, std::move(ADone));
    };
  }
  int Result = 0;
  QPointer<TRecorderFrm> Window = new TRecorderFrm(Ask);
  std::unique_ptr<TQuillonServer> Server;
  if (Cmd.Vexmo) {
    Window->SetSlot(Cmd.Slot);
    Window->SetBeside(Cmd.Beside);
    Server = std::make_unique<TQuillonServer>([Window](const QString& ASlot) {
      return Window ? Window->ShowAsked(ASlot)
                    : TTakeHandoverAnswer{false, QStringLiteral("quillon is closing.")};
    });
    // Without the socket quillon works on; a second start then opens a second window.
    Server->Listen(QuillonSocket);
  }
  {
    TSignalCloser Closer(Window);
    Window->setAttribute(Qt::WA_DeleteOnClose);
    Window->show();
    Result = App.exec();
  }
  // Plug-ins are detached while the program is whole, never by exit handlers; then the window
  // (closed, its deletion maybe still pending) goes before the settings it reads.
  Server.reset();
  StopProgramPlugins();
  delete Window;
  RecorderShutDown();
  return Result;
}
