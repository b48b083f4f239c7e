// The real programs (Vexmo and quillon) with a ticked VST stage from Debian's plug-ins in
// player.ini: the stage is switched on in the microphone DSP window without the add dialog ever
// being opened, and the program, closed normally, ends with status 0.
#include "dsp_test_support.h"
#include "settings/player_ini.h"

#include <QFileInfo>
#include <QProcess>

using namespace dsptest;

namespace {

// One program under test: the executable to copy and run, and the object name of its main window.
// The object name reaches the agent through VEXMO_AGENT_WINDOW, which tells it which window to
// close.
struct TProgramCase
{
  QString Executable;
  QString MainWindow; // its object name
};

class ProgramExit : public ::testing::TestWithParam<TProgramCase>
{};

TEST_P(ProgramExit, TickedDebianVSTStageRunsAndTheProgramEndsCleanly)
{
  const QString Plugin = QStringLiteral("/usr/lib/vst/MaFreeverb-vst.so");
  // The stage's plug-in file must already be installed on the system. Without it the test fails
  // here with a hint instead of producing a misleading report.
  ASSERT_TRUE(QFileInfo::exists(Plugin)) << "install dpf-plugins-vst";
  const QString Executable = GetParam().Executable;
  // Copies of the program, its libraries and the probe go into this folder. The ini files written
  // below land here too, because the folders are pointed at it.
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  const QString Dir = Folder.path() + QLatin1Char('/');
  // A program folder of its own, which is its data folder too.
  for (const QString& File : {Executable, BinDir() + "libvexmo_audio.so",
                              BinDir() + "libbass_vst.so", BinDir() + "vexmo-plugin-probe"}) {
    const QString Target = Dir + QFileInfo(File).fileName();
    ASSERT_TRUE(QFile::copy(File, Target)) << File.toStdString();
    QFile::setPermissions(Target, QFile::permissions(File));
  }
  // Points both the program folder and the data folder at Dir. This must come before the ini
  // objects below are built, so they read and save there and not in the build folder.
  InitProgramFolder(Dir);
  InitDataFolder();
  {
    // Kept in its own scope, so both ini files are saved and their objects gone before the folders
    // are pointed back at BinDir.
    TSystemIni System;
    System.SetAllowVstPlugins(true);
    System.Save();
    TPlayerIni Player;
    TDSPItemC* Stage = Player.MicDSPList().Add();
    Stage->SetT(dspPlugin);
    Stage->SetPluginType(ptVST);
    Stage->SetPluginPath(Plugin);
    Stage->SetDispName(QStringLiteral("(VST) DISTRHO MaFreeverb [MaFreeverb-vst.so]"));
    // The stage is stored as switched on. The agent then clears the first row's box and ticks it
    // again, which loads the plug-in.
    Stage->SetState(psActive);
    Player.Save();
  }
  // Points the folders back at the build folder, so later tests in this process do not use Folder,
  // which is deleted when it goes out of scope.
  InitProgramFolder(BinDir());
  InitDataFolder();

  QTemporaryDir Runtime;
  // The runtime folder is made owner-only, because Qt warns about a runtime directory with wider
  // permissions.
  QFile::setPermissions(Runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QProcess Program;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime.path());
  // Loads the UI agent into the program. Its startup function drives the offscreen UI, since no
  // input can be sent from outside.
  Env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(VEXMO_UI_AGENT));
  Env.insert(QStringLiteral("VEXMO_AGENT_REPORT"), Dir + "agent.txt");
  // Only the file name is passed. The agent looks for it in /proc/self/maps, so it must occur in
  // the mapped path of the loaded plug-in.
  Env.insert(QStringLiteral("VEXMO_AGENT_PLUGIN"), QFileInfo(Plugin).fileName());
  Env.insert(QStringLiteral("VEXMO_AGENT_WINDOW"), GetParam().MainWindow);
  Program.setProcessEnvironment(Env);
  Program.setWorkingDirectory(Dir);
  Program.start(Dir + QFileInfo(Executable).fileName(), {});
  ASSERT_TRUE(Program.waitForStarted(10000));
  // waitForFinished returns false after 60 s, which ends the test. Standard error is read only
  // after that.
  ASSERT_TRUE(Program.waitForFinished(60000));
  const QByteArray Errors = Program.readAllStandardError();
  QFile Report(Dir + "agent.txt");
  ASSERT_TRUE(Report.open(QIODevice::ReadOnly)) << Errors.constData();
  // "running" means the plug-in was mapped after the tick, and "closing" means the main window was
  // found and closed. If either line is missing, the agent stopped at an earlier step.
  EXPECT_EQ(Report.readAll(), QByteArray("running\nclosing\n")) << Errors.constData();
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit) << Errors.constData();
  EXPECT_EQ(Program.exitCode(), 0) << Errors.constData();
}

// Runs the test once per program. Each instance is named after its executable's file name.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, ProgramExit,
    ::testing::Values(TProgramCase{QStringLiteral(VEXMO_PROGRAM), QStringLiteral("MainFrm")},
                      TProgramCase{QStringLiteral(QUILLON_PROGRAM), QStringLiteral("RecorderFrm")}),
    [](const ::testing::TestParamInfo<TProgramCase>& AInfo) {
      return QFileInfo(AInfo.param.Executable).fileName().toStdString();
    });

} // namespace
