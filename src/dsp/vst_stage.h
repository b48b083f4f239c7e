// VST plug-ins as stages, through the bridge (vst_binding.h): each start loads a new instance of
// the plug-in, and its parameters live in the plug-in while it runs, so they are copied into the
// stage's Params whenever the stage stops and when the program asks for them.
#pragma once

#include "settings/dsp_items.h"

#include <QString>

// Whether the plug-in file is named in the VSTSkipSettings setting (";"-separated, pieces
// compared whole with the file name, letter case ignored): its stored parameters are then not
// applied.
bool SkipVSTSettings(const QString& APath);

// On a running VST stage marked active: applies Params to the plug-in when the line count
// equals the plug-in's parameter count.
void LoadVSTParams(TDSPItemC& AItem);
// On a running VST stage (a handle the bridge still knows), whatever its State: replaces Params
// by the plug-in's current values.
void SaveVSTParams(TDSPItemC& AItem);
