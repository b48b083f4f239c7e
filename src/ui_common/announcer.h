// Spoken announcements: a short text that a screen reader says at once, without moving the
// keyboard focus, for state changes a sighted presenter sees in a status line.
//
// Qt has no call for this. Each window gets one hidden child whose accessible role is
// "notification"; an announcement names it and shows it again. Orca speaks an object of that
// role when it becomes showing (object:state-changed:showing on the AT-SPI bus), whatever has
// the focus.
#pragma once

#include <QString>

class QWidget;

// Says AText through the screen reader, in AWindow's name (a window or any widget in it).
// Nothing happens for an empty text, or while announcements are off.
void Announce(QWidget* AWindow, const QString& AText);

// On by default; start-up applies the system setting.
void SetAnnouncementsEnabled(bool AValue);
bool AnnouncementsEnabled();

// The text last announced in AWindow (empty if none): for tests and for repeating it.
QString LastAnnouncement(QWidget* AWindow);
