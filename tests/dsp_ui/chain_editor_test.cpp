// The chain editor: ticking and unticking stages, grey rows of switched-off plug-in families,
// moving with re-selection, removing (with the stage windows it must close), configuring built-in
// and VST stages, adding from the add dialog, the permission hook, keyboard use and DPI scaling.
#include "chain_ui_fixture.h"

#include "dsp_ui/compressor_dsp_frm.h"
#include "dsp_ui/dsp_list_frm.h"
#include "dsp_ui/eq_dsp_frm.h"
#include "dsp_ui/gain_dsp_frm.h"
#include "dsp_ui/lv2_param_frm.h"
#include "dsp_ui/stage_windows.h"
#include "dsp_ui/vst_param_frm.h"
#include "ui_common/screen_utils.h"

#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <array>

using namespace chainui;

namespace {

// The exact warning expected when the user ticks a plug-in whose family is switched off in the
// settings.
const QString PluginsOffText = QStringLiteral(
    "Plugins of this type are turned off. Please click the \"+\" button and turn on plugins "
    "(VST or Winamp DSP).");

// Delivers pending deleteLater deletions at once. QPointers to windows closed with
// WA_DeleteOnClose, or to finished dialogs, then read null in the same step instead of after the
// next event-loop pass.
void DeleteLaterNow()
{
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class TChainEditorTest : public TChainUiTest
{
protected:
  // Stand-ins for the equalizer, compressor and gain windows, keeping their rules: one window
  // per kind, a new Open replaces the open one. Real top-level widgets, so closing is real.
  struct TKindWindows
  {
    // A QPointer, so it reads null once the window deletes itself on close.
    QPointer<QWidget> Window;
    // The item and owner last passed to Open. The configure test compares them with the clicked
    // stage and the editor's window.
    TDSPItemC* Item = nullptr;
    QWidget* Owner = nullptr;
    // Counts Open calls, so a test can prove that a button opened nothing.
    int Opens = 0;
  };

  // Registers an open/close pair for each built-in kind. Open deletes any window of that kind
  // first, so there is at most one per kind. Close closes it and flushes deferred deletion, so the
  // QPointer is null when the editor's call returns. The lambdas hold references into Windows,
  // which lives as long as the fixture.
  void RegisterKindWindows()
  {
    // Kind indexes the three-element Windows array directly, so this relies on these three kinds
    // having values below 3. AddBuiltIn's name table relies on the same.
    for (TIntDSPKind Kind : {dspEqualizer, dspCompressor, dspGain}) {
      TKindWindows& Kinds = Windows[Kind];
      RegisterStageWindow(Kind, {[&Kinds](TDSPItemC* AItem, QWidget* AOwner) {
                                   delete Kinds.Window;
                                   Kinds.Window = new QWidget;
                                   Kinds.Window->setAttribute(Qt::WA_DeleteOnClose);
                                   Kinds.Window->show();
                                   Kinds.Item = AItem;
                                   Kinds.Owner = AOwner;
                                   ++Kinds.Opens;
                                 },
                                 [&Kinds] {
                                   if (Kinds.Window)
                                     Kinds.Window->close();
                                   DeleteLaterNow();
                                 }});
    }
  }

  // Deletes any window still open before the base TearDown unregisters the hooks. Deleting through
  // a null QPointer does nothing.
  void TearDown() override
  {
    for (TKindWindows& Kinds : Windows)
      delete Kinds.Window;
    TChainUiTest::TearDown();
  }

  std::array<TKindWindows, 3> Windows;
};

TEST_F(TChainEditorTest, APluginOfASwitchedOffFamilyCannotBeTickedAndIsGrey)
{
  struct TCase
  {
    TPluginType Type;
    QString Path;
  };
  // One VST and one Winamp-style DSP plug-in. Neither family is switched on in this test, so both
  // rows must be grey.
  const TCase Cases[] = {{ptVST, TestGainPath()}, {ptDSP, QStringLiteral("dsp_echo.so")}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Path.toStdString());
    // Empties the chain on each pass, so row 0 is again the equalizer and row 1 this case's
    // plug-in.
    while (List.Count() > 0)
      List.Delete(0);
    // Cleared so that the single expected box belongs to this pass.
    Boxes.Calls.clear();
    AddBuiltIn(dspEqualizer);
    TDSPItemC* Plugin = AddPlugin(Case.Type, Case.Path);
    Frame->UpdateDSPListView();
    // RowGrey only checks that ForegroundRole holds a value; a built-in row has none.
    EXPECT_FALSE(RowGrey(0));
    EXPECT_TRUE(RowGrey(1));

    // Ticking the grey row shows one warning. The row stays unticked, the state stays psOff and no
    // plug-in handle is made (H is 0).
    ToggleRow(1);
    ASSERT_EQ(Boxes.Calls.size(), 1);
    EXPECT_EQ(Boxes.Calls[0].Text, PluginsOffText);
    EXPECT_EQ(Boxes.Calls[0].Caption, QStringLiteral("Plugins"));
    EXPECT_EQ(Boxes.Calls[0].Flags, MB_ICONWARNING);
    EXPECT_FALSE(RowChecked(1));
    EXPECT_EQ(Plugin->State(), psOff);
    EXPECT_EQ(Plugin->H, 0u);

    // Built-in stages are never grey and always tick.
    ToggleRow(0);
    // The equalizer ticks, and no second box appears.
    EXPECT_TRUE(RowChecked(0));
    EXPECT_EQ(List.Items(0)->State(), psActive);
    EXPECT_EQ(Boxes.Calls.size(), 1);
    // Unticks the equalizer again, so it is stopped before the next pass empties the chain.
    ToggleRow(0);
  }

  // A family switched on is drawn normally at once.
  Settings.SetAllowWinampPlugins(true);
  // After the loop, row 1 holds the DSP plug-in from the last case. Allowing that family changes
  // its colour without another UpdateDSPListView.
  EXPECT_FALSE(RowGrey(1));
  Settings.SetAllowWinampPlugins(false);
  EXPECT_TRUE(RowGrey(1));
}

TEST_F(TChainEditorTest, TickingStartsAStageAndUntickingStopsIt)
{
  // Without the VST family on and the bridge bound, the VST row would be grey and could not tick.
  SwitchVSTOn();
  TDSPItemC* Gain = AddBuiltIn(dspGain);
  TDSPItemC* Vst = AddPlugin(ptVST, TestGainPath());
  Frame->UpdateDSPListView();

  ToggleRow(0);
  EXPECT_EQ(Gain->State(), psActive);
  // A running built-in stage has IntDsp set; a running VST stage has a non-zero H.
  EXPECT_NE(Gain->IntDsp, nullptr);
  EXPECT_TRUE(RowChecked(0));
  ToggleRow(1);
  EXPECT_EQ(Vst->State(), psActive);
  EXPECT_NE(Vst->H, 0u);
  EXPECT_TRUE(RowChecked(1));
  EXPECT_FALSE(RowGrey(1));

  ToggleRow(0);
  EXPECT_EQ(Gain->State(), psOff);
  // Unticking takes both back: IntDsp becomes null and H becomes 0.
  EXPECT_EQ(Gain->IntDsp, nullptr);
  ToggleRow(1);
  EXPECT_EQ(Vst->State(), psOff);
  EXPECT_EQ(Vst->H, 0u);
  EXPECT_FALSE(RowChecked(0));
  EXPECT_FALSE(RowChecked(1));
  // Neither ticking nor unticking asks the user anything.
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TChainEditorTest, MoveKeepsTheEntrySelectedAndRestartsTheChain)
{
  // The equalizer and gain are on and the compressor is off, so the restart can be checked against
  // these marks.
  AddBuiltIn(dspEqualizer, psActive);
  AddBuiltIn(dspCompressor);
  AddBuiltIn(dspGain, psActive);
  Frame->UpdateDSPListView();

  // Gain starts at row 2 and moves up twice, 2 → 1 → 0. After each move the selection follows it.
  Select(2);
  Frame->btDSPUp->click();
  EXPECT_EQ(ChainNames(), QStringList({"Equalizer", "Gain", "Compressor"}));
  EXPECT_EQ(RowNames(), ChainNames());
  EXPECT_EQ(Frame->SelectedIndex(), 1);
  Frame->btDSPUp->click();
  EXPECT_EQ(ChainNames(), QStringList({"Gain", "Equalizer", "Compressor"}));
  EXPECT_EQ(Frame->SelectedIndex(), 0);
  // The restart started exactly the stages marked on.
  EXPECT_NE(List.Items(0)->IntDsp, nullptr);
  EXPECT_NE(List.Items(1)->IntDsp, nullptr);
  EXPECT_EQ(List.Items(2)->IntDsp, nullptr);
  EXPECT_TRUE(RowChecked(0));
  EXPECT_TRUE(RowChecked(1));
  EXPECT_FALSE(RowChecked(2));

  // Past either end nothing moves.
  Frame->btDSPUp->click();
  EXPECT_EQ(ChainNames(), QStringList({"Gain", "Equalizer", "Compressor"}));
  Select(2);
  Frame->btDSPDown->click();
  EXPECT_EQ(ChainNames(), QStringList({"Gain", "Equalizer", "Compressor"}));
  Frame->btDSPUp->click();
  Frame->btDSPDown->click();
  EXPECT_EQ(ChainNames(), QStringList({"Gain", "Equalizer", "Compressor"}));
  EXPECT_EQ(Frame->SelectedIndex(), 2);
}

TEST_F(TChainEditorTest, WithoutASelectedRowTheButtonsDoNothing)
{
  RegisterKindWindows();
  AddBuiltIn(dspEqualizer, psActive);
  AddBuiltIn(dspGain);
  Frame->UpdateDSPListView();
  // UpdateDSPListView leaves no row selected: SelectedIndex is -1.
  ASSERT_EQ(Frame->SelectedIndex(), -1);

  // Each of the four buttons is clicked with nothing selected. None may move, remove or open
  // anything.
  for (QToolButton* Button :
       {Frame->btDSPUp, Frame->btDSPDown, Frame->btDSPRemove, Frame->btDSPConfig})
    Button->click();
  EXPECT_EQ(ChainNames(), QStringList({"Equalizer", "Gain"}));
  for (const TKindWindows& Kinds : Windows)
    EXPECT_EQ(Kinds.Opens, 0);
  // Each says why it did nothing; with no stages at all, how to get one.
  ASSERT_EQ(Boxes.Calls.size(), 4);
  for (const TMessageBoxRecorder::TCall& Call : Boxes.Calls)
    EXPECT_TRUE(Call.Text.startsWith("No stage is selected.")) << Call.Text.toStdString();
  // With an empty chain, Configure gives a different message, which tells the user how to add a
  // stage.
  while (List.Count() > 0)
    List.Delete(0);
  Frame->UpdateDSPListView();
  Frame->btDSPConfig->click();
  ASSERT_EQ(Boxes.Calls.size(), 5);
  EXPECT_TRUE(Boxes.Calls.last().Text.startsWith("The chain has no stages yet."));
}

TEST_F(TChainEditorTest, ConfigureOpensTheKindsWindowAndRemoveClosesIt)
{
  RegisterKindWindows();
  TDSPItemC* FirstEq = AddBuiltIn(dspEqualizer, psActive);
  TDSPItemC* SecondEq = AddBuiltIn(dspEqualizer);
  TDSPItemC* Compressor = AddBuiltIn(dspCompressor);
  Frame->UpdateDSPListView();

  Select(0);
  // Configures the first equalizer. Its window gets that item and the editor's top-level window as
  // owner.
  Frame->btDSPConfig->click();
  ASSERT_TRUE(Windows[dspEqualizer].Window);
  EXPECT_EQ(Windows[dspEqualizer].Item, FirstEq);
  EXPECT_EQ(Windows[dspEqualizer].Owner, Frame->window());
  Select(2);
  Frame->btDSPConfig->click();
  ASSERT_TRUE(Windows[dspCompressor].Window);
  EXPECT_EQ(Windows[dspCompressor].Item, Compressor);

  // Removing the second equalizer closes the equalizer window, although it edits the first.
  Select(1);
  // Remove closes by kind, not by item: the equalizer window goes, while the compressor window
  // stays.
  Frame->btDSPRemove->click();
  EXPECT_FALSE(Windows[dspEqualizer].Window);
  EXPECT_TRUE(Windows[dspCompressor].Window);
  EXPECT_EQ(ChainNames(), QStringList({"Equalizer", "Compressor"}));
  // The removed item is no longer in the list.
  EXPECT_EQ(List.IndexOf(SecondEq), -1);

  // Removing a running stage stops it; nothing is asked.
  Select(1);
  Frame->btDSPRemove->click();
  EXPECT_FALSE(Windows[dspCompressor].Window);
  Select(0);
  // FirstEq was running (psActive). It is removed without a confirmation box.
  Frame->btDSPRemove->click();
  EXPECT_EQ(List.Count(), 0);
  EXPECT_EQ(RowCount(), 0);
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TChainEditorTest, ConfigureOnARunningVSTStageBringsBackTheSameWindow)
{
  SwitchVSTOn();
  int Built = 0;
  bool TextUI = false;
  // The factory counts builds and records the text-UI flag. It returns an owned widget, which the
  // editor keeps in the item's Frm.
  RegisterVSTParamWindow([&](TDSPItemC* AItem, bool AUseTextUI, QWidget*) {
    ++Built;
    TextUI = AUseTextUI;
    auto Window = std::make_unique<QWidget>();
    Window->setWindowTitle(AItem->DispName());
    return Window;
  });
  // This flag reaches the factory as AUseTextUI.
  Frame->SetVSTUseTextUI(true);
  TDSPItemC* Vst = AddPlugin(ptVST, TestGainPath());
  Frame->UpdateDSPListView();

  // Not running: no instance to show, and the user is told why.
  Select(0);
  // The stage is not running, so Configure shows a box, builds nothing and leaves Frm null.
  Frame->btDSPConfig->click();
  EXPECT_EQ(Built, 0);
  EXPECT_EQ(Vst->Frm, nullptr);
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_EQ(Boxes.Calls[0].Text, QStringLiteral("This VST plugin is not running. Tick its box "
                                                "to switch it on, then configure it."));
  EXPECT_EQ(Boxes.Calls[0].Caption, QStringLiteral("VST"));
  Boxes.Calls.clear();

  ToggleRow(0);
  ASSERT_NE(Vst->H, 0u);
  Select(0);
  Frame->btDSPConfig->click();
  ASSERT_EQ(Built, 1);
  EXPECT_TRUE(TextUI);
  // A QPointer watches the window, so its deletion later shows as null.
  QPointer<QWidget> Window = qobject_cast<QWidget*>(Vst->Frm.get());
  ASSERT_TRUE(Window);
  EXPECT_TRUE(Window->isVisible());

  // Closed from its title bar it only hides; Configure shows the same one again.
  Window->close();
  // Configure reuses the hidden window in Frm: Built stays 1 and the same widget is visible again.
  Frame->btDSPConfig->click();
  EXPECT_EQ(Built, 1);
  EXPECT_EQ(Vst->Frm.get(), Window.data());
  EXPECT_TRUE(Window->isVisible());
  EXPECT_TRUE(Boxes.Calls.isEmpty());

  // Stopping the stage frees its window.
  ToggleRow(0);
  // Unticking stops the stage and deletes its window at once, with no flush needed.
  EXPECT_FALSE(Window);
}

TEST_F(TChainEditorTest, ConfigureOnAnLV2StageShowsItsParameterListRunningOrNot)
{
  // Registers the real stage windows, not the test's own.
  RegisterStageWindows();
  TDSPItemC* Stage = AddPlugin(ptLV2, QStringLiteral("http://gareus.org/oss/lv2/balance"));
  Frame->UpdateDSPListView();
  // Stopped: the list edits the stored values all the same.
  Select(0);
  Frame->btDSPConfig->click();
  QPointer<TLV2ParamFrm> Window = qobject_cast<TLV2ParamFrm*>(Stage->Frm.get());
  ASSERT_TRUE(Window);
  EXPECT_TRUE(Window->isVisible());
  // Rows come from the stored parameters, so the list has entries while the stage is stopped.
  EXPECT_FALSE(Window->Rows().empty());
  EXPECT_TRUE(Boxes.Calls.isEmpty());
  // Closed from its title bar it only hides; Configure shows the same one again.
  Window->close();
  EXPECT_FALSE(Window->isVisible());
  Frame->btDSPConfig->click();
  EXPECT_EQ(Stage->Frm.get(), Window.data());
  EXPECT_TRUE(Window->isVisible());
}

TEST_F(TChainEditorTest, TheRealStageWindowsOpenAndCloseThroughTheEditor)
{
  RegisterStageWindows();
  SwitchVSTOn();
  Frame->SetVSTUseTextUI(true);
  TDSPItemC* Eq = AddBuiltIn(dspEqualizer, psActive);
  AddBuiltIn(dspCompressor);
  AddBuiltIn(dspGain);
  TDSPItemC* Vst = AddPlugin(ptVST, TestGainPath());
  Frame->UpdateDSPListView();

  const auto Configure = [this](int ARow) {
    Select(ARow);
    Frame->btDSPConfig->click();
  };
  Configure(0);
  // OpenWindow returns the one open equalizer window. Its D is the configured item.
  QPointer<TEqDSPFrm> EqWindow = TEqDSPFrm::OpenWindow();
  ASSERT_TRUE(EqWindow);
  EXPECT_EQ(EqWindow->D, Eq);
  EXPECT_TRUE(EqWindow->isVisible());
  Configure(1);
  QPointer<TCompressorDSPFrm> CompressorWindow = TCompressorDSPFrm::OpenWindow();
  ASSERT_TRUE(CompressorWindow);
  Configure(2);
  QPointer<TGainDSPFrm> GainWindow = TGainDSPFrm::OpenWindow();
  ASSERT_TRUE(GainWindow);

  // The VST stage must be ticked before Configure, or only the not-running box appears.
  ToggleRow(3);
  Configure(3);
  QPointer<TFrmVSTParam> VstWindow = qobject_cast<TFrmVSTParam*>(Vst->Frm.get());
  ASSERT_TRUE(VstWindow);
  // The parameter window is bound to the same plug-in handle as the stage.
  EXPECT_EQ(VstWindow->H, Vst->H);
  Configure(3);
  // A second Configure keeps the same window rather than building a new one.
  EXPECT_EQ(Vst->Frm.get(), VstWindow.data());

  // Remove closes the window of the removed entry's kind and only that one.
  Select(1);
  Frame->btDSPRemove->click();
  // The real windows are deleted with deleteLater, so the flush is needed before the QPointers are
  // checked.
  DeleteLaterNow();
  EXPECT_FALSE(CompressorWindow);
  EXPECT_TRUE(EqWindow);
  EXPECT_TRUE(GainWindow);
  // After each removal the next stage moves to row 0: first equalizer, then gain, then VST.
  Select(0);
  Frame->btDSPRemove->click();
  DeleteLaterNow();
  EXPECT_FALSE(EqWindow);
  EXPECT_EQ(TEqDSPFrm::OpenWindow(), nullptr);
  Select(0);
  Frame->btDSPRemove->click();
  DeleteLaterNow();
  EXPECT_FALSE(GainWindow);
  // The VST window goes with its stage.
  Select(0);
  Frame->btDSPRemove->click();
  // The VST window is deleted directly with its stage, without a flush.
  EXPECT_FALSE(VstWindow);
  EXPECT_EQ(List.Count(), 0);
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TChainEditorTest, AVSTPluginWithoutAnEditorSaysSoUnlessTheParameterListIsOn)
{
  const QString Path = QStringLiteral("/usr/lib/vst/MaBitcrush-vst.so");
  // This plug-in has no editor of its own, so the test is skipped when it is not installed.
  if (!QFileInfo::exists(Path))
    GTEST_SKIP() << "needs Debian's dpf-plugins-vst";
  SwitchVSTOn();
  int Built = 0;
  RegisterVSTParamWindow([&](TDSPItemC*, bool, QWidget*) {
    ++Built;
    return std::make_unique<QWidget>();
  });
  TDSPItemC* Vst = AddPlugin(ptVST, Path);
  Frame->UpdateDSPListView();
  ToggleRow(0);
  ASSERT_NE(Vst->H, 0u);

  Select(0);
  // Text UI is off and the plug-in has no editor, so the user gets an information box and the
  // factory is never called.
  Frame->btDSPConfig->click();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_EQ(Boxes.Calls[0].Text, QStringLiteral("No parameters window available"));
  EXPECT_EQ(Boxes.Calls[0].Caption, QStringLiteral("VST"));
  EXPECT_EQ(Boxes.Calls[0].Flags, MB_ICONINFORMATION);
  EXPECT_EQ(Built, 0);

  // The screen reader's parameter list needs no editor: it is offered instead.
  Frame->SetVSTUseTextUI(true);
  // With text UI on, the parameter list is built instead and no further box appears.
  Frame->btDSPConfig->click();
  EXPECT_EQ(Boxes.Calls.size(), 1);
  EXPECT_EQ(Built, 1);
  EXPECT_NE(Vst->Frm, nullptr);
}

TEST_F(TChainEditorTest, AddAppendsACopyOfTheChosenStageSwitchedOff)
{
  AddBuiltIn(dspGain, psActive);
  Frame->UpdateDSPListView();

  enum TAnswer
  {
    OkWithRow,
    OkWithoutRow,
    Cancel
  };
  struct TCase
  {
    TAnswer Answer;
    QStringList Chain;
  };
  // All three cases expect the same chain. OkWithRow adds the compressor and its Up/Down round
  // trip restores the order. OK without a row and Cancel add nothing.
  const TCase Cases[] = {
      {OkWithRow, {"Gain", "Compressor"}},
      {OkWithoutRow, {"Gain", "Compressor"}},
      {Cancel, {"Gain", "Compressor"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(static_cast<int>(Case.Answer));
    Frame->btDSPAdd->click();
    QPointer<TDSPListFrm> Dialog = Frame->AddDialog();
    ASSERT_TRUE(Dialog);
    ASSERT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->windowModality(), Qt::WindowModal);
    // The dialog lists three rows. Row 1 is the compressor, as the expected chain shows.
    ASSERT_EQ(Dialog->ListView1->model()->rowCount(), 3);
    if (Case.Answer != OkWithoutRow)
      Dialog->ListView1->setCurrentIndex(Dialog->ListView1->model()->index(1, 0));
    (Case.Answer == Cancel ? Dialog->Button2 : Dialog->Button1)->click();
    // Flushed so the dialog, deleted later after it closes, reads null here.
    DeleteLaterNow();
    EXPECT_FALSE(Dialog);
    EXPECT_EQ(ChainNames(), Case.Chain);
    if (Case.Answer == OkWithRow) {
      // The new stage is selected, not only current: the buttons act on it at once.
      EXPECT_EQ(Frame->SelectedIndex(), 1);
      EXPECT_EQ(Frame->lDSP->currentIndex().row(), 1);
      Frame->btDSPUp->click();
      EXPECT_EQ(ChainNames(), QStringList({"Compressor", "Gain"}));
      // Moves the new stage back down, so the next case starts from Gain, Compressor.
      Frame->btDSPDown->click();
    }
  }
  const TDSPItemC* Added = List.Items(1);
  EXPECT_EQ(Added->T(), dspIntegrated);
  EXPECT_EQ(Added->IntDSPKind(), dspCompressor);
  EXPECT_EQ(Added->State(), psOff);
  // The added stage is fresh: switched off, not running, with no stored parameters.
  EXPECT_TRUE(Added->Params().isEmpty());
  EXPECT_EQ(Added->IntDsp, nullptr);
  EXPECT_EQ(RowNames(), ChainNames());
  EXPECT_TRUE(RowChecked(0));
  EXPECT_FALSE(RowChecked(1));
}

TEST_F(TChainEditorTest, APermissionHookThatSaysNoStopsEveryEdit)
{
  RegisterKindWindows();
  int Asked = 0;
  // The hook is asked once per guarded click and always refuses.
  Frame->UACCallback = [&Asked] {
    ++Asked;
    return false;
  };
  AddBuiltIn(dspEqualizer);
  AddBuiltIn(dspGain);
  Frame->UpdateDSPListView();
  Select(1);
  for (QToolButton* Button : {Frame->btDSPAdd, Frame->btDSPRemove, Frame->btDSPUp, Frame->btDSPDown,
                              Frame->btDSPConfig}) {
    Button->click();
    // Selects row 1 again, so each button acts with a row selected.
    Select(1);
  }
  EXPECT_EQ(Asked, 5);
  // A refused Add opens no dialog, and Configure opens no window.
  EXPECT_EQ(Frame->AddDialog(), nullptr);
  EXPECT_EQ(ChainNames(), QStringList({"Equalizer", "Gain"}));
  EXPECT_EQ(Windows[dspGain].Opens, 0);
  // Ticking is not an edit the hook guards.
  ToggleRow(1);
  // Space still ticks, even though the hook refuses.
  EXPECT_EQ(List.Items(1)->State(), psActive);
}

TEST_F(TChainEditorTest, TheKeyboardAloneEditsTheChain)
{
  RegisterKindWindows();
  AddBuiltIn(dspEqualizer);
  AddBuiltIn(dspGain);
  Frame->UpdateDSPListView();
  Frame->show();
  Frame->activateWindow();
  // The window must be active for the simulated keys to reach the focused list.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
  QListView* View = Frame->lDSP;
  View->setFocus();

  Select(1);
  // Ctrl+Up moves the equalizer from row 1 to row 0, and the selection follows it.
  QTest::keyClick(View, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(ChainNames(), QStringList({"Gain", "Equalizer"}));
  EXPECT_EQ(Frame->SelectedIndex(), 0);
  // Return configures gain, now at row 0, and opens its window once.
  QTest::keyClick(View, Qt::Key_Return);
  EXPECT_EQ(Windows[dspGain].Opens, 1);
  QTest::keyClick(View, Qt::Key_Space);
  EXPECT_EQ(List.Items(0)->State(), psActive);
  Select(1);
  // Delete removes the selected row 1, the equalizer. Insert opens the add dialog, which is
  // rejected and flushed.
  QTest::keyClick(View, Qt::Key_Delete);
  EXPECT_EQ(ChainNames(), QStringList({"Gain"}));
  QTest::keyClick(View, Qt::Key_Insert);
  ASSERT_NE(Frame->AddDialog(), nullptr);
  Frame->AddDialog()->reject();
  DeleteLaterNow();

  // Tab goes from the list through the buttons in their order, each named for screen readers.
  QWidget* Expected[] = {Frame->btDSPConfig, Frame->btDSPAdd, Frame->btDSPRemove, Frame->btDSPUp,
                         Frame->btDSPDown};
  const char* Names[] = {"Configure", "Add", "Remove", "Move up", "Move down"};
  QWidget* Current = View;
  for (int i = 0; i < 5; ++i) {
    Current = Current->nextInFocusChain();
    // Skips widgets in the focus chain that Tab does not stop on.
    while (!(Current->focusPolicy() & Qt::TabFocus))
      Current = Current->nextInFocusChain();
    EXPECT_EQ(Current, Expected[i]) << Names[i];
    // The accessible name and the tooltip must both equal the button's name.
    EXPECT_EQ(Current->accessibleName(), QLatin1String(Names[i]));
    EXPECT_EQ(Current->toolTip(), QLatin1String(Names[i]));
  }
}

TEST_F(TChainEditorTest, ATickKeepsTheSelectionAndTheKeyboardPosition)
{
  AddBuiltIn(dspEqualizer);
  AddBuiltIn(dspCompressor);
  AddBuiltIn(dspGain);
  Frame->UpdateDSPListView();
  // The window is sized so every row is laid out and has a visual rect to click.
  Frame->resize(300, 200);
  Frame->show();
  Frame->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Frame.get()));
  QListView* View = Frame->lDSP;
  View->setFocus();

  // The compressor's row is clicked, then its check box: the row stays selected, so the buttons
  // act on it.
  QStyleOptionViewItem Option;
  Option.initFrom(View);
  Option.rect = View->visualRect(Rows()->index(1, 0));
  Option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  const QRect Box =
      View->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Option, View);
  // An invalid rect would mean the style draws no check box here, and the click below would miss.
  ASSERT_TRUE(Box.isValid());
  QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, Option.rect.center());
  ASSERT_EQ(Frame->SelectedIndex(), 1);
  QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, Box.center());
  EXPECT_EQ(List.Items(1)->State(), psActive);
  EXPECT_TRUE(RowChecked(1));
  EXPECT_EQ(Frame->SelectedIndex(), 1);
  // Down moves the compressor. This proves the tick left row 1 selected.
  Frame->btDSPDown->click();
  EXPECT_EQ(ChainNames(), QStringList({"Equalizer", "Gain", "Compressor"}));

  // Space ticks the current row and the keyboard stays there: Down goes on to the next row.
  Select(0);
  QTest::keyClick(View, Qt::Key_Space);
  EXPECT_EQ(List.Items(0)->State(), psActive);
  EXPECT_EQ(View->currentIndex().row(), 0);
  EXPECT_EQ(Frame->SelectedIndex(), 0);
  // Down after Space moves the current row to 1, so the tick did not reset the keyboard position.
  QTest::keyClick(View, Qt::Key_Down);
  EXPECT_EQ(View->currentIndex().row(), 1);
  QTest::keyClick(View, Qt::Key_Space);
  EXPECT_EQ(List.Items(1)->State(), psActive);
  // Removes gain, the row ticked last and still selected.
  Frame->btDSPRemove->click();
  EXPECT_EQ(ChainNames(), QStringList({"Equalizer", "Compressor"}));
  EXPECT_TRUE(Boxes.Calls.isEmpty());
}

TEST_F(TChainEditorTest, ButtonsGrowWithTheScreensDpi)
{
  // Every screen reports 144 DPI while Large is built. The expected 38 fits 25 × 144 / 96 = 37.5,
  // rounded.
  SetDpiReaderForTesting([](QScreen*) { return 144; });
  TDSPManagerFr Large;
  // The reader is reset right after construction. Frame, built in SetUp with the normal reader,
  // keeps 25.
  SetDpiReaderForTesting({});
  EXPECT_EQ(Large.btDSPAdd->size(), QSize(38, 38));
  EXPECT_EQ(Frame->btDSPAdd->size(), QSize(25, 25));
}

} // namespace
