/*
 * Runs the microphone DSP chain dialog: a TDSPManagerFr frame over a TDSPManager bound to the
 * player settings' MicDSPList, plus Monitor and Listen switches and input and output meters.
 * Monitor opens FLive with the manager's chain, and Listen is enabled only while FLive is open.
 * Saving relies on FSavedText, the serialized settings captured at creation and after each save.
 * SaveIfChanged compares against it when a stage window closes while the dialog is hidden and when
 * the application quits, and done always saves.
 */
#include "dsp_ui/mic_dsp_frm.h"

#include "dsp/dsp_manager.h"
#include "dsp_ui/dsp_manager_fr.h"
#include "dsp_ui/stage_window_common.h"
#include "dsp_ui/window_fit.h"
#include "settings/player_ini.h"
#include "settings/settings_text.h"
#include "settings/system_ini.h"
#include "ui_common/level_meter_widget.h"
#include "ui_common/screen_utils.h"
#include "ui_common/translate_form.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

TMicDSPFrm::TMicDSPFrm(QWidget* AParent, TPlayerIni* APlayerIni, TSystemIni* ASystemIni)
    : QDialog(AParent), FPlayerIni(APlayerIni ? APlayerIni : PlayerIni),
      FSystemIni(ASystemIni ? ASystemIni : SystemIni)
{
  setObjectName(QStringLiteral("MicDSPFrm"));
  setWindowTitle(QStringLiteral("DSP"));
  resize(ScaleForDpi(268), ScaleForDpi(250));

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  // Tab goes in the order of creation, which is the order on the screen: the chain and its
  // buttons, the switches under them, then OK.
  FormCreate();

  MonitorCheck = new QCheckBox(QStringLiteral("&Monitor"), this);
  MonitorCheck->setObjectName(QStringLiteral("MonitorCheck"));
  ListenCheck = new QCheckBox(QStringLiteral("&Listen"), this);
  ListenCheck->setObjectName(QStringLiteral("ListenCheck"));
  // Listen is enabled only once monitoring has opened.
  ListenCheck->setEnabled(false);
  InMeter = new TLevelMeterWidget(this);
  InMeter->setObjectName(QStringLiteral("InMeter"));
  InMeter->setAccessibleName(QStringLiteral("Input level"));
  OutMeter = new TLevelMeterWidget(this);
  OutMeter->setObjectName(QStringLiteral("OutMeter"));
  OutMeter->setAccessibleName(QStringLiteral("Output level"));
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setMinimumSize(ScaleForDpi(75), ScaleForDpi(23));
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  AudioStatus = new QLabel(this);
  AudioStatus->setObjectName(QStringLiteral("AudioStatus"));
  AudioStatus->setWordWrap(true);
  InMeter->SetIdleText(QStringLiteral("Switch Monitor on to hear the chain."));
  OutMeter->SetIdleText(QString());
  connect(MonitorCheck, &QCheckBox::toggled, this, &TMicDSPFrm::SetMonitor);
  connect(ListenCheck, &QCheckBox::toggled, this, &TMicDSPFrm::SetListen);
  // While monitoring, the status line is refreshed 4 times a second.
  FStatusTimer.setInterval(250);
  connect(&FStatusTimer, &QTimer::timeout, this, &TMicDSPFrm::ShowAudioStatus);
  auto* Switches = new QHBoxLayout;
  Switches->addWidget(MonitorCheck);
  Switches->addWidget(ListenCheck);
  Switches->addStretch(1);
  auto* Meters = new QVBoxLayout;
  Meters->setSpacing(ScaleForDpi(2));
  Meters->addLayout(Switches);
  Meters->addWidget(new QLabel(QStringLiteral("In"), this));
  Meters->addWidget(InMeter);
  Meters->addWidget(new QLabel(QStringLiteral("Out"), this));
  Meters->addWidget(OutMeter);
  Meters->addWidget(AudioStatus);

  auto* Bottom = new QHBoxLayout;
  Bottom->addStretch(1);
  Bottom->addWidget(Button1);
  auto* Layout = new QVBoxLayout(this);
  const int Margin = ScaleForDpi(8);
  Layout->setContentsMargins(Margin, Margin, Margin, Margin);
  Layout->setSpacing(ScaleForDpi(6));
  Layout->addWidget(Panel1, 1);
  Layout->addLayout(Meters);
  Layout->addLayout(Bottom);

  // The baseline that SaveIfChanged compares against.
  if (FPlayerIni)
    FSavedText = WriteSettingsText(*FPlayerIni);
  // Stage windows outlive this window's closing, and plug-ins keep their values in themselves:
  // neither may be lost at the end.
  connect(&StageWindowEvents(), &TStageWindowEvents::Closed, this, [this] {
    // While the dialog is visible, closing it will save instead.
    if (!isVisible())
      SaveIfChanged();
  });
  connect(qApp, &QCoreApplication::aboutToQuit, this, &TMicDSPFrm::SaveIfChanged);
}

TMicDSPFrm::~TMicDSPFrm()
{
  // Monitoring is closed before the manager it runs on is destroyed.
  SetMonitor(false);
  // The frame is detached from the manager before the manager goes away; it is then deleted
  // explicitly rather than left to Panel1.
  if (FDSPManagerFr)
    FDSPManagerFr->SetDSPManager(nullptr);
  FDSPManager.reset();
  delete FDSPManagerFr;
}

void TMicDSPFrm::FormCreate()
{
  // Builds the manager and the frame only once.
  if (FDSPManager)
    return;
  FDSPManager = std::make_unique<TDSPManager>(QStringLiteral("Mic"));
  // The chain stays the player settings'.
  if (FPlayerIni)
    FDSPManager->SetDSPList(&FPlayerIni->MicDSPList());
  FDSPManagerFr = new TDSPManagerFr(Panel1);
  FDSPManagerFr->setObjectName(QStringLiteral("MicDSPManagerFrame"));
  auto* PanelLayout = new QVBoxLayout(Panel1);
  PanelLayout->setContentsMargins(0, 0, 0, 0);
  PanelLayout->addWidget(FDSPManagerFr);
  // The text UI for VST plug-ins is used only when screen reader mode and its VST text UI option
  // are both on.
  FDSPManagerFr->SetVSTUseTextUI(FSystemIni && FSystemIni->ScreenReaderMode() &&
                                 FSystemIni->ScreenReaderVSTTextUI());
  FDSPManagerFr->SetDSPManager(FDSPManager.get());
  // The main window shows the window from then on; the rows must already be there.
  FDSPManagerFr->UpdateDSPListView();
  setFocusProxy(FDSPManagerFr->lDSP);
}

void TMicDSPFrm::showEvent(QShowEvent* AEvent)
{
  QDialog::showEvent(AEvent);
  // Shows that come from the system, such as restoring from minimized, do not redo the translation
  // and widening.
  if (!AEvent->spontaneous())
    FormShow();
}

void TMicDSPFrm::FormShow()
{
  TranslateForm(this, QStringLiteral("MicDSP.Captions"));
  // Plug-in names are long ("(VST) vendor name [file]"): show them whole.
  WidenToFitRows(this, FDSPManagerFr->lDSP);
  FDSPManagerFr->lDSP->setFocus();
}

void TMicDSPFrm::done(int AResult)
{
  // Closing stops the live sound; the chain stays configured as before.
  MonitorCheck->setChecked(false);
  QDialog::done(AResult);
  FormClose();
}

void TMicDSPFrm::FormClose()
{
  if (!FPlayerIni)
    return;
  // Plug-ins keep their values inside themselves, so those values are copied into the settings
  // before saving.
  FDSPManager->SaveAllVSTParams();
  FPlayerIni->Save();
  FSavedText = WriteSettingsText(*FPlayerIni);
}

void TMicDSPFrm::SaveIfChanged()
{
  if (!FPlayerIni)
    return;
  // The plug-ins' values are collected first so that the comparison sees their current state.
  FDSPManager->SaveAllVSTParams();
  if (WriteSettingsText(*FPlayerIni) != FSavedText)
    FormClose();
}

void TMicDSPFrm::SetMonitor(bool AOn)
{
  // Returns early when the requested state is already the current one; this also makes repeated
  // toggles harmless.
  if (AOn == FLive.IsOpen())
    return;
  if (!AOn) {
    FStatusTimer.stop();
    // Unchecking Listen calls SetListen(false) before the live stream closes.
    ListenCheck->setChecked(false);
    ListenCheck->setEnabled(false);
    InMeter->SetMeter(nullptr);
    OutMeter->SetMeter(nullptr);
    FLive.Close();
    // Back to no channel, with the stages as they were before monitoring.
    if (FDSPManager && FDSPManager->DSPList())
      FDSPManager->StartAllDSPs();
    InMeter->SetIdleText(QStringLiteral("Switch Monitor on to hear the chain."));
    AudioStatus->clear();
    return;
  }
  TMicrophone Mic = ConfiguredMicrophone(FSystemIni);
  // The meters are stereo whatever the microphone delivers; the server converts.
  Mic.Chans = 2;
  TLiveMicrophoneOptions Options;
  Options.Rate = 48000;
  Options.InMeter = true;
  // The true peak matters where the sound leaves the chain.
  Options.TruePeak = true;
  QString Why;
  if (!FLive.Open(Mic, Options, FDSPManager.get(), &Why)) {
    InMeter->SetIdleText(Why);
    AudioStatus->setText(Why);
    // The box is unchecked without emitting toggled, so the failure text stays shown.
    const QSignalBlocker Blocker(MonitorCheck);
    MonitorCheck->setChecked(false);
    return;
  }
  InMeter->SetMeter(FLive.InMeter());
  OutMeter->SetMeter(FLive.OutMeter());
  ListenCheck->setEnabled(true);
  AudioStatus->clear();
  FStatusTimer.start();
}

void TMicDSPFrm::SetListen(bool AOn)
{
  QString Why;
  // A failure is reported only when switching on with monitoring open; a failure to switch off is
  // ignored.
  if (!FLive.SetListen(AOn, &Why) && AOn && FLive.IsOpen()) {
    AudioStatus->setText(Why);
    const QSignalBlocker Blocker(ListenCheck);
    ListenCheck->setChecked(false);
  }
}

void TMicDSPFrm::ShowAudioStatus()
{
  // The timer may still fire once after closing, so the open state is checked again here.
  if (FLive.IsOpen())
    AudioStatus->setText(FLive.StateText());
}
