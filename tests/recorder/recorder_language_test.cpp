// quillon's window in the presenter's language: the plug-in dialogs it opens (add a stage, the
// plug-in folders) are translated from the language file as Vexmo's are.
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
#include "support/message_box_recorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(RecorderLanguage, ThePluginDialogsOfAGermanQuillonAreGerman)
{
  TMessageBoxRecorder Boxes;
  QTemporaryDir Folder;
  ASSERT_TRUE(Folder.isValid());
  // A program folder with the German language file, chosen at the first start.
  ASSERT_TRUE(QDir(Folder.path()).mkpath(QStringLiteral("Lang/De")));
  ASSERT_TRUE(QFile::copy(QStringLiteral(VEXMO_BIN_DIR "Lang/De/lang.ini"),
                          Folder.filePath(QStringLiteral("Lang/De/lang.ini"))));
  QFile Setup(Folder.filePath(QStringLiteral("setup.ini")));
  ASSERT_TRUE(Setup.open(QIODevice::WriteOnly));
  Setup.write("[Setup]\nLanguage=De\n");
  Setup.close();

  // As quillon's main() starts its window.
  RecorderStartUp(true, Folder.path());
  InstallProgramWindowHooks();
  auto* Window = new TRecorderFrm(TRecorderFrm::THandOver());
  Window->show();
  Window->Start();
  auto* Mic = Window->findChild<TMicDSPFrm*>();
  ASSERT_NE(Mic, nullptr);
  Mic->show();
  Mic->DSPManagerFr()->btDSPAdd->click();
  TDSPListFrm* Add = Mic->DSPManagerFr()->AddDialog();
  ASSERT_NE(Add, nullptr);
  EXPECT_EQ(Add->Button4->text(), QStringLiteral("Liste aktualisieren"));
  EXPECT_EQ(Add->Button3->text(), QStringLiteral("Plug-in-Ordner..."));
  EXPECT_EQ(Add->Button2->text(), QStringLiteral("Abbrechen"));
  Add->Button3->click();
  TPluginFoldersFrm* Folders = Add->PluginFoldersDialog();
  ASSERT_NE(Folders, nullptr);
  EXPECT_EQ(Folders->windowTitle(), QStringLiteral("Speicherort der Plug-ins"));
  EXPECT_EQ(Folders->Label2->text(), QStringLiteral("Ordner öffnen"));
  EXPECT_EQ(Folders->Button4->text(), QStringLiteral("Abbrechen"));
  Folders->reject();
  Add->reject();
  Mic->reject();

  delete Window;
  RecorderShutDown();
  SetPluginSetupHook(nullptr);
  SetLanguageDir(QStringLiteral("En"));
  LoadMessages();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
