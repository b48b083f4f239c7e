// Follows the microphone chosen in system.ini while the recorder runs: when another program
// (Vexmo's Settings) saves a different microphone, system.ini is read again and the owner is told
// which microphone is wanted now. The recorder never writes system.ini itself.
#pragma once

#include "dsp/live_microphone.h"
#include "recorder/settings_file_watch.h"

#include <functional>

class TSystemIni;

class TMicrophoneReload
{
public:
  explicit TMicrophoneReload(TSystemIni* AIni);
  TMicrophoneReload(const TMicrophoneReload&) = delete;
  TMicrophoneReload& operator=(const TMicrophoneReload&) = delete;

  // Called with the microphone system.ini names now, when it differs from the one before.
  void SetOnChanged(std::function<void(const TMicrophone&)> AOnChanged)
  {
    FOnChanged = std::move(AOnChanged);
  }

  // Starts watching the file and its folder (saving replaces the file, which ends a watch on the
  // file itself). AInUse is the microphone open now.
  void Start(const TMicrophone& AInUse);
  // Looks at the file: reads it again when it changed and returns true when the microphone did.
  bool Check();

private:
  TSystemIni* FIni;
  TSettingsFileWatch FWatch;
  TMicrophone FMic;
  std::function<void(const TMicrophone&)> FOnChanged;
};
