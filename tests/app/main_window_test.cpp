// The main window's controls, the recorder launch, the DSP window and the settings dialog.
#include "api/take_slot.h"
#include "app/app_hooks.h"
#include "app/startup.h"
#include "dsp_ui/mic_dsp_frm.h"
#include "program/program_startup.h"
#include "settings_ui/settings_frm.h"
#include "support/app_fixture.h"
#include "support/tab_walk.h"
#include "ui_common/common_images.h"
#include "ui_common/screen_utils.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

// Adds no members of its own; the tests reach Boxes, Folder, Settings, the station helpers and
// ShowMainWindow through TAppFixture.
class TMainWindow : public TAppFixture
{};

// Checks each tool button's hint, accessible name, icon and left-to-right place, then the gaps
// between groups, the window title, the grid's accessible name, the tab order and the column
// captions.
TEST_F(TMainWindow, ToolBarButtonsCarryTheirHintsImagesAndNames)
{
  TMainFrm* Main = ShowMainWindow();
  const struct
  {
    QToolButton* Button;
    const char* Hint;
    const char* Image;
    const char* AccessibleName;
  } Buttons[] = {
      {Main->btRecord, "Record voice track (Ctrl+R)", "record broadcast ", "Record voice track"},
      {Main->btInsert, "Insert voice track (Ins)", "insert", "Insert voice track"},
      {Main->btDelete, "Delete track (Del)", "Delete", "Delete track"},
      {Main->btDSP, "Microphone DSP chain (Ctrl+D)", "FX", "Microphone DSP"},
      {Main->btSettings, "Settings (Ctrl+,)", "settings", "Settings"},
  };
  // Starts at -1 so the first button, at x 0 or more, passes the left-to-right check; each later
  // button must then lie strictly right of the one before.
  int Left = -1;
  for (const auto& Item : Buttons) {
    SCOPED_TRACE(Item.Hint);
    EXPECT_EQ(Str(Item.Button->toolTip()), Item.Hint);
    EXPECT_EQ(Str(Item.Button->accessibleName()), Item.AccessibleName);
    EXPECT_TRUE(Item.Button->text().isEmpty() ||
                Item.Button->toolButtonStyle() == Qt::ToolButtonIconOnly);
    // The button shows the collection's drawing of that name.
    const QImage Shown = Item.Button->icon().pixmap(30, 30).toImage();
    EXPECT_EQ(Shown, CommonImage(QString::fromLatin1(Item.Image)).pixmap(30, 30).toImage());
    EXPECT_GT(Item.Button->x(), Left); // left to right in this order
    Left = Item.Button->x();
  }
  // Three groups: a wider gap before Delete and before DSP.
  const auto Gap = [](QWidget* A, QWidget* B) { return B->x() - (A->x() + A->width()); };
  EXPECT_EQ(Gap(Main->btRecord, Main->btInsert), 3);
  EXPECT_EQ(Gap(Main->btInsert, Main->btDelete), 6);
  EXPECT_EQ(Gap(Main->btDelete, Main->btDSP), 6);
  EXPECT_EQ(Gap(Main->btDSP, Main->btSettings), 3);

  EXPECT_EQ(Str(Main->windowTitle()), "Vexmo");
  EXPECT_EQ(Str(Main->lvPlaylist->accessibleName()), "Playlist");
  QAccessibleInterface* Grid = QAccessible::queryAccessibleInterface(Main->lvPlaylist);
  ASSERT_NE(Grid, nullptr);
  EXPECT_EQ(Str(Grid->text(QAccessible::Name)), "Playlist");
  // Tab order as on the screen: record, insert, delete, DSP, settings.
  EXPECT_EQ(Main->btDelete->nextInFocusChain(), Main->btDSP);
  EXPECT_EQ(Main->btDSP->nextInFocusChain(), Main->btSettings);
  // Six steps from btRecord give seven names, ending back on btRecord, which shows the chain
  // passes through the grid and closes on itself.
  EXPECT_EQ(TabWalk(Main->btRecord, 6), (QStringList{"btRecord", "btInsert", "btDelete", "btDSP",
                                                     "btSettings", "lvPlaylist", "btRecord"}));

  QStringList Captions;
  // The header captions come from the model, one per column, and ColumnCount must be four for the
  // expected list to match.
  for (int I = 0; I < TPlaylistModel::ColumnCount; ++I)
    Captions << Main->Model()->headerData(I, Qt::Horizontal).toString();
  EXPECT_EQ(Captions, (QStringList{"#", "Start Time", "Track Title", "Duration"}));
}

TEST_F(TMainWindow, MouseSelectsRowsAndAPressOnEmptySpaceClearsThem)
{
  TStationServer& Station = StartStation(Entries(3));
  ConnectTo(Station);
  TMainFrm* Main = ShowMainWindow();
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 3; }));
  TVirtualTreePlaylist* Grid = Main->lvPlaylist;
  QWidget* Viewport = Grid->viewport();
  // Column 2 is the title column, so the point lies inside a row's visible text.
  const auto RowPoint = [&](int ARow) {
    return Grid->visualRect(Main->Model()->index(ARow, 2)).center();
  };
  // Row height is the font's line height plus 8 pixels scaled for the screen's DPI.
  EXPECT_EQ(Grid->Delegate()->RowHeight(), QFontMetrics(Grid->font()).height() + ScaleForDpi(8));

  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::NoModifier, RowPoint(0));
  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::ControlModifier, RowPoint(2));
  EXPECT_EQ(Grid->SelectedRows(), (QList<int>{0, 2}));

  // With only three rows, a point 3 pixels above the viewport's bottom lies below the last row;
  // the next line asserts that no index is there.
  const QPoint Empty(RowPoint(2).x(), Viewport->height() - 3);
  ASSERT_FALSE(Grid->indexAt(Empty).isValid());
  // A Ctrl press on empty space keeps the selection; only the plain press that follows clears it.
  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::ControlModifier, Empty);
  EXPECT_FALSE(Grid->SelectedRows().isEmpty());
  QTest::mouseClick(Viewport, Qt::LeftButton, Qt::NoModifier, Empty);
  EXPECT_TRUE(Grid->SelectedRows().isEmpty());

  // A right click selects too.
  QTest::mouseClick(Viewport, Qt::RightButton, Qt::NoModifier, RowPoint(1));
  EXPECT_EQ(Grid->SelectedRows(), (QList<int>{1}));
}

TEST_F(TMainWindow, HeaderMenuHidesColumnsButNeverTheLastOne)
{
  TMainFrm* Main = ShowMainWindow();
  QHeaderView* Header = Main->lvPlaylist->header();
  // One action per column; the menu has no parent, so the unique_ptr deletes it.
  std::unique_ptr<QMenu> Menu(Main->lvPlaylist->CreateHeaderMenu(nullptr));
  ASSERT_EQ(Menu->actions().size(), 4);
  // Each trigger toggles the column, so two triggers leave it shown again.
  Menu->actions()[1]->trigger(); // "Start Time"
  EXPECT_TRUE(Header->isSectionHidden(1));
  Menu->actions()[1]->trigger();
  EXPECT_FALSE(Header->isSectionHidden(1));

  // With columns 0 to 2 hidden, column 3 is the only one shown; its action is disabled so it
  // cannot be hidden too, while column 0's stays enabled so it can be shown again.
  for (int I : {0, 1, 2})
    Header->hideSection(I);
  Menu.reset(Main->lvPlaylist->CreateHeaderMenu(nullptr));
  EXPECT_FALSE(Menu->actions()[3]->isEnabled());
  EXPECT_TRUE(Menu->actions()[0]->isEnabled());
}

TEST_F(TMainWindow, RecordStartsTheRecorderFromTheProgramFolder)
{
  // A stand-in recorder that notes its arguments; the program folder has a blank in its name.
  ASSERT_NE(Folder().indexOf(QLatin1Char(' ')), -1);
  const QString Script = Folder() + QStringLiteral("quillon");
  {
    QFile File(Script);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    // The script writes each argument on its own line into recorder-args.txt beside itself, so
    // line i of that file is argument i.
    File.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/recorder-args.txt\"\n");
  }
  // Owner execute permission lets the script be run as the recorder.
  QFile::setPermissions(Script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  TStationServer& Station = StartStation(Entries(4));
  ConnectTo(Station);
  TMainFrm* Main = ShowMainWindow();
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 4; }));
  QFile Args(Folder() + QStringLiteral("recorder-args.txt"));

  // Nothing selected: no recorder, the presenter is told at once.
  Main->btRecordClick();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_EQ(Str(Boxes.Calls[0].Text), "Please select a track in the playlist");
  Boxes.Calls.clear();

  // The recorder gets the slot after the selected entry and opens beside this window.
  Main->lvPlaylist->SelectRow(1);
  Main->btRecordClick();
  // The recorder runs as a separate process, so the test waits until its output file exists and
  // holds something.
  ASSERT_TRUE(WaitUntil([&] { return Args.exists() && Args.size() > 0; }));
  ASSERT_TRUE(Args.open(QIODevice::ReadOnly));
  const QList<QByteArray> Lines = Args.readAll().split('\n');
  // printf ends every argument with a newline, so splitting leaves an empty element after the five
  // arguments.
  ASSERT_GE(Lines.size(), 5);
  EXPECT_EQ(Lines[0], "-vexmo");
  EXPECT_EQ(Lines[1], "--slot");
  TTakeSlot Slot;
  QString Error;
  ASSERT_TRUE(TakeSlotFromText(QString::fromUtf8(Lines[2]), Slot, Error)) << Str(Error);
  EXPECT_EQ(Str(Slot.After.Title), "Artist 2 - Song 2");
  EXPECT_EQ(Lines[3], "--beside");
  const QRect Frame = Main->frameGeometry();
  // The value after --beside is the window's frame geometry as x, y, width and height separated by
  // commas.
  EXPECT_EQ(Lines[4], QStringLiteral("%1,%2,%3,%4")
                          .arg(Frame.x())
                          .arg(Frame.y())
                          .arg(Frame.width())
                          .arg(Frame.height())
                          .toUtf8());
  EXPECT_TRUE(Boxes.Calls.isEmpty());

  // Without a recorder the user is told where it was looked for.
  QFile::remove(Script);
  Main->btRecordClick();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_EQ(Str(Boxes.Calls[0].Text),
            Str(QStringLiteral("The recorder was not found in ") + QDir::cleanPath(Folder())));
  EXPECT_EQ(Boxes.Calls[0].Flags, MB_ICONWARNING);
}

TEST_F(TMainWindow, TheDSPWindowIsMadeAtFirstShowingAndOpenedByItsButton)
{
  // The factory and hook in force are kept so they can be put back once the test ends.
  const TMicDSPWindowFactory Previous = SetMicDSPWindowFactory(nullptr);
  const TPluginSetupHook PreviousSetup = SetPluginSetupHook(nullptr);
  InstallWindowHooks();
  // The plug-in layer keeps what SetupPlugins gives it for the whole process; without it, it
  // uses the settings objects of the moment, which is what a test wants.
  SetPluginSetupHook(nullptr);
  TMainFrm* Main = ShowMainWindow();
  // The DSP window exists as soon as the main window is shown, though still hidden, before its
  // button is pressed.
  auto* Window = qobject_cast<TMicDSPFrm*>(Main->MicDSPWindow());
  ASSERT_NE(Window, nullptr);
  EXPECT_FALSE(Window->isVisible());
  Main->btDSPClick();
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Window->isModal());
  Window->accept();
  EXPECT_FALSE(Window->isVisible());
  // Closing it writes player.ini; the window stays for the next use.
  EXPECT_TRUE(QFile::exists(Folder() + QStringLiteral("player.ini")));
  // The same pointer after closing shows the window is reused, not made again.
  EXPECT_EQ(Main->MicDSPWindow(), Window);
  SetMicDSPWindowFactory(Previous);
  SetPluginSetupHook(PreviousSetup);
}

TEST_F(TMainWindow, SettingsDialogOpensModallyAndItsValuesAreUsedByTheNextTick)
{
  TStationServer& Station = StartStation(Entries(2));
  // No ConnectTo here, so the first refresh finds no station and the grid stays empty.
  TMainFrm* Main = ShowMainWindow();
  ASSERT_TRUE(WaitForRefresh(Main));
  ASSERT_EQ(Main->Model()->rowCount(), 0);

  Main->btSettingsClick();
  // The dialog is a child of the main window only while it is open; after OK it is gone from the
  // children, as the wait below checks.
  TSettingsFrm* Dialog = Main->findChild<TSettingsFrm*>();
  ASSERT_NE(Dialog, nullptr);
  EXPECT_TRUE(Dialog->isVisible());
  EXPECT_TRUE(Dialog->isModal());
  const auto Edit = [Dialog](const char* AName) {
    return Dialog->findChild<QLineEdit*>(QLatin1String(AName));
  };
  ASSERT_TRUE(Edit("edServer") && Edit("edUser") && Edit("edPass"));
  Edit("edServer")->setText(QStringLiteral("127.0.0.1"));
  Edit("edUser")->setText(QStringLiteral("demo"));
  Edit("edPass")->setText(QStringLiteral("demo"));
  auto* Port = Dialog->findChild<QSpinBox*>(QStringLiteral("nbPort"));
  ASSERT_NE(Port, nullptr);
  // The port comes from the test station so the next tick reaches it.
  Port->setValue(Station.Port());
  auto* OK = Dialog->findChild<QPushButton*>(QStringLiteral("btOK"));
  ASSERT_NE(OK, nullptr);
  OK->click();
  ASSERT_TRUE(WaitUntil([&] { return Main->findChild<TSettingsFrm*>() == nullptr; }));

  // Nothing is refreshed when it closes; the next tick uses the new values.
  EXPECT_EQ(Main->Model()->rowCount(), 0);
  // Calls the timer's handler directly instead of waiting for the timer to fire, so the refresh
  // happens at once.
  Main->tmrMainTimer();
  ASSERT_TRUE(WaitUntil([&] { return Main->Model()->rowCount() == 2; }));
  EXPECT_EQ(Str(Settings->Server()), "127.0.0.1");
}

} // namespace
