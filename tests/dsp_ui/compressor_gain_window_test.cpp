// The compressor and gain windows on real widgets: first-open values, Params lines in their
// number form, the ratio's accessible value, the running effects, and compressor presets through
// the menus in a temporary data folder.
#include "stage_window_fixture.h"

#include "audio/bass.h"
#include "audio/bass_fx.h"
#include "base/ini_file.h"
#include "dsp/dsp_manager.h"
#include "dsp/integrated_dsp.h"
#include "dsp/presets.h"
#include "dsp_ui/compressor_dsp_frm.h"
#include "dsp_ui/dsp_eq_bands_frm.h"
#include "dsp_ui/dsp_list_frm.h"
#include "dsp_ui/dsp_window_registry.h"
#include "dsp_ui/eq_dsp_frm.h"
#include "dsp_ui/gain_dsp_frm.h"
#include "dsp_ui/l_bar.h"
#include "dsp_ui/link_button.h"
#include "dsp_ui/plugin_folders_frm.h"
#include "dsp_ui/preset_manager.h"
#include "dsp_ui/stage_windows.h"
#include "support/message_box_recorder.h"
#include "support/tab_walk.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// Fixture with one integrated compressor stage in a chain of its own. The window is built directly
// on that stage, not through the stage-window registry, so the test owns the window and decides
// when it goes.
class CompressorWindowTest : public TStageWindowTest
{
protected:
  void SetUp() override
  {
    TStageWindowTest::SetUp();
    // The type is set before the kind, so the item is already an integrated compressor before any
    // window reads it.
    Item = Chain.Add();
    Item->SetT(dspIntegrated);
    Item->SetIntDSPKind(dspCompressor);
  }

  void TearDown() override
  {
    // The window is destroyed before the base tear-down runs, so it never outlives the chain item
    // it edits.
    Form.reset();
    TStageWindowTest::TearDown();
  }

  TCompressorDSPFrm* Show()
  {
    // Assigning a new window destroys the one from an earlier Show, so a loop of cases always has
    // a single live window.
    Form = std::make_unique<TCompressorDSPFrm>(Item);
    // With delete-on-close left on, closing the window would have Qt delete an object the
    // unique_ptr still owns.
    Form->setAttribute(Qt::WA_DeleteOnClose, false);
    Form->show();
    return Form.get();
  }

  // The value labels are read in the same order as the five Params lines: gain, threshold, ratio,
  // attack, release.
  QStringList Shown() const
  {
    QStringList Result;
    for (const TLBar* Bar :
         {Form->cpGain, Form->cpThres, Form->cpRatio, Form->cpAttack, Form->cpRelease})
      Result.append(Bar->Label2()->text());
    return Result;
  }

  // This is where the preset manager keeps a compressor preset under the test's data folder, so
  // tests can check the files the menus write and remove.
  QString CmpFile(const QString& AName) const
  {
    return DataFolder + QStringLiteral("Presets/Compressor/") + AName + QStringLiteral(".cmp");
  }

  TDSPItemsC Chain;
  TDSPItemC* Item = nullptr;
  std::unique_ptr<TCompressorDSPFrm> Form;
};

// A new stage shows the starting values but leaves Params empty. The first slider move writes all
// five lines at once, not just the one that moved.
TEST_F(CompressorWindowTest, NewStageShowsTheStartingValuesAndWritesOnFirstMove)
{
  Show();
  // The ratio label has a number and a space with no unit after it.
  EXPECT_EQ(Shown(), (QStringList{"4 dB", "-16 dB", "5.0 ", "10 ms", "200 ms"}));
  EXPECT_EQ(Form->cpRatio->Min(), 10);
  EXPECT_EQ(Form->cpRatio->Max(), 200);
  EXPECT_TRUE(Item->Params().isEmpty());

  Form->cpRatio->SetPosition(13);
  // The ratio slider runs from 10 to 200 in tenths, so position 13 means 1.3. The stored line is
  // the float nearest 1.3, written out in full.
  EXPECT_EQ(Item->Params(), (QStringList{"4", "-16", "1.29999995231628", "10", "200"}));
  QAccessibleInterface* Ratio = QAccessible::queryAccessibleInterface(Form->cpRatio);
  ASSERT_NE(Ratio, nullptr);
  EXPECT_EQ(Ratio->text(QAccessible::Name), "Ratio");
  EXPECT_EQ(Ratio->text(QAccessible::Value), "ratio 1.3");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Form->cpAttack)->text(QAccessible::Name),
            "Attack");

  // One arrow step is one unit of the last decimal.
  Form->cpAttack->setFocus();
  // The attack value 10 becomes 11, and the write goes through Params the same way a slider move
  // does.
  QTest::keyClick(Form->cpAttack, Qt::Key_Right);
  EXPECT_EQ(Item->Params().at(3), "11");
}

// Each case sets Params before opening the window and checks that opening never rewrites them,
// even when the window falls back to the starting values.
TEST_F(CompressorWindowTest, StoredValuesOrStartingValues)
{
  const struct
  {
    QStringList Params;
    QStringList Shown;
  } Cases[] = {
      {{"-3", "-20", "2.5", "50", "1000"}, {"-3 dB", "-20 dB", "2.5 ", "50 ms", "1000 ms"}},
      // A line that does not parse is 0, which the slider raises to its minimum.
      {{"6", "x", "oops", "5", "300"}, {"6 dB", "0 dB", "1.0 ", "5 ms", "300 ms"}},
      // Wrong length: the starting values, and Params is left alone.
      {{"1", "2", "3", "4"}, {"4 dB", "-16 dB", "5.0 ", "10 ms", "200 ms"}},
      {{"1", "2", "3", "4", "5", "6"}, {"4 dB", "-16 dB", "5.0 ", "10 ms", "200 ms"}},
  };
  // Each Show replaces the previous case's window, so every case starts from a fresh window.
  for (const auto& Case : Cases) {
    Item->SetParams(Case.Params);
    Show();
    EXPECT_EQ(Shown(), Case.Shown) << Case.Params.join(',').toStdString();
    EXPECT_EQ(Item->Params(), Case.Params);
  }
}

// The gain slider's ends are -30 and 30 dB, and reaching an end writes the whole number.
TEST_F(CompressorWindowTest, GainSliderEnds)
{
  Show();
  Form->cpGain->SetPosition(Form->cpGain->Min());
  EXPECT_EQ(Form->cpGain->Label2()->text(), "-30 dB");
  Form->cpGain->SetPosition(Form->cpGain->Max());
  EXPECT_EQ(Form->cpGain->Label2()->text(), "30 dB");
  EXPECT_EQ(Item->Params().at(0), "30");
}

// A stream with no callback is enough for the manager to start stage 0 and create IntDsp. Current
// reads back the parameters the running effect actually holds.
TEST_F(CompressorWindowTest, ResetAndChangesReachTheRunningCompressor)
{
  const HSTREAM Stream = BASS_StreamCreate(44100, 2, 0, nullptr, nullptr);
  ASSERT_NE(Stream, 0u);
  TDSPManager Manager(QStringLiteral("Test"));
  Manager.SetDSPList(&Chain);
  Manager.SetWorkChannel(Stream);
  Item->SetState(psActive);
  Manager.StartDSP(0);
  ASSERT_TRUE(Item->IntDsp);
  const auto Current = [this] {
    BASS_BFX_COMPRESSOR2 Values{};
    EXPECT_TRUE(BASS_FXGetParameters(Item->IntDsp->HFX, &Values));
    return Values;
  };

  // The stored values go in before Show, so the window starts from them. Moving only the threshold
  // to -25 still sends every value to the effect.
  Item->SetParams({"1", "-5", "3", "20", "400"});
  Show();
  Form->cpThres->SetPosition(-25);
  BASS_BFX_COMPRESSOR2 Values = Current();
  EXPECT_FLOAT_EQ(Values.fGain, 1);
  EXPECT_FLOAT_EQ(Values.fThreshold, -25);
  EXPECT_FLOAT_EQ(Values.fRatio, 3);
  EXPECT_FLOAT_EQ(Values.fRelease, 400);

  // Reset writes the starting values as plain whole numbers, so the ratio becomes "5" and not
  // "5.0". It also pushes them to the running effect straight away.
  Form->btReset->click();
  EXPECT_EQ(Item->Params(), (QStringList{"4", "-16", "5", "10", "200"}));
  Values = Current();
  EXPECT_FLOAT_EQ(Values.fGain, 4);
  EXPECT_FLOAT_EQ(Values.fThreshold, -16);
  EXPECT_FLOAT_EQ(Values.fRatio, 5);
  EXPECT_FLOAT_EQ(Values.fAttack, 10);
  EXPECT_FLOAT_EQ(Values.fRelease, 200);

  // The tear-down is the reverse of the set-up: window, then the running stage, then the stream it
  // is attached to.
  Form.reset();
  Manager.StopDSP(0);
  BASS_StreamFree(Stream);
}

// These checks run against the temporary data folder, which starts with no presets, so the Load
// menu shows only its placeholder.
TEST_F(CompressorWindowTest, PresetsThroughTheMenus)
{
  Show();
  ASSERT_EQ(Captions(Form->Load1), QStringList{"(no presets)"});

  // Saved right after opening a new stage: the values shown, not an empty parameter list.
  InputAnswers.append(QStringLiteral("Voice?"));
  // The queued answer "Voice?" becomes a file and preset named "Voice", because the question mark
  // is dropped.
  Form->Save1->trigger();
  ASSERT_TRUE(QFile::exists(CmpFile("Voice")));
  EXPECT_EQ(Item->PresetName(), "Voice");
  EXPECT_EQ(*ReadCompressorPresetFile(CmpFile("Voice")),
            (TCompressorPresetValues{4, -16, 5, 10, 200}));
  const QString Block = TIniFile(CmpFile("Voice")).ReadString("Compressor", "Settings");
  // Five values of 16 hex digits each make the 80-character block.
  EXPECT_EQ(Block.size(), 80);
  EXPECT_TRUE(Block.startsWith("0000000000001040")) << Block.toStdString(); // 4.0 as a double
  EXPECT_EQ(Captions(Form->Load1), QStringList{"Voice"});
  EXPECT_EQ(Captions(Form->Delete1), QStringList{"Voice"});

  // A preset written elsewhere, with a short block: missing values read 0.
  QString Error;
  // The file is written without the menus, so the menus are refreshed by hand before it can be
  // picked.
  ASSERT_TRUE(WriteCompressorPresetFile(CmpFile("Loud"),
                                        TCompressorPresetValues{-6, -24, 8, 3, 900}, Error))
      << Error.toStdString();
  Form->FPresetManager->UpdateMenus();
  Entry(Form->Load1, "Loud")->trigger();
  EXPECT_EQ(Shown(), (QStringList{"-6 dB", "-24 dB", "8.0 ", "3 ms", "900 ms"}));
  EXPECT_EQ(Item->Params(), (QStringList{"-6", "-24", "8", "3", "900"}));
  EXPECT_EQ(Item->PresetName(), "Loud");

  Entry(Form->Load1, "Voice")->trigger();
  EXPECT_EQ(Item->Params(), (QStringList{"4", "-16", "5", "10", "200"}));

  // Only one 16-digit value is left in the block, so the other four read as 0.
  ASSERT_TRUE(TIniFile(CmpFile("Loud")).WriteString("Compressor", "Settings", "00000000000000C0"));
  Entry(Form->Load1, "Loud")->trigger();
  // Gain -2, the rest 0 and raised to the sliders' minimums.
  EXPECT_EQ(Shown(), (QStringList{"-2 dB", "0 dB", "1.0 ", "1 ms", "1 ms"}));

  // Deleting removes the file and refreshes the Load menu in the same step.
  Entry(Form->Delete1, "Loud")->trigger();
  EXPECT_FALSE(QFile::exists(CmpFile("Loud")));
  EXPECT_EQ(Captions(Form->Load1), QStringList{"Voice"});
}

// A plain file named Compressor sits where the preset folder must go, so the save cannot create
// it.
TEST_F(CompressorWindowTest, SaveFailureIsShown)
{
  Show();
  ASSERT_TRUE(QDir().mkpath(DataFolder + "Presets"));
  {
    QFile Blocker(DataFolder + "Presets/Compressor");
    ASSERT_TRUE(Blocker.open(QIODevice::WriteOnly));
  }
  TMessageBoxRecorder Boxes;
  InputAnswers.append(QStringLiteral("x"));
  Form->Save1->trigger();
  ASSERT_EQ(Boxes.Calls.size(), 1);
  EXPECT_TRUE(Boxes.Calls[0].Text.startsWith("Unable to save preset: "));
  EXPECT_EQ(Boxes.Calls[0].Caption, "Error");
  EXPECT_EQ(Boxes.Calls[0].Flags, MB_ICONERROR);
  // A failed save leaves the stage without a preset name.
  EXPECT_TRUE(Item->PresetName().isEmpty());
}

// The gain window is opened through the registry on a running mono stream. The stage is started
// with Params already set, so the effect and the window begin from -7.5.
TEST_F(CompressorWindowTest, GainWindow)
{
  Item->SetIntDSPKind(dspGain);
  const HSTREAM Stream = BASS_StreamCreate(44100, 1, 0, nullptr, nullptr);
  TDSPManager Manager(QStringLiteral("Test"));
  Manager.SetDSPList(&Chain);
  Manager.SetWorkChannel(Stream);
  Item->SetState(psActive);
  Item->SetParams({"-7.5"});
  Manager.StartDSP(0);
  auto* Gain = dynamic_cast<TIntegratedDSPGain*>(Item->IntDsp.get());
  ASSERT_NE(Gain, nullptr);

  RegisterStageWindows();
  ASSERT_TRUE(OpenStageWindow(dspGain, Item, nullptr));
  QPointer<TGainDSPFrm> Window = TGainDSPFrm::OpenWindow();
  ASSERT_TRUE(Window);
  EXPECT_EQ(Window->windowTitle(), "Gain");
  // The stored -7.5 is shown rounded, but Params keeps the exact line.
  EXPECT_EQ(Window->cpGain->Label2()->text(), "-8 dB"); // the nearest whole decibel, ties to even
  EXPECT_EQ(Item->Params(), QStringList{"-7.5"});

  // Moving the slider writes "12" and sets the running effect's level in the same call.
  Window->cpGain->SetPosition(12);
  EXPECT_EQ(Item->Params(), QStringList{"12"});
  EXPECT_DOUBLE_EQ(Gain->FData->Level.load(), 12.0);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Window->cpGain)->text(QAccessible::Name), "Gain");

  // Without exactly one line the window starts from 0.
  Item->SetParams({"3", "4"});
  // Opening the kind again closes the old window, so the QPointer goes null, and a new window
  // opens that shows 0 dB. Params is not touched.
  OpenStageWindow(dspGain, Item, nullptr);
  EXPECT_FALSE(Window);
  Window = TGainDSPFrm::OpenWindow();
  EXPECT_EQ(Window->cpGain->Label2()->text(), "0 dB");
  EXPECT_EQ(Item->Params(), (QStringList{"3", "4"}));

  // Closing through the registry deletes the window, which nulls the QPointer.
  ASSERT_TRUE(CloseStageWindow(dspGain));
  EXPECT_FALSE(Window);
  Manager.StopDSP(0);
  BASS_StreamFree(Stream);
}

// The registry keeps one compressor window. Opening it for a second stage replaces the first
// window, and the new window's D is that stage.
TEST_F(CompressorWindowTest, OneCompressorWindowAtATime)
{
  RegisterStageWindows();
  TDSPItemC* Second = Chain.Add();
  Second->SetT(dspIntegrated);
  Second->SetIntDSPKind(dspCompressor);
  OpenStageWindow(dspCompressor, Item, nullptr);
  QPointer<TCompressorDSPFrm> First = TCompressorDSPFrm::OpenWindow();
  ASSERT_TRUE(First);
  EXPECT_EQ(First->windowTitle(), "Compressor");
  OpenStageWindow(dspCompressor, Second, nullptr);
  EXPECT_FALSE(First);
  EXPECT_EQ(TCompressorDSPFrm::OpenWindow()->D, Second);
  CloseStageWindow(dspCompressor);
  EXPECT_EQ(TCompressorDSPFrm::OpenWindow(), nullptr);
}

} // namespace

namespace {

using ShownValuesTest = TStageWindowTest;

// What assistive technology gets from each value control of the stage windows: the value as the
// window shows it, with its unit, in the value text (and, where the slider has no description of
// its own, in the description, which the AT-SPI bridge passes on where it sends the value as a
// bare number). A number box's unit is in its name, its value is its text.
TEST_F(ShownValuesTest, EveryValueControlOffersItsShownValueWithItsUnit)
{
  // Windows are built directly on stack stages, each in this local chain.
  TDSPItemsC Chain;
  const auto Stage = [&](TIntDSPKind AKind) {
    TDSPItemC* Item = Chain.Add();
    Item->SetT(dspIntegrated);
    Item->SetIntDSPKind(AKind);
    return Item;
  };
  TGainDSPFrm Gain(Stage(dspGain));
  TCompressorDSPFrm Compressor(Stage(dspCompressor));
  TEqDSPFrm Eq(Stage(dspEqualizer));
  TDSPEqBandsFrm Bands(&Settings);
  for (QWidget* Window : std::initializer_list<QWidget*>{&Gain, &Compressor, &Eq, &Bands}) {
    // These windows live on the stack, so delete-on-close must stay off.
    Window->setAttribute(Qt::WA_DeleteOnClose, false);
    Window->show();
  }
  Gain.cpGain->SetPosition(3);
  Compressor.cpThres->SetPosition(-20);
  // Ratio position 50 is 5.0, given as "ratio 5.0". The compressor's gain and release are left at
  // their starting 4 dB and 200 ms.
  Compressor.cpRatio->SetPosition(50);
  Compressor.cpAttack->SetPosition(20);
  // Equalizer bar positions read opposite to gain: position -3 is +3 dB, 4 is -4 dB, and the
  // untouched third bar is 0 dB.
  Eq.TrackBar[0]->SetPosition(-3);
  Eq.TrackBar[1]->SetPosition(4);
  Bands.uRange->setValue(12);
  // The band box shows 1500 with a group separator, and its accessible value is that same text.
  Bands.uBand[0]->setValue(1500);

  struct TCase
  {
    QWidget* Control;
    QString Name;
    QString Value;
    bool ValueInDescription;
  };
  const TCase Cases[] = {
      {Gain.cpGain, "Gain", "3 dB", true},
      {Compressor.cpGain, "Gain", "4 dB", true},
      {Compressor.cpThres, "Threshold", "-20 dB", true},
      {Compressor.cpRatio, "Ratio", "ratio 5.0", true},
      {Compressor.cpAttack, "Attack", "20 ms", true},
      {Compressor.cpRelease, "Release", "200 ms", true},
      {Eq.TrackBar[0], "31 hertz", "+3 dB", false},
      {Eq.TrackBar[1], "62 hertz", "-4 dB", false},
      {Eq.TrackBar[2], "125 hertz", "0 dB", false},
      {Bands.uRange, "Range (dB)", "12", false},
      {Bands.uBand[0], "Band 1 center frequency in hertz", "1,500", false},
  };
  for (const TCase& Case : Cases) {
    // The control's object name labels any failure, so a broken case can be found in the table.
    SCOPED_TRACE(Case.Control->objectName().toStdString());
    QAccessibleInterface* Iface = QAccessible::queryAccessibleInterface(Case.Control);
    ASSERT_NE(Iface, nullptr);
    EXPECT_EQ(Iface->text(QAccessible::Name), Case.Name);
    EXPECT_EQ(Iface->text(QAccessible::Value), Case.Value);
    if (Case.ValueInDescription) {
      EXPECT_EQ(Iface->text(QAccessible::Description), Case.Value);
    }
  }
  // A slider with a description of its own keeps it; the unit is said there.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Eq.TrackBar[0])->text(QAccessible::Description),
            "Equalizer band gain in decibels");
}

} // namespace

namespace {

// Tab reaches every control of each window in the order they stand on the screen (row by row,
// left to right; the band boxes column by column, as their numbers run), and comes round again.
// Disabled controls (the Winamp folder's browse button) are passed over.
TEST_F(ShownValuesTest, TabFollowsTheScreenInEveryWindow)
{
  TDSPItemsC Chain;
  // Each window gets its own stage from this chain, so no window shares an item.
  const auto Stage = [&](TIntDSPKind AKind) {
    TDSPItemC* Item = Chain.Add();
    Item->SetT(dspIntegrated);
    Item->SetIntDSPKind(AKind);
    return Item;
  };
  TGainDSPFrm Gain(Stage(dspGain));
  TCompressorDSPFrm Compressor(Stage(dspCompressor));
  TEqDSPFrm Eq(Stage(dspEqualizer));
  TDSPEqBandsFrm Bands(&Settings);
  TDSPListFrm List;
  TPluginFoldersFrm Folders;
  // The object names the walk reports; the band boxes are listed in the order their numbers run.
  const QStringList BandBoxes{"uBand0", "uBand1", "uBand2", "uBand3", "uBand4",
                              "uBand5", "uBand6", "uBand7", "uBand8", "uBand9"};
  const QStringList EqBars{"TrackBar0", "TrackBar1", "TrackBar2", "TrackBar3", "TrackBar4",
                           "TrackBar5", "TrackBar6", "TrackBar7", "TrackBar8", "TrackBar9"};
  struct TCase
  {
    QWidget* Window;
    QWidget* First;
    QStringList Order;
  };
  // Each case gives the widget where the walk starts and the names it should reach. The expected
  // list ends with the first name again to show that Tab comes round.
  const TCase Cases[] = {
      {&Gain, Gain.cpGain, {"cpGain", "btOK"}},
      {&Compressor,
       Compressor.cpGain,
       {"cpGain", "cpThres", "cpRatio", "cpAttack", "cpRelease", "btReset", "btPreset", "btOK"}},
      {&Eq, Eq.TrackBar[0],
       EqBars + QStringList{"SpeedButton2", "btPreset", "SpeedButton1", "Button1"}},
      {&Bands, Bands.uBandsNum,
       QStringList{"uBandsNum", "uRange", "uBandwidth"} + BandBoxes +
           QStringList{"Button1", "Button2"}},
      {&List,
       List.ListView1,
       {"ListView1", "Label45", "chVstplugins", "chLV2plugins", "Button4", "Button3", "Button1",
        "Button2"}},
      {&Folders,
       Folders.Label27,
       {"Label27", "Edit1", "Label2", "Edit2", "Button2", "Button3", "Button4"}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Window->objectName().toStdString());
    // The window is hidden after its walk, so only one window of the table is being walked at a
    // time.
    Case.Window->setAttribute(Qt::WA_DeleteOnClose, false);
    EXPECT_EQ(TabWalk(Case.First, int(Case.Order.size())), Case.Order + QStringList{Case.Order[0]});
    Case.Window->hide();
  }
}

} // namespace
