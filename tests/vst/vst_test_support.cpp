/*
 * Binds the bridge once for the test run, then wraps the plug-in loading and the file paths the
 * tests share. LoadPlugin calls VST() directly and does not bind by itself.
 */
#include "vst_test_support.h"

#include "base/data_folders.h"

#include <X11/Xlib.h>

const TVSTBridge& BoundVST()
{
  // The lambda runs only once, on the first call. Its result is discarded, because the tests check
  // VSTBound() themselves.
  static const bool Bound = [] {
    InitProgramFolder(QStringLiteral(VEXMO_BIN_DIR));
    return BindVST();
  }();
  (void)Bound;
  return VST();
}

DWORD LoadPlugin(DWORD AChannel, const QString& APath, int APriority)
{
  return VST().ChannelSetDSP(AChannel, APath.utf16(), BASS_UNICODE, APriority);
}

QString TestGainPath()
{
  return QStringLiteral(VEXMO_BIN_DIR "VST/vexmo_testgain.so");
}

QString BrokenPluginPath(const char* AKind)
{
  return QStringLiteral(VEXMO_VST_FIXTURES_DIR) + "lib" + AKind + ".so";
}

bool HaveXDisplay()
{
  static const bool Available = [] {
    Display* Connection = XOpenDisplay(nullptr);
    if (Connection)
      XCloseDisplay(Connection);
    return Connection != nullptr;
  }();
  return Available;
}
