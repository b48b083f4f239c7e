// Start-up and shut-down shared by both programs (Vexmo and quillon). Each program adds its own
// records and windows around these steps; the order is:
//   RouteMessagesToWindows (or ...ToStandardError), ProgramStartUp, InstallProgramWindowHooks,
//   the main window (which runs RunPluginSetupHook), the message loop, StopProgramPlugins, the
//   main window's end, ProgramShutDown.
#pragma once

#include <QString>
#include <functional>

class QWidget;

// Messages (MyMessageBox) become message boxes and folders open in the desktop's file manager.
// Before anything may report a failure.
void RouteMessagesToWindows();
// For a run without windows: every message goes to standard error as "<AProgram>: <text>" and is
// answered as when nobody can be asked.
void RouteMessagesToStandardError(const QString& AProgram);

// The program and data folders, player.ini and system.ini, the message table of the chosen
// language and the audio library's settings. AProgramFolder: for tests, a folder that stands in
// for the executable's (and, with no uid.ini in it, is the data folder).
void ProgramStartUp(const QString& AProgramFolder = {});

// Hands the plug-in layer its settings (system.ini), the data folder, the plug-in folder and the
// confirmation text. With AMainWindow, also the window that plug-ins get as their parent and the
// hook that translates the plug-in dialogs; without (a run without windows), neither.
void SetUpProgramPlugins(QWidget* AMainWindow);

// Runs while a main window is created, after the settings files are read. Installed by
// InstallProgramWindowHooks (SetUpProgramPlugins); tests install their own or none, and then the
// plug-in layer uses the settings objects of the moment.
using TPluginSetupHook = std::function<void(QWidget* AMainWindow)>;
TPluginSetupHook SetPluginSetupHook(TPluginSetupHook AHook);
void RunPluginSetupHook(QWidget* AMainWindow);

// What the windows of both programs need from the lower layers: the stage windows the chain
// editor opens, the screen-reader support of the value controls, and the plug-in set-up hook.
void InstallProgramWindowHooks();

// Stops every running stage of every chain and frees the plug-in lists, while the program is
// whole: a plug-in library must never be detached by exit handlers. Called when the message loop
// has ended, before the main window goes; calling it again does nothing more.
void StopProgramPlugins();

// The end: stops the plug-ins (if not done yet), lets the plug-in layer forget the settings it was
// given, and frees player.ini and system.ini without saving them again.
void ProgramShutDown();
