// What the chain manager knows of a kind of stage: one host object per kind (built-in effect,
// Winamp DSP plug-in, VST plug-in, LV2 plug-in), reached through StageHost, so that the manager
// itself never asks which kind a stage is.
//
// A host is shared by every stage of its kind and holds nothing of a stage: what a running stage
// holds lives on its record (H, IntDsp, Frm), because the chain editor deletes and moves records
// without the manager.
//
// Adding a kind: a value of TStageKind, a .cpp with a class derived from TStageHost and a
// function returning its one object (declared below), a case in StageKind and one in StageHost.
#pragma once

#include "audio/bass.h"
#include "settings/dsp_items.h"

#include <QString>

enum TStageKind : int
{
  // Runs nothing: ptGEN plug-ins, and records naming no kind this program knows.
  skNone,
  skBuiltIn,
  skWinampDSP,
  skVST,
  skLV2,
};
// Kinds are walked from 0 up to this, in the order above.
constexpr int StageKindCount = skLV2 + 1;

class TStageHost
{
public:
  virtual ~TStageHost() = default;

  virtual TStageKind Kind() const = 0;
  // Whether the settings let stages of this kind run (the plug-in switches).
  virtual bool SwitchedOn() const = 0;
  // Before a chain restarts, once per kind, whether the chain holds a stage of it or not: what
  // the kind needs so its stages can start again (its plug-ins loaded, the bridge bound), and
  // stages read from the settings finding what was loaded for them.
  virtual void PrepareChainRestart(TDSPItemsC& AChain) const {}
  // Starts a stopped stage on AChannel (0: none, and the engine refuses to attach). Whether the
  // kind is switched on was checked before.
  virtual void Start(TDSPItemC& AStage, DWORD AChannel) const = 0;
  // Stops the stage, leaving its State alone; a stage that is not running is left as it is.
  virtual void Stop(TDSPItemC& AStage, DWORD AChannel) const = 0;
  // Copies parameters that the running plug-in keeps into the stage's Params. Kinds whose Params
  // are the only copy have nothing to do.
  virtual void StoreParams(TDSPItemC& AStage) const {}
  // Hands the title of what is being played to the stage's plug-in, where the kind has a use
  // for it.
  virtual void SetSongTitle(TDSPItemC& AStage, const QString& ATitle) const {}
};

// The kind a stage record names.
TStageKind StageKind(const TDSPItemC& AStage);
// The host of a kind; a value outside TStageKind gets the host of skNone.
const TStageHost& StageHost(TStageKind AKind);
inline const TStageHost& StageHostOf(const TDSPItemC& AStage)
{
  return StageHost(StageKind(AStage));
}

// The hosts, each defined in the file of its kind.
const TStageHost& BuiltInStageHost();
const TStageHost& WinampDSPStageHost();
const TStageHost& VSTStageHost();
const TStageHost& LV2StageHost();
