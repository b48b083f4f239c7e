/*
 * Turns a stage record into its kind and a kind into its one shared host; ptGEN plug-ins, records
 * of any other type and kinds outside the enum all end at a host that runs nothing.
 */
#include "dsp/stage_host.h"

namespace {

// A ptGEN plug-in is listed and stored, never run; so is a record whose kind is unknown here.
class TNoStageHost : public TStageHost
{
public:
  TStageKind Kind() const override { return skNone; }
  bool SwitchedOn() const override { return true; }
  void Start(TDSPItemC& AStage, DWORD AChannel) const override {}
  void Stop(TDSPItemC& AStage, DWORD AChannel) const override {}
};

const TStageHost& NoStageHost()
{
  static const TNoStageHost Host;
  return Host;
}

} // namespace

TStageKind StageKind(const TDSPItemC& AStage)
{
  if (AStage.T() == dspIntegrated)
    return skBuiltIn;
  if (AStage.T() != dspPlugin)
    return skNone;
  switch (AStage.PluginType()) {
  case ptDSP:
    return skWinampDSP;
  case ptVST:
    return skVST;
  case ptLV2:
    return skLV2;
  case ptGEN:
    break;
  }
  return skNone;
}

const TStageHost& StageHost(TStageKind AKind)
{
  switch (AKind) {
  case skNone:
    break;
  case skBuiltIn:
    return BuiltInStageHost();
  case skWinampDSP:
    return WinampDSPStageHost();
  case skVST:
    return VSTStageHost();
  case skLV2:
    return LV2StageHost();
  }
  // Reached for skNone and for any value cast into TStageKind that names none of its members.
  return NoStageHost();
}
