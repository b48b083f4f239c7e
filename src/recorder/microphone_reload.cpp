/*
 * Keeps the remembered microphone in step with the settings file: Start stores the microphone in
 * use and starts the watch, and the watch calls Check whenever the file may have changed.
 */
#include "recorder/microphone_reload.h"

#include "settings/system_ini.h"

TMicrophoneReload::TMicrophoneReload(TSystemIni* AIni)
    : FIni(AIni), FWatch([] { return TSystemIni::FileName(); }, [this] { Check(); })
{}

void TMicrophoneReload::Start(const TMicrophone& AInUse)
{
  FMic = AInUse;
  FWatch.Start();
}

bool TMicrophoneReload::Check()
{
  if (!FIni) {
    FWatch.KeepWatching();
    return false;
  }
  if (!FWatch.ContentChanged())
    return false;
  FIni->Read();
  const TMicrophone Now = ConfiguredMicrophone(FIni);
  // Only the source name and the channel count are compared, so a different display name alone is
  // not reported.
  if (Now.SourceName == FMic.SourceName && Now.Chans == FMic.Chans)
    return false;
  FMic = Now;
  if (FOnChanged)
    FOnChanged(Now);
  return true;
}
