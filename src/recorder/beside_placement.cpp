#include "recorder/beside_placement.h"

#include <algorithm>

namespace {

// AWindow shifted into AScreen as far as its size allows (a window larger than the screen keeps
// its top left corner on it).
QRect KeepOnScreen(QRect AWindow, const QRect& AScreen)
{
  const int X =
      std::max(AScreen.left(), std::min(AWindow.left(), AScreen.right() - AWindow.width() + 1));
  const int Y =
      std::max(AScreen.top(), std::min(AWindow.top(), AScreen.bottom() - AWindow.height() + 1));
  AWindow.moveTopLeft({X, Y});
  return AWindow;
}

} // namespace

QRect PlaceBeside(const QRect& AWindow, const QRect& AOther, const QRect& AScreen)
{
  if (!AWindow.intersects(AOther) || AScreen.isEmpty())
    return AWindow;
  QRect R = AWindow;
  if (AScreen.right() - AOther.right() >= AWindow.width()) {
    R.moveLeft(AOther.right() + 1);
  } else if (AOther.left() - AScreen.left() >= AWindow.width()) {
    R.moveRight(AOther.left() - 1);
  } else {
    R.moveTop(AOther.bottom() + 1);
  }
  return KeepOnScreen(R, AScreen);
}
