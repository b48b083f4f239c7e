// LV2 plug-ins as stages. A stage names its plug-in by URI (PluginPath) and keeps the values of
// the plug-in's control inputs in Params as "symbol=value" lines ("." as the decimal separator
// whatever the locale; lines of symbols the plug-in does not have are kept and ignored). Plug-ins
// that keep state of their own save it in the data folder, in a folder named by the stage's
// "@state=" line.
//
// Channel layouts: a plug-in with one audio input and one output runs one instance per channel
// of the channel it is attached to. Any other plug-in runs one instance: its inputs take the
// channels in order (a mono channel feeds every input, inputs beyond a stereo channel's two are
// silent), and each channel takes the output of its own number, or the last output where the
// plug-in has fewer. Side-chain inputs are silent.
//
// Each running stage has a handle of its own (H) while it runs; 0 while it is stopped.
#pragma once

#include "settings/dsp_items.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

// The value stored for ASymbol in AParams; false when there is none or it is not a number.
bool LV2ParamValue(const QStringList& AParams, const QString& ASymbol, float& AValue);
// AParams with symbol=value set for each pair: a symbol's line is replaced where it is,
// symbols without one are appended; every other line is kept.
QStringList MergeLV2Params(const QStringList& AParams,
                           const std::vector<std::pair<QString, float>>& AValues);

// Sets the control input in Params and in the running plug-in (if it runs).
void SetLV2StageParam(TDSPItemC& AStage, const QString& ASymbol, float AValue);
// Sets every value a preset gives, the same way; false when the preset gives none.
bool ApplyLV2Preset(TDSPItemC& AStage, const QString& APresetUri);
// The stage's plug-in runs (H names a running instance).
bool LV2StageRunning(const TDSPItemC& AStage);
// How many instances of the plug-in run for the stage (one per channel for mono plug-ins).
int LV2StageInstanceCount(const TDSPItemC& AStage);
// Where the stage's plug-in state is kept (data folder + "lv2state/<id>"); empty while the stage
// has none.
QString LV2StateFolder(const TDSPItemC& AStage);
