// Where the windows of other layers plug into Vexmo's main window. Start-up installs them
// (InstallWindowHooks in startup.cpp); tests install their own. The plug-in set-up hook is both
// programs' (program/program_startup.h).
#pragma once

#include <functional>

class QDialog;
class QWidget;

// Creates the microphone DSP window when the main window is first shown. The window is created
// hidden with its chain view filled, lives until the main window is destroyed (AMainWindow is
// its parent), and is shown modally from the main window's DSP button. Closing it is its own
// business (it saves player.ini).
using TMicDSPWindowFactory = std::function<QDialog*(QWidget* AMainWindow)>;
TMicDSPWindowFactory SetMicDSPWindowFactory(TMicDSPWindowFactory AFactory);
QDialog* CreateMicDSPWindow(QWidget* AMainWindow);
