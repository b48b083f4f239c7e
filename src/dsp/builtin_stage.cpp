// The built-in equalizer, compressor and gain as stages: an effect object of integrated_dsp per
// running stage, kept in the stage's IntDsp.
#include "dsp/integrated_dsp.h"
#include "dsp/stage_host.h"

namespace {

class TBuiltInStageHost : public TStageHost
{
public:
  TStageKind Kind() const override { return skBuiltIn; }
  bool SwitchedOn() const override { return true; }

  void Start(TDSPItemC& AStage, DWORD AChannel) const override
  {
    AStage.SetState(psActive);
    if (TIntegratedDSPClass Class = IntegratedDSPClass(AStage.IntDSPKind())) {
      AStage.IntDsp = Class(&AStage, AChannel);
      AStage.IntDsp->SetDSP(AStage.State() == psActive);
      AStage.IntDsp->UpdateDSP();
    }
  }

  void Stop(TDSPItemC& AStage, DWORD AChannel) const override
  {
    if (!AStage.IntDsp)
      return;
    AStage.IntDsp->SetDSP(false);
    AStage.IntDsp.reset();
  }
};

} // namespace

const TStageHost& BuiltInStageHost()
{
  static const TBuiltInStageHost Host;
  return Host;
}
