/*
 * Embeds a plug-in's X11 user interface in a native Qt window through suil, and relays control
 * values both ways. Open creates the suil host with the static Write and PortIndex callbacks,
 * passes this window's X id together with URID map and unmap, idle and resize features, and then
 * sends each control its stored or default value. Write, which receives this object as its
 * controller, stores the values the plug-in's window sends into the stage's Params and calls
 * FChanged. A 30 ms timer polls the UI's idle interface and hides the window when the UI asks to
 * close.
 */
#include "dsp_ui/lv2_editor.h"

#include "dsp/lv2_stage.h"

#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <suil/suil.h>

#include <QFile>

namespace {

// Adapters from the LV2 URID callback signature to LV2Map and LV2Unmap; the handle is ignored.
LV2_URID MapUri(LV2_URID_Map_Handle, const char* AUri)
{
  return LV2Map(AUri);
}

const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID AUrid)
{
  return LV2Unmap(AUrid);
}

// A null handle is enough here because the adapters never read it; every editor shares these two
// structures.
LV2_URID_Map GMap{nullptr, &MapUri};
LV2_URID_Unmap GUnmap{nullptr, &UnmapUri};

} // namespace

TLV2Editor::TLV2Editor(TDSPItemC* AItem, const TLV2PluginInfo& AInfo,
                       std::function<void()> AChanged)
    : QWidget(nullptr, Qt::Window), FItem(AItem), FInfo(AInfo), FChanged(std::move(AChanged))
{
  setObjectName(QStringLiteral("LV2Editor"));
  setWindowTitle(AItem ? AItem->DispName() : FInfo.Name);
  setAttribute(Qt::WA_QuitOnClose, false);
  // The plug-in's window is a child of this window's X window.
  setAttribute(Qt::WA_NativeWindow);
  resize(600, 400);
  FIdleTimer.setInterval(30);
  connect(&FIdleTimer, &QTimer::timeout, this, &TLV2Editor::Idle);
}

TLV2Editor::~TLV2Editor()
{
  FIdleTimer.stop();
  // Frees the instance before the host it was created from.
  if (FInstance)
    suil_instance_free(FInstance);
  if (FHost)
    suil_host_free(FHost);
}

bool TLV2Editor::Open(const TLV2UiInfo& AUi, QString& AError)
{
  FHost = suil_host_new(&TLV2Editor::Write, &TLV2Editor::PortIndex, nullptr, nullptr);
  // The LV2 parent feature carries the X window id cast to a pointer.
  const LV2_Feature Parent{LV2_UI__parent, reinterpret_cast<void*>(winId())};
  const LV2_Feature Map{LV2_URID__map, &GMap};
  const LV2_Feature Unmap{LV2_URID__unmap, &GUnmap};
  // The feature's data is null; it only announces that the host supports the idle interface.
  const LV2_Feature IdleFeature{LV2_UI__idleInterface, nullptr};
  // Stored in a member because the plug-in may keep the pointer to it; the other features are
  // stack locals.
  FResize = {this, &TLV2Editor::Resize};
  const LV2_Feature ResizeFeature{LV2_UI__resize, &FResize};
  const LV2_Feature* Features[] = {&Parent, &Map, &Unmap, &IdleFeature, &ResizeFeature, nullptr};
  // The container type equals the UI type, so suil embeds the X11 UI without wrapping it. Paths
  // are passed in the local file-name encoding.
  FInstance = suil_instance_new(FHost, this, LV2_UI__X11UI, FInfo.Uri.toUtf8().constData(),
                                AUi.Uri.toUtf8().constData(), LV2_UI__X11UI,
                                QFile::encodeName(AUi.Bundle).constData(),
                                QFile::encodeName(AUi.Binary).constData(), Features);
  // FHost stays allocated on failure; the destructor frees it.
  if (!FInstance) {
    AError = QStringLiteral("The plugin's window could not be opened.");
    return false;
  }
  // The window starts with the stage's values.
  for (const TLV2ControlPort& C : FInfo.Controls) {
    float Value = C.Default;
    if (FItem)
      LV2ParamValue(FItem->Params(), C.Symbol, Value);
    ShowValue(C.Index, Value);
  }
  // This is null when the UI has no idle interface, and Idle then does nothing.
  FIdleInterface = suil_instance_extension_data(FInstance, LV2_UI__idleInterface);
  FIdleTimer.start();
  return true;
}

quintptr TLV2Editor::Widget() const
{
  return FInstance ? reinterpret_cast<quintptr>(suil_instance_get_widget(FInstance)) : 0;
}

void TLV2Editor::ShowValue(uint32_t APort, float AValue)
{
  // Protocol 0 with a float-sized buffer is LV2's plain control-value port event.
  if (FInstance)
    suil_instance_port_event(FInstance, APort, sizeof(float), 0, &AValue);
}

void TLV2Editor::Write(void* AController, uint32_t APort, uint32_t ASize, uint32_t AProtocol,
                       const void* ABuffer)
{
  auto* Self = static_cast<TLV2Editor*>(AController);
  // Only plain control values; events for the plug-in's own messages are not passed on.
  if (!Self || !Self->FItem || AProtocol != 0 || ASize != sizeof(float))
    return;
  // Matches the port by index; writes to ports that are not in Controls are dropped.
  for (const TLV2ControlPort& C : Self->FInfo.Controls)
    if (C.Index == APort) {
      SetLV2StageParam(*Self->FItem, C.Symbol, *static_cast<const float*>(ABuffer));
      if (Self->FChanged)
        Self->FChanged();
      return;
    }
}

uint32_t TLV2Editor::PortIndex(void* AController, const char* ASymbol)
{
  auto* Self = static_cast<TLV2Editor*>(AController);
  // Translates a port symbol to its index for the UI, or returns LV2UI_INVALID_PORT_INDEX for an
  // unknown symbol.
  for (const TLV2ControlPort& C : Self->FInfo.Controls)
    if (C.Symbol == QLatin1String(ASymbol))
      return C.Index;
  return LV2UI_INVALID_PORT_INDEX;
}

int TLV2Editor::Resize(void* AHandle, int AWidth, int AHeight)
{
  auto* Self = static_cast<TLV2Editor*>(AHandle);
  // Sizes that are zero or negative are ignored; returning 0 reports success to the plug-in either
  // way.
  if (Self && AWidth > 0 && AHeight > 0)
    Self->resize(AWidth, AHeight);
  return 0;
}

void TLV2Editor::Idle()
{
  const auto* Iface = static_cast<const LV2UI_Idle_Interface*>(FIdleInterface);
  // A plug-in window that asks to be closed is hidden.
  if (Iface && Iface->idle && Iface->idle(suil_instance_get_handle(FInstance)) != 0) {
    FIdleTimer.stop();
    hide();
  }
}
