/*
 * Keeps one microphone DSP window factory; installing a new one swaps it in and returns the
 * previous one.
 */
#include "app/app_hooks.h"

namespace {
TMicDSPWindowFactory GMicDSPFactory;
} // namespace

TMicDSPWindowFactory SetMicDSPWindowFactory(TMicDSPWindowFactory AFactory)
{
  TMicDSPWindowFactory Previous = std::move(GMicDSPFactory);
  GMicDSPFactory = std::move(AFactory);
  return Previous;
}

QDialog* CreateMicDSPWindow(QWidget* AMainWindow)
{
  // With no factory installed, no window is created and null comes back.
  return GMicDSPFactory ? GMicDSPFactory(AMainWindow) : nullptr;
}
