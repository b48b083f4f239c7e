/*
 * Runs LV2 plug-ins as processing stages on BASS channels. Start checks the plug-in through the
 * probe helper, creates one instance (or one per channel for a plug-in with one audio input and
 * one output), restores saved state and control values, and installs LV2DSPProc, which passes the
 * channel's interleaved float samples through the instances. Running stages are kept in a map
 * keyed by the stage's handle H. Stop writes control values and state back into the stage's
 * parameter lines before removing the procedure and freeing the instances. Parameters are
 * "symbol=value" lines; an "@state=id" line names the folder holding the plug-in's own saved
 * state.
 */
#include "dsp/lv2_stage.h"

#include "base/message_box.h"
#include "dsp/dsp_params.h"
#include "dsp/integrated_dsp.h"
#include "dsp/lv2_host.h"
#include "dsp/plugin_probe.h"
#include "dsp/plugins.h"
#include "dsp/stage_host.h"
#include "settings/system_ini.h"

#include <QDir>
#include <QUuid>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

namespace {

// The key of the parameter line whose value is the id of the stage's state folder; it sits in the
// same list as the control values.
const QString StateKey = QStringLiteral("@state");

// What runs for one stage; the engine's procedure reads it on the audio thread.
struct TLV2RunningStage
{
  DWORD Channel = 0;
  HDSP Dsp = 0;
  int Chans = 1;
  // True for a plug-in with exactly one audio input and one output: Instances then holds one
  // instance per channel, each fed one de-interleaved channel.
  bool PerChannel = false;
  std::vector<std::unique_ptr<TLV2Instance>> Instances;
};

// Running stages by handle; touched on the main thread only.
std::map<quint32, std::unique_ptr<TLV2RunningStage>>& Running()
{
  static std::map<quint32, std::unique_ptr<TLV2RunningStage>> Stages;
  return Stages;
}

// Null when the stage has not been started (H is 0) or is of another kind, so handles of other
// kinds are never looked up in this map.
TLV2RunningStage* RunningStage(const TDSPItemC& AStage)
{
  if (AStage.H == 0 || StageKind(AStage) != skLV2)
    return nullptr;
  const auto Found = Running().find(AStage.H);
  return Found == Running().end() ? nullptr : Found->second.get();
}

// ALength is in bytes: 8192 bytes of stereo float is 8192 / (4 * 2) = 1024 frames. Buffers longer
// than LV2MaxBlock are cut into blocks, so 10000 frames run as 4096, 4096 and 1808.
void LV2DSPProc(HDSP, DWORD, void* ABuffer, DWORD ALength, void* AUser)
{
  auto* S = static_cast<TLV2RunningStage*>(AUser);
  if (!S || !ABuffer || S->Instances.empty())
    return;
  auto* Samples = static_cast<float*>(ABuffer);
  const int C = S->Chans;
  const DWORD Frames = ALength / DWORD(sizeof(float) * C);
  for (DWORD Offset = 0; Offset < Frames;) {
    const uint32_t N = std::min<DWORD>(LV2MaxBlock, Frames - Offset);
    float* Block = Samples + size_t(Offset) * C;
    if (S->PerChannel) {
      for (int Ch = 0; Ch < C; ++Ch) {
        TLV2Instance& I = *S->Instances[size_t(Ch)];
        float* In = I.In(0);
        for (uint32_t F = 0; F < N; ++F)
          In[F] = Block[size_t(F) * C + Ch];
        I.Run(N);
        const float* Out = I.Out(0);
        for (uint32_t F = 0; F < N; ++F)
          Block[size_t(F) * C + Ch] = Out[F];
      }
    } else {
      TLV2Instance& I = *S->Instances.front();
      const int Ins = I.Info().AudioIn;
      const int Outs = I.Info().AudioOut;
      for (int K = 0; K < Ins; ++K) {
        float* In = I.In(K);
        // Input K reads channel K. Extra inputs read channel 0 when the channel is mono, otherwise
        // silence: a stereo plug-in on a mono channel gets channel 0 on both inputs, and inputs 2
        // and 3 of a four-input plug-in on stereo get zeros.
        const int Source = K < C ? K : (C == 1 ? 0 : -1);
        for (uint32_t F = 0; F < N; ++F)
          In[F] = Source < 0 ? 0.0f : Block[size_t(F) * C + Source];
      }
      I.Run(N);
      for (int Ch = 0; Ch < C; ++Ch) {
        // Channel Ch takes output Ch, or the last output when there are fewer. A mono-output
        // plug-in on a stereo channel writes the same output to both channels. Start has already
        // refused plug-ins with no outputs, so Outs - 1 is never negative.
        const float* Out = I.Out(std::min(Ch, Outs - 1));
        for (uint32_t F = 0; F < N; ++F)
          Block[size_t(F) * C + Ch] = Out[F];
      }
    }
    Offset += N;
  }
}

// The first "@state=" line decides; its value is trimmed. Empty when there is no such line.
QString StateId(const TDSPItemC& AStage)
{
  for (const QString& Line : AStage.Params())
    if (Line.startsWith(StateKey + QLatin1Char('=')))
      return Line.mid(StateKey.size() + 1).trimmed();
  return {};
}

QString StateFolderFor(const QString& AId)
{
  // Only ids this program made (hexadecimal and dashes) name a folder: a hand-edited line must
  // not point outside the data folder.
  if (AId.isEmpty() || AId.contains(QLatin1Char('/')) || AId.contains(QLatin1String("..")))
    return {};
  return PresetBaseFolder() + QStringLiteral("lv2state/") + AId;
}

// Copies the running plug-in's control values (and its own state) into the stage.
void StoreLV2Params(TDSPItemC& AStage)
{
  // Only the first instance is read. Every control change goes to every instance, so the first one
  // has the same values as the others.
  TLV2RunningStage* S = RunningStage(AStage);
  if (!S)
    return;
  TLV2Instance& First = *S->Instances.front();
  std::vector<std::pair<QString, float>> Values;
  for (const TLV2ControlPort& C : First.Info().Controls)
    Values.emplace_back(C.Symbol, First.Control(C.Symbol));
  QStringList Params = MergeLV2Params(AStage.Params(), Values);
  if (First.Info().HasState && !PresetBaseFolder().isEmpty()) {
    QString Id = StateId(AStage);
    // A missing or rejected id is replaced by a new UUID, and any old "@state=" lines are dropped
    // first, so the list keeps a single state line.
    if (StateFolderFor(Id).isEmpty()) {
      // A line naming no usable folder gives way to a new one.
      Params.removeIf([](const QString& ALine) { return ALine.startsWith(StateKey + '='); });
      Id = QUuid::createUuid().toString(QUuid::WithoutBraces);
      Params.append(StateKey + QLatin1Char('=') + Id);
    }
    // The result of SaveState is not checked. The parameter lines, including any new state id, are
    // stored whether or not saving succeeds.
    First.SaveState(StateFolderFor(Id));
  }
  AStage.SetParams(Params);
}

// Whether the plug-in passed the probe helper. A plug-in the scan never saw (a chain from another
// computer, a plug-in installed since) is examined there first: one that crashes must take the
// helper down, not the program. Empty when it may run, else why not.
QString ProbeError(const QString& AUri)
{
  TLV2PluginInfo Info;
  if (!TLV2World::Get().Describe(AUri, Info))
    return QStringLiteral("the plug-in %1 is not installed").arg(AUri);
  // Results are cached by plug-in type, URI and library path. A fresh result is stored and saved
  // at once, so the next start does not run the helper again.
  TPluginProbeCache Cache(PresetBaseFolder());
  TPluginProbeResult Result;
  if (!Cache.Find(ptLV2, AUri, Result, Info.Library)) {
    QString StartError;
    const auto Probed = ProbePluginFiles(ptLV2, {AUri}, QString(), &StartError);
    // Without the helper there is nothing to go by: the plug-in is trusted as before.
    if (!StartError.isEmpty() || Probed.empty())
      return {};
    Result = Probed.front();
    Cache.Store(ptLV2, AUri, Result, Info.Library);
    Cache.Save();
  }
  if (Result.Status == TPluginProbeResult::prFailed)
    return Result.Error;
  if (Result.Status == TPluginProbeResult::prNone)
    return QStringLiteral("it has no audio input or output");
  return {};
}

class TLV2StageHost : public TStageHost
{
public:
  TStageKind Kind() const override { return skLV2; }

  bool SwitchedOn() const override
  {
    const TSystemIniBase* Settings = PluginSettings();
    return Settings && Settings->AllowLV2Plugins();
  }

  void Start(TDSPItemC& AStage, DWORD AChannel) const override
  {
    // The stage is marked active even without a channel, so it starts running once the chain has
    // one.
    AStage.SetState(psActive);
    BASS_CHANNELINFO Info{};
    // Without a channel the stage is only configured; it runs once the chain has one.
    if (AChannel == 0 || !BASS_ChannelGetInfo(AChannel, &Info) || Info.chans == 0)
      return;
    auto S = std::make_unique<TLV2RunningStage>();
    S->Channel = AChannel;
    S->Chans = int(Info.chans);
    QString Error = ProbeError(AStage.PluginPath());
    // The plug-in is created only when the probe found nothing against it. Error carries whichever
    // message stopped it.
    auto First =
        Error.isEmpty() ? TLV2Instance::Create(AStage.PluginPath(), Info.freq, Error) : nullptr;
    if (First) {
      // The mode is chosen from the first instance: a plug-in with two inputs and two outputs on a
      // stereo channel runs as one instance.
      S->PerChannel = First->Info().AudioIn == 1 && First->Info().AudioOut == 1;
      if (First->Info().AudioIn == 0 || First->Info().AudioOut == 0)
        Error = QStringLiteral("it has no audio input or output");
    }
    if (First && Error.isEmpty()) {
      S->Instances.push_back(std::move(First));
      while (S->PerChannel && int(S->Instances.size()) < S->Chans) {
        // When creation fails, the loop stops and the error set by Create leads to the message
        // below; the partly built stage is then discarded.
        auto Next = TLV2Instance::Create(AStage.PluginPath(), Info.freq, Error);
        if (!Next)
          break;
        S->Instances.push_back(std::move(Next));
      }
    }
    if (!Error.isEmpty()) {
      MyMessageBox(
          QStringLiteral("Unable to start LV2 plugin (%1): %2").arg(AStage.PluginPath(), Error),
          QString(), MB_ICONERROR);
      return;
    }
    // Every instance gets the same state folder and the same parameter lines. State is restored
    // before the controls are set. Controls with no line, or with a value that is not a finite
    // number, keep their defaults.
    const QString StateFolder = StateFolderFor(StateId(AStage));
    for (auto& I : S->Instances) {
      if (!StateFolder.isEmpty())
        I->RestoreState(StateFolder);
      for (const TLV2ControlPort& C : I->Info().Controls) {
        float Value = 0;
        if (LV2ParamValue(AStage.Params(), C.Symbol, Value))
          I->SetControl(C.Symbol, Value);
      }
    }
    TLV2RunningStage* Raw = S.get();
    // The map owns the stage, so the raw pointer given to BASS stays valid until Stop has removed
    // the procedure. If BASS_ChannelSetDSP fails, S is destroyed here and H stays unchanged.
    Raw->Dsp = BASS_ChannelSetDSP(AChannel, &LV2DSPProc, Raw, DSPPriority);
    if (Raw->Dsp == 0)
      return;
    static quint32 NextHandle = 0;
    // Handles start high so that they are not mistaken for other kinds' numbers in a trace.
    AStage.H = 0x4C560000u + ++NextHandle;
    Running()[AStage.H] = std::move(S);
  }

  void Stop(TDSPItemC& AStage, DWORD AChannel) const override
  {
    TLV2RunningStage* S = RunningStage(AStage);
    if (!S) {
      AStage.H = 0;
      return;
    }
    // Values and state are taken while the instances still exist. Erasing comes only after the
    // procedure is removed, so the audio thread never touches freed instances.
    StoreLV2Params(AStage);
    // Once removed, the procedure is not running and will not be called again.
    BASS_ChannelRemoveDSP(S->Channel, S->Dsp);
    Running().erase(AStage.H);
    AStage.H = 0;
  }

  void StoreParams(TDSPItemC& AStage) const override { StoreLV2Params(AStage); }
};

} // namespace

const TStageHost& LV2StageHost()
{
  static const TLV2StageHost Host;
  return Host;
}

// Only the first line with the prefix counts. A value that is not a number, or is infinite or NaN,
// gives false rather than a search further down. "gain= 3.5 " yields 3.5, while "gain2=1" does not
// match "gain".
bool LV2ParamValue(const QStringList& AParams, const QString& ASymbol, float& AValue)
{
  const QString Prefix = ASymbol + QLatin1Char('=');
  for (const QString& Line : AParams) {
    if (!Line.startsWith(Prefix))
      continue;
    bool Ok = false;
    const double Value = Line.mid(Prefix.size()).trimmed().toDouble(&Ok);
    if (!Ok || !std::isfinite(Value))
      return false;
    AValue = float(Value);
    return true;
  }
  return false;
}

// For each value, the first line starting with "symbol=" is replaced; otherwise a line is
// appended. The order of the other lines is kept: merging gain 2 into {"@state=x", "gain=1"} gives
// {"@state=x", "gain=2"}.
QStringList MergeLV2Params(const QStringList& AParams,
                           const std::vector<std::pair<QString, float>>& AValues)
{
  QStringList Lines = AParams;
  for (const auto& [Symbol, Value] : AValues) {
    const QString Line = Symbol + QLatin1Char('=') + FormatParamFloat(Value);
    const QString Prefix = Symbol + QLatin1Char('=');
    const auto Found = std::find_if(Lines.begin(), Lines.end(),
                                    [&](const QString& L) { return L.startsWith(Prefix); });
    if (Found != Lines.end())
      *Found = Line;
    else
      Lines.append(Line);
  }
  return Lines;
}

// The line is stored whether or not the stage runs. Running instances that lack the symbol ignore
// it, since SetControl then only returns false.
void SetLV2StageParam(TDSPItemC& AStage, const QString& ASymbol, float AValue)
{
  AStage.SetParams(MergeLV2Params(AStage.Params(), {{ASymbol, AValue}}));
  if (TLV2RunningStage* S = RunningStage(AStage))
    for (auto& I : S->Instances)
      I->SetControl(ASymbol, AValue);
}

// False when the preset cannot be read or sets no values. Each value is stored and sent to the
// running instances one by one.
bool ApplyLV2Preset(TDSPItemC& AStage, const QString& APresetUri)
{
  const auto Values = TLV2World::Get().PresetValues(APresetUri);
  for (const auto& [Symbol, Value] : Values)
    SetLV2StageParam(AStage, Symbol, Value);
  return !Values.empty();
}

bool LV2StageRunning(const TDSPItemC& AStage)
{
  return RunningStage(AStage) != nullptr;
}

int LV2StageInstanceCount(const TDSPItemC& AStage)
{
  const TLV2RunningStage* S = RunningStage(AStage);
  return S ? int(S->Instances.size()) : 0;
}

// Empty when the stage has no state line or its id is rejected.
QString LV2StateFolder(const TDSPItemC& AStage)
{
  return StateFolderFor(StateId(AStage));
}
