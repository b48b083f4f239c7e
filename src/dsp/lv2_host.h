// LV2 plug-ins through lilv: the plug-ins installed on the computer (LV2_PATH, else ~/.lv2,
// /usr/local/lib/lv2, /usr/lib/lv2), what they offer (control ports, presets), and running
// instances of them with the host features Debian's plug-ins commonly require: URID map and
// unmap, options (sample rate, block lengths), bounded block length, the worker (run at once, in
// the caller's thread) and state.
//
// This file is also built into vexmo-plugin-probe, which loads and instantiates the plug-ins in
// a process of its own before the program does.
#pragma once

#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

typedef struct LilvWorldImpl LilvWorld;
typedef struct LilvPluginImpl LilvPlugin;
typedef struct LilvInstanceImpl LilvInstance;

// One control input port, as the settings window shows it.
struct TLV2ControlPort
{
  uint32_t Index = 0;
  // Stable across versions of the plug-in: the key of the stored value.
  QString Symbol;
  QString Name;
  // "dB", "Hz", "%", ... or empty.
  QString Unit;
  float Min = 0.0f;
  float Max = 1.0f;
  float Default = 0.0f;
  bool Toggled = false;
  bool Integer = false;
  bool Enumeration = false;
  bool Logarithmic = false;
  // Labelled values, in the plug-in's order.
  std::vector<std::pair<float, QString>> ScalePoints;
};

// A preset the plug-in ships (or the user saved elsewhere), by its URI.
struct TLV2Preset
{
  QString Uri;
  QString Label;
};

struct TLV2PluginInfo
{
  QString Uri;
  QString Name;
  QString Author;
  // The plug-in class ("Equalizer", "Dynamics", ...).
  QString ClassLabel;
  // The shared library's path.
  QString Library;
  // Main audio ports (side-chain inputs not counted).
  int AudioIn = 0;
  int AudioOut = 0;
  std::vector<TLV2ControlPort> Controls;
  // The first feature the plug-in requires that this host does not provide; empty when none.
  QString MissingFeature;
  // The plug-in keeps state of its own (state:interface).
  bool HasState = false;
};

// The process's lilv world, loaded at first use. Not thread-safe: used from one thread (the
// program's main thread, or the probe).
class TLV2World
{
public:
  static TLV2World& Get();
  ~TLV2World();

  LilvWorld* World() const { return FWorld; }
  // The URIs and library paths of every installed plug-in, in lilv's order.
  std::vector<std::pair<QString, QString>> PluginList() const;
  const LilvPlugin* Find(const QString& AUri) const;
  // False when the URI names no installed plug-in.
  bool Describe(const QString& AUri, TLV2PluginInfo& AInfo) const;
  std::vector<TLV2Preset> Presets(const QString& AUri) const;
  // The port values a preset sets, by symbol; empty when the preset cannot be read.
  std::vector<std::pair<QString, float>> PresetValues(const QString& APresetUri) const;

private:
  TLV2World();
  LilvWorld* FWorld = nullptr;
};

// A plug-in's own window for X11: where suil finds it.
struct TLV2UiInfo
{
  QString Uri;
  QString Bundle; // folder, ending in "/"
  QString Binary;
};
// The plug-in's X11 UI; false when it offers none.
bool LV2X11Ui(const QString& APluginUri, TLV2UiInfo& AUi);

// The URID map shared by every instance of the process (thread-safe).
uint32_t LV2Map(const char* AUri);
const char* LV2Unmap(uint32_t AUrid);

// The longest block handed to a plug-in in one run; longer buffers are split.
constexpr uint32_t LV2MaxBlock = 4096;

// One running instance: every port connected (audio inputs and outputs to buffers of
// LV2MaxBlock frames, control ports to values, atom ports to empty sequences, anything else to
// silence). Control inputs may be set from any thread; they reach the plug-in at its next run.
class TLV2Instance
{
public:
  // Instantiates and activates the plug-in at ARate; nullptr with AError set when it cannot.
  static std::unique_ptr<TLV2Instance> Create(const QString& AUri, double ARate, QString& AError);
  ~TLV2Instance();
  TLV2Instance(const TLV2Instance&) = delete;
  TLV2Instance& operator=(const TLV2Instance&) = delete;

  const TLV2PluginInfo& Info() const { return FInfo; }
  // The buffers of the main audio ports, LV2MaxBlock frames each.
  float* In(int AIndex) { return FAudioIn[size_t(AIndex)]; }
  float* Out(int AIndex) { return FAudioOut[size_t(AIndex)]; }
  // Runs AFrames (at most LV2MaxBlock) frames from In to Out.
  void Run(uint32_t AFrames);

  // Sets a control input by symbol; false when the plug-in has no such control input.
  bool SetControl(const QString& ASymbol, float AValue);
  // The value a control input has been given (its default until set); NaN for none.
  float Control(const QString& ASymbol) const;

  // Saves the plug-in's own state into AFolder (created) as state.ttl; false when the plug-in
  // keeps none or saving failed.
  bool SaveState(const QString& AFolder);
  // Restores state saved by SaveState; port values in it are not applied (the stage's Params
  // hold those). False when there is nothing to restore.
  bool RestoreState(const QString& AFolder);

  LilvInstance* Lilv() const { return FInstance; }

private:
  TLV2Instance() = default;
  struct TPortBuffer;
  TLV2PluginInfo FInfo;
  const LilvPlugin* FPlugin = nullptr;
  LilvInstance* FInstance = nullptr;
  double FRate = 0;
  std::vector<float*> FAudioIn;
  std::vector<float*> FAudioOut;
  // By port index: the value wanted for control inputs, written by any thread.
  std::unique_ptr<std::atomic<float>[]> FWanted;
  // By port index: the value the plug-in reads (control ports).
  std::vector<float> FControls;
  std::vector<std::vector<float>> FAudio;
  std::vector<std::vector<uint64_t>> FAtoms;
  std::vector<uint32_t> FAtomInputs;
  std::vector<uint32_t> FAtomOutputs;
  uint32_t FSequenceUrid = 0;
  uint32_t FChunkUrid = 0;
  struct TWorker;
  std::unique_ptr<TWorker> FWorker;
  struct TFeatures;
  std::unique_ptr<TFeatures> FFeatures;
};

// Message for a plug-in that requires a feature this host lacks.
QString LV2MissingFeatureText(const QString& AFeature);
