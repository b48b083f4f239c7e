/*
 * Reloads the microphone chain when the watched settings file changes: the watch calls Check,
 * which stops the stages, rereads the file and starts the stages again.
 */
#include "recorder/chain_reload.h"

#include "dsp/dsp_manager.h"
#include "settings/player_ini.h"

TChainReload::TChainReload(TPlayerIni* AIni, TDSPManager* AChain)
    : FIni(AIni), FChain(AChain), FWatch([] { return TPlayerIni::FileName(); }, [this] { Check(); })
{}

void TChainReload::Start()
{
  FWatch.Start();
}

void TChainReload::NoteOwnSave()
{
  FWatch.NoteSeen();
}

bool TChainReload::Check()
{
  if (!FIni || (FHeld && FHeld())) {
    FWatch.KeepWatching();
    return false;
  }
  if (!FWatch.ContentChanged())
    return false;
  // Stages are stopped by the indexes of the list as it stands before the read.
  if (FChain)
    for (int I = 0; I < FIni->MicDSPList().Count(); ++I)
      FChain->StopDSP(I);
  FIni->Read();
  // Stages only run where there is a channel; without one they are only configured.
  if (FChain && FChain->WorkChannel())
    FChain->StartAllDSPs();
  if (FOnReloaded)
    FOnReloaded();
  return true;
}
