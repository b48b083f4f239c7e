/*
 * Stores the settings-window hooks as process-wide function-local statics: one hook pair per
 * built-in stage kind, plus one VST and one LV2 parameter-window factory. Register calls replace
 * what is stored. Lookups return references, giving empty functions when nothing is registered.
 * OpenStageWindow and CloseStageWindow call a hook only when it is set.
 */
#include "dsp_ui/dsp_window_registry.h"

#include <array>

namespace {

// Indexed by TIntDSPKind; filled on the user-interface thread at start-up.
std::array<TStageWindowHooks, 3>& StageHooks()
{
  // A function-local static is built on first use, so registration from other files does not
  // depend on static initialisation order.
  static std::array<TStageWindowHooks, 3> hooks;
  return hooks;
}

TCreateVSTParamWindow& VSTFactory()
{
  static TCreateVSTParamWindow factory;
  return factory;
}

TCreateLV2ParamWindow& LV2Factory()
{
  static TCreateLV2ParamWindow factory;
  return factory;
}

bool ValidKind(TIntDSPKind AKind)
{
  // Kinds outside dspEqualizer..dspGain are ignored by RegisterStageWindow and get empty hooks
  // from StageWindow.
  return AKind >= dspEqualizer && AKind <= dspGain;
}

} // namespace

void RegisterStageWindow(TIntDSPKind AKind, TStageWindowHooks AHooks)
{
  if (ValidKind(AKind))
    StageHooks()[AKind] = std::move(AHooks);
}

void RegisterVSTParamWindow(TCreateVSTParamWindow AFactory)
{
  VSTFactory() = std::move(AFactory);
}

void RegisterLV2ParamWindow(TCreateLV2ParamWindow AFactory)
{
  LV2Factory() = std::move(AFactory);
}

const TCreateLV2ParamWindow& LV2ParamWindowFactory()
{
  return LV2Factory();
}

const TStageWindowHooks& StageWindow(TIntDSPKind AKind)
{
  // A shared empty pair lets StageWindow return a reference even for an invalid kind.
  static const TStageWindowHooks none;
  return ValidKind(AKind) ? StageHooks()[AKind] : none;
}

const TCreateVSTParamWindow& VSTParamWindowFactory()
{
  return VSTFactory();
}

bool OpenStageWindow(TIntDSPKind AKind, TDSPItemC* AItem, QWidget* AOwner)
{
  const TStageWindowHooks& hooks = StageWindow(AKind);
  // For an unregistered kind nothing runs, and false tells the caller.
  if (!hooks.Open)
    return false;
  hooks.Open(AItem, AOwner);
  return true;
}

bool CloseStageWindow(TIntDSPKind AKind)
{
  const TStageWindowHooks& hooks = StageWindow(AKind);
  if (!hooks.Close)
    return false;
  hooks.Close();
  return true;
}
