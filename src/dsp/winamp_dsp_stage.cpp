// Winamp DSP plug-ins as stages. The plug-ins are loaded by the plug-in list (plugins.h), not by
// their stages: a stage's handle H belongs to the list and outlives each run of the stage.
#include "audio/bass_wadsp.h"
#include "dsp/integrated_dsp.h"
#include "dsp/plugins.h"
#include "dsp/stage_host.h"
#include "settings/system_ini.h"

namespace {

class TWinampDSPStageHost : public TStageHost
{
public:
  TStageKind Kind() const override { return skWinampDSP; }

  bool SwitchedOn() const override
  {
    const TSystemIniBase* Settings = PluginSettings();
    return Settings && Settings->AllowWinampPlugins();
  }

  // Stages read from the settings store no handles: they take those of the listed plug-ins with
  // their file name (letter case ignored).
  void PrepareChainRestart(TDSPItemsC& AChain) const override
  {
    if (!SwitchedOn())
      return;
    LoadWinampDSPList();
    const TPluginList* Plugins = WinampDSPPlugins();
    if (!Plugins)
      return;
    for (int i = 0; i < AChain.Count(); ++i) {
      TDSPItemC* Stage = AChain.Items(i);
      if (StageKind(*Stage) != skWinampDSP)
        continue;
      // Should a file be listed twice, the later entry wins.
      for (const TPluginItem& Plugin : *Plugins)
        if (Stage->PluginPath().compare(Plugin.Path, Qt::CaseInsensitive) == 0)
          Stage->H = Plugin.H;
    }
  }

  void Start(TDSPItemC& AStage, DWORD AChannel) const override
  {
    BASS_WADSP_Start(AStage.H, 0, 0);
    AStage.SetState(psActive);
    BASS_WADSP_ChannelSetDSP(AStage.H, AChannel, DSPPriority);
  }

  // The handle stays: it belongs to the loaded plug-in, not to this run of the stage.
  void Stop(TDSPItemC& AStage, DWORD AChannel) const override
  {
    if (AStage.H == 0)
      return;
    BASS_WADSP_ChannelRemoveDSP(AStage.H);
    BASS_WADSP_Stop(AStage.H);
  }

  void SetSongTitle(TDSPItemC& AStage, const QString& ATitle) const override
  {
    const QByteArray Title = ATitle.toLocal8Bit();
    BASS_WADSP_SetSongTitle(AStage.H, Title.constData());
    BASS_WADSP_SetFileName(AStage.H, Title.constData());
  }
};

} // namespace

const TStageHost& WinampDSPStageHost()
{
  static const TWinampDSPStageHost Host;
  return Host;
}
