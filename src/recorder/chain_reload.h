// Follows player.ini on disk while the recorder runs: when another program (Vexmo) saves a
// different microphone chain, the chain is read again and, if it runs on the microphone,
// restarted. A save of our own is noted first so that it is not taken for someone else's.
#pragma once

#include "recorder/settings_file_watch.h"

#include <functional>

class TDSPManager;
class TPlayerIni;

class TChainReload
{
public:
  // AIni is read again on a change; AChain (may be nullptr) has its stages restarted.
  TChainReload(TPlayerIni* AIni, TDSPManager* AChain);
  TChainReload(const TChainReload&) = delete;
  TChainReload& operator=(const TChainReload&) = delete;

  // Starts watching the file (and its folder: saving replaces the file, which ends a watch on the
  // file itself). What is there now counts as seen.
  void Start();
  // The file as it is now was written by us.
  void NoteOwnSave();
  // While AHeld answers true (the chain window is open: its edits rule, and it saves on
  // closing), changes are left alone.
  void SetHeld(std::function<bool()> AHeld) { FHeld = std::move(AHeld); }
  // Called after the chain was reloaded.
  void SetOnReloaded(std::function<void()> AOnReloaded) { FOnReloaded = std::move(AOnReloaded); }

  // Looks at the file: reloads and returns true when it differs from what was last seen.
  bool Check();

private:
  TPlayerIni* FIni;
  TDSPManager* FChain;
  TSettingsFileWatch FWatch; // player.ini as last read or written here
  std::function<bool()> FHeld;
  std::function<void()> FOnReloaded;
};
