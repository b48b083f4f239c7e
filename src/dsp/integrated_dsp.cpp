/*
 * Builds the three integrated stages on a channel of the audio library. The equalizer and the
 * compressor are built-in effects, while the gain is a DSP procedure of its own. SetDSP(true)
 * attaches the stage and SetDSP(false) removes it. UpdateDSP then reads the stage's Params and
 * pushes them to the engine; it does nothing while detached or when the number of lines does not
 * match. IntegratedDSPClass maps a stage kind to a factory that creates the matching object.
 */
#include "dsp/integrated_dsp.h"

#include "audio/bass_fx.h"
#include "dsp/dsp_params.h"
#include "dsp/plugins.h"
#include "settings/system_ini.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int CompressorLines = 5;
constexpr double MinGainLevel = -60.0;
constexpr double MaxGainLevel = 50.0;

template <class T> TIntegratedDSPPtr Create(TDSPItemC* inD, DWORD inChan)
{
  return TIntegratedDSPPtr(new T(inD, inChan), [](TIntegratedDSP* AObject) { delete AObject; });
}

// Bands in use that have a definition: a damaged file may claim more bands than it defines.
int UsableBands(TSystemIniBase& ASettings)
{
  // For example, BandsNum 10 with 8 defined bands gives 8, and a negative count gives 0.
  return std::clamp(ASettings.BandsNum(), 0, ASettings.EQBands().Count());
}

} // namespace

TIntegratedDSP::TIntegratedDSP(TDSPItemC* inD, DWORD inChan) : FD(inD), Chan(inChan) {}

TIntegratedDSP::~TIntegratedDSP() = default;

// --- Equalizer --------------------------------------------------------------------------------

TIntegratedDSPEq::~TIntegratedDSPEq()
{
  SetDSP(false);
}

void TIntegratedDSPEq::SetDSP(bool A)
{
  // Any earlier effect is removed first, so calling SetDSP(true) twice leaves one equalizer, reset
  // to zero gain.
  if (HFX != 0) {
    BASS_ChannelRemoveFX(Chan, HFX);
    HFX = 0;
  }
  if (!A)
    return;
  HFX = BASS_ChannelSetFX(Chan, BASS_FX_BFX_PEAKEQ, DSPPriority);
  TSystemIniBase* Settings = PluginSettings();
  // Without settings the effect stays attached with no bands configured.
  if (HFX == 0 || !Settings)
    return;
  const int Bands = UsableBands(*Settings);
  for (int i = 0; i < Bands; ++i) {
    BASS_BFX_PEAKEQ Band{};
    Band.lBand = i;
    Band.fBandwidth = Settings->Bandwidth();
    // Every gain starts at 0 dB; UpdateDSP sets the real gains from Params.
    Band.fQ = 0;
    Band.fCenter = static_cast<float>(Settings->EQBands().Items(i)->CenterFreq());
    Band.fGain = 0;
    Band.lChannel = BASS_BFX_CHANALL;
    BASS_FXSetParameters(HFX, &Band);
  }
}

void TIntegratedDSPEq::UpdateDSP()
{
  TSystemIniBase* Settings = PluginSettings();
  // Params must hold exactly BandsNum lines, one gain per band; otherwise nothing changes.
  if (HFX == 0 || !FD || !Settings || FD->Params().size() != Settings->BandsNum())
    return;
  const int Bands = UsableBands(*Settings);
  for (int i = 0; i < Bands; ++i) {
    BASS_BFX_PEAKEQ Band{};
    Band.lBand = i;
    // A band the engine refused (a centre above half the sample rate) is left out.
    if (!BASS_FXGetParameters(HFX, &Band))
      continue;
    // Reading the band first keeps its centre and bandwidth, so only the gain is replaced.
    Band.fGain = static_cast<float>(ParseParamInt(FD->Params().at(i)));
    BASS_FXSetParameters(HFX, &Band);
  }
}

// --- Compressor -------------------------------------------------------------------------------

TIntegratedDSPCompressor::~TIntegratedDSPCompressor()
{
  if (HFX != 0)
    SetDSP(false);
}

void TIntegratedDSPCompressor::SetDSP(bool A)
{
  if (A) {
    // An attached compressor is kept, so a second SetDSP(true) attaches nothing more.
    if (HFX == 0)
      HFX = BASS_ChannelSetFX(Chan, BASS_FX_BFX_COMPRESSOR2, DSPPriority);
    return;
  }
  BASS_ChannelRemoveFX(Chan, HFX);
  // HFX is cleared so that a later SetDSP(true) attaches a new effect.
  HFX = 0;
}

void TIntegratedDSPCompressor::UpdateDSP()
{
  // Params must hold exactly five lines: gain, threshold, ratio, attack and release, in that
  // order.
  if (HFX == 0 || !FD || FD->Params().size() != CompressorLines)
    return;
  const QStringList& Lines = FD->Params();
  BASS_BFX_COMPRESSOR2 Values{};
  Values.fGain = static_cast<float>(ParseParamFloat(Lines.at(0)));
  Values.fThreshold = static_cast<float>(ParseParamFloat(Lines.at(1)));
  Values.fRatio = static_cast<float>(ParseParamFloat(Lines.at(2)));
  Values.fAttack = static_cast<float>(ParseParamFloat(Lines.at(3)));
  Values.fRelease = static_cast<float>(ParseParamFloat(Lines.at(4)));
  Values.lChannel = BASS_BFX_CHANALL;
  BASS_FXSetParameters(HFX, &Values);
}

// --- Gain -------------------------------------------------------------------------------------

TIntegratedDSPGain::TIntegratedDSPGain(TDSPItemC* inD, DWORD inChan)
    : TIntegratedDSP(inD, inChan), FData(new TGainData)
{}

TIntegratedDSPGain::~TIntegratedDSPGain()
{
  // Once the procedure is removed the engine no longer calls it, so FData may go.
  SetDSP(false);
  delete FData;
}

void TIntegratedDSPGain::SetDSP(bool A)
{
  if (A) {
    if (HFX == 0)
      HFX = BASS_ChannelSetDSP(Chan, &GainDSPProc, FData, DSPPriority);
    return;
  }
  BASS_ChannelRemoveDSP(Chan, HFX);
  HFX = 0;
}

void TIntegratedDSPGain::UpdateDSP()
{
  if (!FD || FD->Params().size() != 1 || !FData)
    return;
  // A relaxed atomic store: the procedure reads the level on the audio thread without a lock and
  // only needs a recent value.
  FData->Level.store(ParseParamFloat(FD->Params().at(0)), std::memory_order_relaxed);
}

void GainDSPProc(HDSP handle, DWORD channel, void* buffer, DWORD length, void* user)
{
  if (!user || !buffer)
    return;
  // The level is clamped to -60..+50 dB. For example, 6 dB gives a factor of 10^(6/20), about 2.0.
  const double Level =
      std::clamp(static_cast<TGainData*>(user)->Level.load(std::memory_order_relaxed), MinGainLevel,
                 MaxGainLevel);
  const double Factor = std::pow(10.0, Level / 20.0);
  // 0 dB gives exactly 1, and the buffer is left untouched.
  if (Factor == 1.0)
    return;
  float* Samples = static_cast<float*>(buffer);
  // The count comes from the byte length. For example, 4100 bytes give 1025 samples: 256 steps of
  // four, then one sample in the tail loop.
  const DWORD Count = length / sizeof(float);
  // Four samples per step, each widened to double, multiplied and rounded back as one at a time.
  using TFloats = float __attribute__((vector_size(16)));
  using TDoubles = double __attribute__((vector_size(32)));
  DWORD i = 0;
  for (; i + 4 <= Count; i += 4) {
    TFloats Four;
    // memcpy in and out means the buffer does not need the vector type's alignment.
    std::memcpy(&Four, Samples + i, sizeof Four);
    Four = __builtin_convertvector(__builtin_convertvector(Four, TDoubles) * Factor, TFloats);
    std::memcpy(Samples + i, &Four, sizeof Four);
  }
  for (; i < Count; ++i)
    Samples[i] = static_cast<float>(Samples[i] * Factor);
}

TIntegratedDSPClass IntegratedDSPClass(TIntDSPKind AKind)
{
  switch (AKind) {
  case dspEqualizer:
    return &Create<TIntegratedDSPEq>;
  case dspCompressor:
    return &Create<TIntegratedDSPCompressor>;
  case dspGain:
    return &Create<TIntegratedDSPGain>;
  }
  // Reached for a kind outside the three; the caller gets no factory.
  return nullptr;
}
