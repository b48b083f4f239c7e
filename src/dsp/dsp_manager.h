// Runs a chain on one audio channel: starts and stops single stages, restarts the whole chain in
// order, keeps the parameters that plug-ins hold in the stages' Params and tells its window when
// something changed. What each kind of stage does is its host's business (stage_host.h).
//
// The channel is the live microphone's capture channel while the microphone DSP window monitors
// or the recorder records (and the test's or benchmark's stream); otherwise WorkChannel is 0, the
// engine refuses to attach, and the stages are only configured, switched and stored.
#pragma once

#include "audio/bass.h"
#include "dsp/stage_host.h"
#include "settings/dsp_items.h"

#include <QList>
#include <QString>
#include <functional>

class TDSPManager
{
public:
  using TNotifyEvent = std::function<void(TDSPManager* ASender)>;

  // Registers the manager in DSPManagers().
  explicit TDSPManager(const QString& AName);
  // Unregisters it; stops nothing.
  ~TDSPManager();
  TDSPManager(const TDSPManager&) = delete;
  TDSPManager& operator=(const TDSPManager&) = delete;

  // The chain (not owned).
  TDSPItemsC* DSPList() const { return FDSPList; }
  void SetDSPList(TDSPItemsC* AValue) { FDSPList = AValue; }
  // The channel stages attach to; 0 when none.
  DWORD WorkChannel() const { return FWorkChannel; }
  void SetWorkChannel(DWORD AValue) { FWorkChannel = AValue; }
  // Called after every start and stop of a stage.
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(TNotifyEvent AValue) { FOnChange = std::move(AValue); }
  // The title handed to Winamp DSP plug-ins (as song title and as file name).
  QString SongTitle() const { return FSongTitle; }
  void SetSongTitle(const QString& AValue);
  QString Name() const { return FName; }

  // Starts the stage at AIndex, which is expected to be stopped. Plug-in stages of a kind that
  // is switched off, and ptGEN stages, do not start.
  void StartDSP(int AIndex);
  // Stops the stage at AIndex; its State is left as it is. A running VST stage first has its
  // parameters saved into Params, also when it is being switched off.
  void StopDSP(int AIndex);
  // Restarts the chain in its order: Winamp DSP stages find their loaded plug-ins again, every
  // stage stops, then every stage marked active starts.
  void StartAllDSPs();
  // Stops every stage of the kind (its kind was switched off), from index 0 up.
  void StopStages(TStageKind AKind);
  // Copies the parameters that running plug-ins hold (VST stages) into their stages' Params.
  void SaveAllVSTParams();
  // Calls OnChange, if set.
  void Changed();

private:
  TDSPItemC* Item(int AIndex) const;

  TDSPItemsC* FDSPList = nullptr;
  DWORD FWorkChannel = 0;
  TNotifyEvent FOnChange;
  QString FSongTitle;
  QString FName;
};

// The live managers, in order of creation.
const QList<TDSPManager*>& DSPManagers();
