// Where quillon's window goes when Vexmo says where its own window is: beside it, not over it.
#pragma once

#include <QRect>

// AWindow (frame) moved out of AOther when they overlap: to the right of AOther if the screen's
// available area AScreen has room there, else to the left, else below; always kept inside
// AScreen as far as its size allows. AWindow unchanged when it does not overlap AOther.
QRect PlaceBeside(const QRect& AWindow, const QRect& AOther, const QRect& AScreen);
