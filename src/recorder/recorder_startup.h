// quillon's start and end: what it shares with Vexmo (program/program_startup.h: the folders,
// player.ini with the microphone chain and the voice-track folder, system.ini with the
// microphone, the plug-in switches and the language, the plug-in layer) and its own settings.
#pragma once

#include <QString>

class TRecorderSettings;

// AWithWindows: the message boxes and plug-in windows of the UI (the window mode); without, every
// message goes to standard error (the scripted mode). AProgramFolder: for tests, a folder that
// stands in for the executable's (and, with no uid.ini in it, is the data folder).
void RecorderStartUp(bool AWithWindows, const QString& AProgramFolder = {});
// Stops the plug-ins (if not done yet) and frees the settings. The window, if any, is gone.
void RecorderShutDown();

TRecorderSettings& RecorderSettings();
// The voice-track folder, ending in "/"; created when missing (a failure shows later, when a take
// cannot be written there).
QString VoiceTrackFolder();
