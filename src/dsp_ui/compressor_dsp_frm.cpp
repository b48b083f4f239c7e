/*
 * A window that edits the five parameters of a built-in compressor stage (gain, threshold, ratio,
 * attack, release) with sliders. Each slider move writes all five values into the stage's Params
 * as text and asks its running effect to update. On first show the values come from Params, or
 * from the defaults when Params does not hold exactly five lines. Presets are read and written
 * through a preset manager and a name prompt. Open, OpenWindow and CloseOpen leave the window's
 * lifetime to the shared stage-window helpers.
 */
#include "dsp_ui/compressor_dsp_frm.h"

#include "base/localisation.h"
#include "base/message_box.h"
#include "base/utils.h"
#include "dsp/dsp_params.h"
#include "dsp/integrated_dsp.h"
#include "dsp/presets.h"
#include "dsp_ui/dpi_units.h"
#include "dsp_ui/input_box.h"
#include "dsp_ui/l_bar.h"
#include "dsp_ui/preset_manager.h"
#include "dsp_ui/stage_window_common.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

// AD may be null: every use of D checks it, and the window then shows the defaults and writes
// nothing.
TCompressorDSPFrm::TCompressorDSPFrm(TDSPItemC* AD, QWidget* AParent) : QDialog(AParent), D(AD)
{
  SetUpStageWindow(this, QStringLiteral("CompressorDSPFrm"), QStringLiteral("Compressor"));
  CreateControls();
}

// FPresetManager exists only after the first show; before that it is null, and deleting null does
// nothing.
TCompressorDSPFrm::~TCompressorDSPFrm()
{
  delete FPresetManager;
  FPresetManager = nullptr;
}

void TCompressorDSPFrm::CreateControls()
{
  // Sizes below are given for 96 DPI and scaled to the window's screen.
  const auto S = [this](int ASize) { return ScaleFrom96Dpi(this, ASize); };

  auto* Bars = new QWidget(this);
  Bars->setObjectName(QStringLiteral("pnBars"));
  cpGain = CreateValueBar(Bars, QStringLiteral("cpGain"), QStringLiteral("Gain"), -30, 30, 0,
                          QStringLiteral("dB"), 0);
  cpThres = CreateValueBar(Bars, QStringLiteral("cpThres"), QStringLiteral("Threshold"), -30, 0, 0,
                           QStringLiteral("dB"), 0);
  cpRatio = CreateValueBar(Bars, QStringLiteral("cpRatio"), QStringLiteral("Ratio"), 1, 20, 1,
                           QString(), 1);
  cpAttack = CreateValueBar(Bars, QStringLiteral("cpAttack"), QStringLiteral("Attack"), 1, 1000, 0,
                            QStringLiteral("ms"), 1);
  cpRelease = CreateValueBar(Bars, QStringLiteral("cpRelease"), QStringLiteral("Release"), 1, 2000,
                             0, QStringLiteral("ms"), 1);
  const QList<TLBar*> All{cpGain, cpThres, cpRatio, cpAttack, cpRelease};
  PlaceValueBars(Bars, All);
  // All five bars share one handler, which rewrites every value, not just the one that moved.
  for (TLBar* Bar : All)
    Bar->SetOnValueChange([this](QObject* ASender) { cpGainValueChange(ASender); });
  // The ratio bar's position is in tenths, so a screen reader hears position 50 as "ratio 5.0".
  cpRatio->SetOnGetAccessibleValue([](QObject* ASender, QString& AValue) {
    if (auto* Bar = qobject_cast<TLBar*>(ASender))
      AValue = RatioAccessibleValue(Bar->Position());
  });

  btReset = new QPushButton(QStringLiteral("&Reset"), this);
  btReset->setObjectName(QStringLiteral("btReset"));
  btReset->setAutoDefault(false);
  btReset->setMinimumWidth(S(55));
  btPreset = new QPushButton(QStringLiteral("&Preset"), this);
  btPreset->setObjectName(QStringLiteral("btPreset"));
  btPreset->setAutoDefault(false);
  btPreset->setMinimumWidth(S(75));
  btOK = new QPushButton(QStringLiteral("OK"), this);
  btOK->setObjectName(QStringLiteral("btOK"));
  btOK->setAutoDefault(false);
  btOK->setMinimumWidth(S(40));

  // Save1 is wired here; Load1 and Delete1 are handed to the preset manager, which fills them once
  // the window is shown.
  const TPresetMenu Menu = CreatePresetMenu(btPreset);
  pmPreset = Menu.pmPreset;
  Load1 = Menu.Load1;
  Save1 = Menu.Save1;
  Delete1 = Menu.Delete1;

  connect(btReset, &QPushButton::clicked, this, [this] { btResetClick(); });
  connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
  // Escape rejects, which closes the window as OK does.
  connect(btOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* Buttons = new QHBoxLayout;
  Buttons->setSpacing(S(6));
  Buttons->addWidget(btReset);
  Buttons->addWidget(btPreset);
  Buttons->addStretch(1);
  Buttons->addWidget(btOK);

  auto* Main = new QVBoxLayout(this);
  Main->setContentsMargins(S(8), 0, S(8), S(8));
  Main->setSpacing(S(6));
  Main->addWidget(Bars);
  Main->addLayout(Buttons);
  // The window takes the size its layout needs, and the user cannot resize it.
  Main->setSizeConstraint(QLayout::SetFixedSize);

  // Tab moves through the bars in the order they were created, then to Reset, Preset and OK.
  for (int i = 1; i < All.size(); ++i)
    setTabOrder(All[i - 1], All[i]);
  setTabOrder(cpRelease, btReset);
  setTabOrder(btReset, btPreset);
  setTabOrder(btPreset, btOK);
}

TCompressorDSPFrm* TCompressorDSPFrm::OpenWindow()
{
  return StageWindowSlot<TCompressorDSPFrm>();
}

void TCompressorDSPFrm::Open(TDSPItemC* AItem, QWidget* AOwner)
{
  ReplaceStageWindow<TCompressorDSPFrm>(AItem, AOwner);
}

void TCompressorDSPFrm::CloseOpen()
{
  CloseStageWindow<TCompressorDSPFrm>();
}

QString TCompressorDSPFrm::RatioAccessibleValue(int APosition)
{
  // A ratio has no unit to say after the number; the word in front tells what it is.
  return TranslateText(QStringLiteral("ratio %1")).arg(FormatDecimal(APosition / 10.0, 1));
}

void TCompressorDSPFrm::showEvent(QShowEvent* AEvent)
{
  QDialog::showEvent(AEvent);
  // InitFinished stays true, so showing the window again neither reloads Params nor builds a
  // second preset manager.
  if (!InitFinished)
    FormShow();
}

void TCompressorDSPFrm::FormShow()
{
  // Lines are read in the order gain, threshold, ratio, attack, release; any other count,
  // including the empty list of a new stage, falls back to the defaults.
  const QStringList Lines = D ? D->Params() : QStringList();
  if (Lines.size() == 5)
    SetValues(ParseParamFloat(Lines[0]), ParseParamFloat(Lines[1]), ParseParamFloat(Lines[2]),
              ParseParamFloat(Lines[3]), ParseParamFloat(Lines[4]));
  else
    btResetClick();
  // Set only after the starting values are in place, so filling the bars does not write Params
  // back; a stage that was never changed keeps its old or empty Params.
  InitFinished = true;

  FPresetManager = new TPresetManager(
      CompressorPresetFolder(), Load1, Delete1, this,
      [this](QObject* ASender, const QString& AFileName) { LoadPreset(ASender, AFileName); },
      CompressorPresetExt);
  FPresetManager->UpdateMenus();
}

void TCompressorDSPFrm::SetValues(double AGain, double AThres, double ARatio, double AAttack,
                                  double ARelease)
{
  cpGain->SetValue(static_cast<float>(AGain));
  cpThres->SetValue(static_cast<float>(AThres));
  cpRatio->SetValue(static_cast<float>(ARatio));
  cpAttack->SetValue(static_cast<float>(AAttack));
  cpRelease->SetValue(static_cast<float>(ARelease));
}

// Ignored until the window is set up or when there is no stage; afterwards UpdateDSP makes the
// running effect take the new Params.
void TCompressorDSPFrm::cpGainValueChange(QObject* ASender)
{
  if (!InitFinished || !D)
    return;
  D->SetParams({FormatParamFloat(cpGain->Value()), FormatParamFloat(cpThres->Value()),
                FormatParamFloat(cpRatio->Value()), FormatParamFloat(cpAttack->Value()),
                FormatParamFloat(cpRelease->Value())});
  if (D->IntDsp)
    D->IntDsp->UpdateDSP();
}

void TCompressorDSPFrm::btResetClick()
{
  // Defaults: gain 4 dB, threshold -16 dB, ratio 5, attack 10 ms, release 200 ms, each inside its
  // bar's range.
  SetValues(4, -16, 5, 10, 200);
  if (D && D->IntDsp)
    D->IntDsp->UpdateDSP();
}

void TCompressorDSPFrm::LoadPreset(QObject* ASender, const QString& AFileName)
{
  // A file that cannot be read gives no values, and the window and stage stay as they were.
  const std::optional<TCompressorPresetValues> Values = ReadCompressorPresetFile(AFileName);
  if (!Values)
    return;
  SetValues((*Values)[0], (*Values)[1], (*Values)[2], (*Values)[3], (*Values)[4]);
  if (D)
    D->SetPresetName(FileDisplayName(AFileName, false));
}

void TCompressorDSPFrm::Save1Click()
{
  if (!D)
    return;
  // The name prompt may answer after the window is gone; the guarded pointer then turns the answer
  // into a no-op.
  const QPointer<TCompressorDSPFrm> Self(this);
  InputBox(this, QStringLiteral("Save"), QStringLiteral("Preset name"), D->PresetName(),
           [Self](const QString& AValue) {
             if (!Self || !Self->D)
               return;
             // The entered name becomes a file name: for "Soft" the preset is written as
             // CompressorPresetFolder() + "Soft." + CompressorPresetExt.
             const QString Name = StripFileNameChars(AValue);
             // The values the sliders show. Params holds the same once a slider has moved, but
             // a stage that was never changed has none (or a damaged list) while the window
             // shows the starting values.
             const TCompressorPresetValues Values{
                 double(Self->cpGain->Value()), double(Self->cpThres->Value()),
                 double(Self->cpRatio->Value()), double(Self->cpAttack->Value()),
                 double(Self->cpRelease->Value())};
             QString Error;
             // The stage takes the new preset name only when the write succeeded; a failure shows
             // the writer's error text instead.
             if (WriteCompressorPresetFile(CompressorPresetFolder() + Name + QLatin1Char('.') +
                                               CompressorPresetExt,
                                           Values, Error))
               Self->D->SetPresetName(Name);
             else
               MyMessageBox(QStringLiteral("Unable to save preset: ") + Error,
                            QStringLiteral("Error"), MB_ICONERROR);
             // The menus are rebuilt so that a newly saved preset shows up under Load and Delete.
             if (Self->FPresetManager)
               Self->FPresetManager->UpdateMenus();
           });
}
