// quillon's window in the presenter's language: its labels, states and measurements, and the
// plug-in dialogs it opens (add a stage, the plug-in folders), come from the language file as
// Vexmo's do.
#include "base/data_folders.h"
#include "base/localisation.h"
#include "dsp_ui/dsp_list_frm.h"
#include "dsp_ui/dsp_manager_fr.h"
#include "dsp_ui/link_button.h"
#include "dsp_ui/mic_dsp_frm.h"
#include "dsp_ui/plugin_folders_frm.h"
#include "program/program_startup.h"
#include "recorder/recorder_frm.h"
#include "recorder/recorder_startup.h"
#include "settings/settings_file.h"
#include "settings/system_ini.h"
#include "support/message_box_recorder.h"
#include "support/sound_server.h"
#include "support/visible_texts.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace vexmo::test;

namespace {

// Checks that a quillon set to German shows German text: the plug-in dialogs opened from its
// microphone window, and every visible text while idle, recording and reviewing a take, compared
// with the same run in English. Both tests build a program folder with the language files and
// start up as quillon's main does, with RecorderStartUp and InstallProgramWindowHooks. Afterwards
// they put back the state the process shares: they shut down, clear the plug-in hook, return to
// English, reload the messages and run deferred deletes, so tests run after them start in English.
// Str only turns a QString into a std::string for gtest messages.
std::string Str(const QString& AText)
{
  return AText.toStdString();
}

TEST(RecorderLanguage, ThePluginDialogsOfAGermanQuillonAreGerman)
{
  // Catches the message boxes a start may raise, so none waits for a click.
  TMessageBoxRecorder Boxes;
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  // A program folder with the German language file, chosen at the first start.
  ASSERT_TRUE(QDir(Folder.path()).mkpath(QStringLiteral("Lang/De")));
  // The German language file from the build folder, copied into the temporary program folder.
  ASSERT_TRUE(QFile::copy(QStringLiteral(VEXMO_BIN_DIR "Lang/De/lang.ini"),
                          Folder.filePath(QStringLiteral("Lang/De/lang.ini"))));
  QFile Setup(Folder.filePath(QStringLiteral("setup.ini")));
  ASSERT_TRUE(Setup.open(QIODevice::WriteOnly));
  Setup.write("[Setup]\nLanguage=De\n");
  Setup.close();

  // As quillon's main() starts its window.
  RecorderStartUp(true, Folder.path());
  InstallProgramWindowHooks();
  // Built with a default hand-over, so the window is tied to no Vexmo.
  auto* Window = new TRecorderFrm(TRecorderFrm::THandOver());
  Window->show();
  Window->Start();
  auto* Mic = Window->findChild<TMicDSPFrm*>();
  ASSERT_NE(Mic, nullptr);
  Mic->show();
  // The add dialog that this click opens is reached through AddDialog.
  Mic->DSPManagerFr()->btDSPAdd->click();
  TDSPListFrm* Add = Mic->DSPManagerFr()->AddDialog();
  ASSERT_NE(Add, nullptr);
  EXPECT_EQ(Add->Button4->text(), QStringLiteral("Liste aktualisieren"));
  EXPECT_EQ(Add->Button3->text(), QStringLiteral("Plug-in-Ordner..."));
  EXPECT_EQ(Add->Button2->text(), QStringLiteral("Abbrechen"));
  // Button3 is the plug-in folders button, checked just above; it opens the folders dialog.
  Add->Button3->click();
  TPluginFoldersFrm* Folders = Add->PluginFoldersDialog();
  ASSERT_NE(Folders, nullptr);
  EXPECT_EQ(Folders->windowTitle(), QStringLiteral("Speicherort der Plug-ins"));
  EXPECT_EQ(Folders->Label2->text(), QStringLiteral("Ordner öffnen"));
  EXPECT_EQ(Folders->Button4->text(), QStringLiteral("Abbrechen"));
  // Closed from the innermost dialog outwards.
  Folders->reject();
  Add->reject();
  Mic->reject();

  delete Window;
  RecorderShutDown();
  SetPluginSetupHook(nullptr);
  SetLanguageDir(QStringLiteral("En"));
  LoadMessages();
  // Runs the deleteLater calls queued by the closed dialogs now, before the next test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A take recorded from a private sound server in English and in German: what the window shows
// while recording and then for the take (its measurement line) is German throughout, with
// decimal commas.
TEST(RecorderLanguage, AGermanQuillonShowsNoEnglishTextWhileRecordingAndReviewing)
{
  std::unique_ptr<TPrivateSoundServer> Server(NewFedMicrophoneServer());
  // Without a sound server to record from, the test is skipped, not failed.
  if (!Server->Running())
    GTEST_SKIP() << "No sound server: " << Server->SkipReason();
  // Points the sound client at the private server.
  qputenv("PULSE_SERVER", Server->Address());
  TMessageBoxRecorder Boxes;
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  // Both languages are installed so that Texts can switch between them in one run.
  ASSERT_TRUE(vexmo::test::InstallLanguage(Folder.path(), QStringLiteral("En")));
  ASSERT_TRUE(vexmo::test::InstallLanguage(Folder.path(), QStringLiteral("De")));
  TSystemIni System;
  // The first input is set to the server's fed microphone, vmic.
  System.Inputs().Items(0)->SetMethod(DeviceMethodWasapi);
  System.Inputs().Items(0)->SetDeviceID(QStringLiteral("vmic"));
  SaveSettingsFile(System, Folder.filePath(QStringLiteral("system.ini")));
  RecorderStartUp(true, Folder.path());
  InstallProgramWindowHooks();

  // Runs one whole take in ALanguage and collects the visible texts. Each phase gets its own key
  // prefix, so the English and German maps have matching keys.
  const auto Texts = [&](const QString& ALanguage) {
    SetLanguageDir(ALanguage);
    auto* W = new TRecorderFrm(TRecorderFrm::THandOver());
    W->show();
    W->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(W));
    W->Start();
    QCoreApplication::processEvents();
    QMap<QString, QString> Result = vexmo::test::VisibleTexts(W, QStringLiteral("idle/"));
    // Half a second of silence, then one second of tone at -20 dBFS.
    std::vector<float> Input(size_t(TPrivateSoundServer::FeedRate / 2), 0.0f);
    const std::vector<float> Tone = Sine(1.0, -20);
    Input.insert(Input.end(), Tone.begin(), Tone.end());
    Server->Feed(Input);
    QTest::keyClick(W, Qt::Key_Space);
    EXPECT_EQ(W->State(), TTakeState::Recording);
    // Waits until 1.6 seconds are written, past the tone's start.
    EXPECT_TRUE(vexmo::test::WaitUntil([&] {
      return W->Engine().Writer().FramesWritten() >= int64_t(1.6 * TPrivateSoundServer::FeedRate);
    }));
    Result.insert(vexmo::test::VisibleTexts(W, QStringLiteral("recording/")));
    QTest::keyClick(W, Qt::Key_Space);
    EXPECT_EQ(W->State(), TTakeState::Review);
    // Ctrl+N normalises the take, so the review texts include a gain.
    QTest::keyClick(W, Qt::Key_N, Qt::ControlModifier);
    Result.insert(vexmo::test::VisibleTexts(W, QStringLiteral("review/")));
    Server->StopFeeding();
    // The window is deleted, so the next language starts with a new one.
    delete W;
    return Result;
  };
  const QMap<QString, QString> English = Texts(QStringLiteral("En"));
  const QMap<QString, QString> German = Texts(QStringLiteral("De"));
  // All texts left in English are joined into one string, so a failure lists every one of them.
  EXPECT_EQ(Str(vexmo::test::UntranslatedTexts(English, German).join(QLatin1Char('\n'))), "");

  // The take's line: "Length 0:02.1, peak -20.0 dBFS, ..." becomes "Länge 0:02,1, Spitze -20,0
  // dBFS, ...".
  const QString Take = QStringLiteral("review/QWidget#0/lbTake:text");
  const QString Line = German.value(Take);
  EXPECT_TRUE(Line.startsWith(QStringLiteral("Länge "))) << Str(Line);
  EXPECT_TRUE(Line.contains(QRegularExpression(QStringLiteral("Spitze -\\d+,\\d dBFS"))))
      << Str(Line);
  // No digit, point, digit anywhere in the line: a decimal point would be English.
  EXPECT_FALSE(Line.contains(QRegularExpression(QStringLiteral("\\d\\.\\d")))) << Str(Line);
  // The English line keeps the decimal point, so the comma does come from the language.
  EXPECT_TRUE(
      English.value(Take).contains(QRegularExpression(QStringLiteral("peak -\\d+\\.\\d dBFS"))));

  // The same reset as in the first test, and the server variable is cleared as well.
  RecorderShutDown();
  SetPluginSetupHook(nullptr);
  SetLanguageDir(QStringLiteral("En"));
  LoadMessages();
  qunsetenv("PULSE_SERVER");
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
