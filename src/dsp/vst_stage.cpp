#include "dsp/vst_stage.h"

#include "base/message_box.h"
#include "dsp/dsp_params.h"
#include "dsp/integrated_dsp.h"
#include "dsp/plugins.h"
#include "dsp/stage_host.h"
#include "dsp/vst_binding.h"
#include "settings/system_ini.h"

#include <algorithm>
#include <exception>

namespace {

QString ExceptionText(std::exception_ptr AError)
{
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& E) {
    return QString::fromLocal8Bit(E.what());
  } catch (...) {
    return QStringLiteral("Unknown error");
  }
}

// The plug-in behind the handle still exists (a stale handle reads as no parameters at all,
// which must not wipe the stored ones).
bool HandleAlive(DWORD AHandle)
{
  BASS_VST_INFO Info{};
  return VST().GetInfo(AHandle, &Info) != 0;
}

// While the bridge is not bound, stages of this kind neither start nor stop.
class TVSTStageHost : public TStageHost
{
public:
  TStageKind Kind() const override { return skVST; }

  bool SwitchedOn() const override
  {
    const TSystemIniBase* Settings = PluginSettings();
    return Settings && Settings->AllowVstPlugins();
  }

  // Whether that works is seen when the stages start.
  void PrepareChainRestart(TDSPItemsC& AChain) const override
  {
    if (SwitchedOn())
      BindVST();
  }

  void Start(TDSPItemC& AStage, DWORD AChannel) const override
  {
    if (!VSTBound())
      return;
    const TVSTBridge& Bridge = VST();
    try {
      AStage.H =
          Bridge.ChannelSetDSP(AChannel, AStage.PluginPath().utf16(), BASS_UNICODE, DSPPriority);
    } catch (...) {
      // No handle: the old one belongs to an instance that is gone.
      AStage.H = 0;
      MyMessageBox(QStringLiteral("Unable to start VST plugin (%1): %2")
                       .arg(AStage.PluginPath(), ExceptionText(std::current_exception())),
                   QString(), MB_ICONERROR);
    }
    if (AStage.H == 0)
      return;
    AStage.SetState(psActive);
    BASS_VST_INFO Info{};
    Bridge.GetInfo(AStage.H, &Info);
    if (!SkipVSTSettings(AStage.PluginPath()))
      LoadVSTParams(AStage);
  }

  // The parameters are stored first, also when the stage is being switched off: the values the
  // user set in the plug-in go with the instance.
  void Stop(TDSPItemC& AStage, DWORD AChannel) const override
  {
    if (!VSTBound() || AStage.H == 0)
      return;
    SaveVSTParams(AStage);
    VST().ChannelRemoveDSP(AChannel, AStage.H);
    AStage.Frm.reset();
    // The instance is gone; its number must not reach the bridge again.
    AStage.H = 0;
  }

  void StoreParams(TDSPItemC& AStage) const override { SaveVSTParams(AStage); }
};

} // namespace

const TStageHost& VSTStageHost()
{
  static const TVSTStageHost Host;
  return Host;
}

bool SkipVSTSettings(const QString& APath)
{
  const TSystemIniBase* Settings = PluginSettings();
  if (!Settings || Settings->VSTSkipSettings().isEmpty())
    return false;
  // Stored paths may carry either separator.
  const qsizetype Slash =
      std::max(APath.lastIndexOf(QLatin1Char('/')), APath.lastIndexOf(QLatin1Char('\\')));
  const QString FileName = APath.mid(Slash + 1);
  const QStringList Pieces = Settings->VSTSkipSettings().split(QLatin1Char(';'));
  for (const QString& Piece : Pieces)
    if (Piece.compare(FileName, Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

void LoadVSTParams(TDSPItemC& AItem)
{
  if (StageKind(AItem) != skVST || AItem.H == 0 || AItem.State() != psActive || !VSTBound())
    return;
  const TVSTBridge& Bridge = VST();
  const QStringList& Lines = AItem.Params();
  if (Bridge.GetParamCount(AItem.H) != Lines.size())
    return;
  for (int i = 0; i < Lines.size(); ++i)
    Bridge.SetParam(AItem.H, i, static_cast<float>(ParseParamFloat(Lines.at(i))));
}

void SaveVSTParams(TDSPItemC& AItem)
{
  // Whatever the switch says: the chain editor sets it off before it stops the stage, and the
  // values the user set in the plug-in must not be lost with the instance.
  if (!VSTBound() || StageKind(AItem) != skVST || AItem.H == 0 || !HandleAlive(AItem.H))
    return;
  const TVSTBridge& Bridge = VST();
  QStringList Lines;
  const int Count = Bridge.GetParamCount(AItem.H);
  for (int i = 0; i < Count; ++i)
    Lines.append(FormatParamFloat(Bridge.GetParam(AItem.H, i)));
  AItem.SetParams(Lines);
}
