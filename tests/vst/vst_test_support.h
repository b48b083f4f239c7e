// What the VST tests share: the program's own binding of the bridge (libbass_vst.so from the
// program folder), plug-ins loaded the way the program loads them, and the plug-ins' paths.
#pragma once

#include "dsp/vst_binding.h"

#include <QString>

// Binds the bridge once for the whole test run, with the build folder as the program folder.
// The tests check VSTBound() and fail at the first call if it is missing or incomplete.
const TVSTBridge& BoundVST();

// Loads a plug-in the way the program does: the path as UTF-16 with BASS_UNICODE.
DWORD LoadPlugin(DWORD AChannel, const QString& APath, int APriority = 49);

// Whether an X server answers (DISPLAY set and reachable).
bool HaveXDisplay();

// Our own plug-ins and fixtures.
QString TestGainPath();
QString BrokenPluginPath(const char* AKind); // "notavst", "nullentry", "badmagic", "throws"
