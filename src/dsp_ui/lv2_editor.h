// An LV2 plug-in's own X11 window, embedded through suil in a window of ours. It edits the
// stage's Params as the parameter list does (the list stays the accessible way); it needs an X
// server (the xcb platform), not a running plug-in.
#pragma once

#include "dsp/lv2_host.h"
#include "settings/dsp_items.h"

#include <lv2/ui/ui.h>

#include <QTimer>
#include <QWidget>
#include <functional>

typedef struct SuilHostImpl SuilHost;
typedef struct SuilInstanceImpl SuilInstance;

class TLV2Editor : public QWidget
{
  Q_OBJECT

public:
  // AChanged is called after the plug-in's window changed a value.
  TLV2Editor(TDSPItemC* AItem, const TLV2PluginInfo& AInfo, std::function<void()> AChanged);
  ~TLV2Editor() override;

  // Builds the plug-in's window AUi inside this one; false with AError when it cannot.
  bool Open(const TLV2UiInfo& AUi, QString& AError);
  // The plug-in's X window, 0 while none is embedded.
  quintptr Widget() const;
  // Hands the plug-in's window the current value of a control (after the list changed it).
  void ShowValue(uint32_t APort, float AValue);

private:
  static void Write(void* AController, uint32_t APort, uint32_t ASize, uint32_t AProtocol,
                    const void* ABuffer);
  static uint32_t PortIndex(void* AController, const char* ASymbol);
  static int Resize(void* AHandle, int AWidth, int AHeight);
  void Idle();

  TDSPItemC* FItem;
  TLV2PluginInfo FInfo;
  std::function<void()> FChanged;
  SuilHost* FHost = nullptr;
  SuilInstance* FInstance = nullptr;
  const void* FIdleInterface = nullptr;
  // Kept for as long as the plug-in's window may call it.
  LV2UI_Resize FResize{};
  QTimer FIdleTimer;
};
