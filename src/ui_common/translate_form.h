// Translating a window's captions from the language file (see base/localisation.h).
#pragma once

#include <QString>

class QObject;
class QWidget;

// Translates the captions of AForm's components from the language file, section ASection
// ("MicDSP.Captions", "DSPAdd.Captions", "PluginFolders.Captions"); windows call it when they are
// shown.
//
// The components are AForm's descendants (widgets and actions) with the exception of separate
// windows (other than menus) and of frames (MarkAsFrame), which translate themselves and are
// neither changed nor searched. A component's caption is:
// - its "caption" property when its class or the object defines one (for widgets whose visible
//   text is not simply their text, such as a link label);
// - otherwise the text of a button, check box or label, the title of a group box or a menu, the
//   text of an action (menu item).
// First every caption found in [TranslationStrings] (letter case ignored) takes its translation;
// then every key of ASection sets the caption of the component with that object name (letter
// case ignored), and "@" the window title. Components without a caption and keys naming no
// component are left alone; without a file or section nothing changes.
void TranslateForm(QWidget* AForm, const QString& ASection);
// The same with the given language file instead of the chosen language's.
void TranslateForm(QWidget* AForm, const QString& ASection, const QString& AFileName);

// Translates every text of AWindow and everything inside it (frames too) that is written in
// [TranslationStrings] of the chosen language, keyed by its English text: the window title,
// captions of buttons, labels, group boxes, menus and actions, tab and header texts, combo box
// items, placeholders, tool tips and accessible names and descriptions. Windows call it when
// they are built or shown; texts set later in code go through TranslateText themselves. Texts
// that have no translation (and every text in English) stay as they are, so calling it again
// changes nothing.
void TranslateWindowTexts(QWidget* AWindow);

// Translates every window of the application with TranslateWindowTexts when it is shown, and
// once more right after its show handlers ran (they may fill in texts), and Qt's own texts (key
// names such as "Ctrl", standard buttons) through a translator reading the same file. Both
// programs install it at start-up; it stays until the application ends.
void InstallWindowTranslation();

// Marks AFrame (a composite panel embedded in windows) so that TranslateForm of the window it is
// in skips it and everything inside it.
void MarkAsFrame(QWidget* AFrame);
bool IsFrame(const QWidget* AWidget);

// The caption of AObject as TranslateForm sees it; false when it has none.
bool ComponentCaption(const QObject* AObject, QString& ACaption);
// Sets the caption; false (and nothing changed) when AObject has none.
bool SetComponentCaption(QObject* AObject, const QString& ACaption);
