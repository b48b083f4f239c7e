/*
 * Hosts LV2 plug-ins through lilv. One world, loaded once, lists and describes the installed
 * plug-ins, their presets and their X11 user interfaces. URIDs come from one process-wide table
 * behind a mutex, which the map and unmap features hand to every plug-in. Create refuses a plug-in
 * that requires a feature outside the supported list; otherwise it instantiates it, connects every
 * port to a buffer the instance owns and activates it. Run copies the wanted control values in,
 * resets the atom buffers, runs the plug-in and then delivers the worker's responses.
 */
#include "dsp/lv2_host.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace {

// ---- URID map: one table for the process, as plug-ins may share URIDs through their state. ----

struct TUridTable
{
  // Guards Ids and Uris together, so an id and its text are always added as one step.
  std::mutex Lock;
  // Maps URI text to its id. Ids start at 1: each id is its index in Uris plus one.
  std::unordered_map<std::string, uint32_t> Ids;
  // Stable addresses: the texts are handed out by Unmap.
  std::vector<std::unique_ptr<std::string>> Uris;
};

TUridTable& Urids()
{
  static TUridTable Table;
  return Table;
}

LV2_URID MapUri(LV2_URID_Map_Handle, const char* AUri)
{
  // The handle is ignored: every plug-in shares the one table.
  return LV2Map(AUri);
}

const char* UnmapUri(LV2_URID_Unmap_Handle, LV2_URID AUrid)
{
  return LV2Unmap(AUrid);
}

// The handles are null because the callbacks use the process-wide table, not per-instance data.
LV2_URID_Map GMap{nullptr, &MapUri};
LV2_URID_Unmap GUnmap{nullptr, &UnmapUri};

// ---- Log: plug-ins' messages go to standard error. ----

int LogVPrintf(LV2_Log_Handle, LV2_URID, const char* AFormat, va_list AArgs)
{
  // The message's type URID is ignored, so every message is printed the same way.
  return std::vfprintf(stderr, AFormat, AArgs);
}

int LogPrintf(LV2_Log_Handle AHandle, LV2_URID AType, const char* AFormat, ...)
{
  va_list Args;
  va_start(Args, AFormat);
  const int Result = LogVPrintf(AHandle, AType, AFormat, Args);
  va_end(Args);
  return Result;
}

LV2_Log_Log GLog{nullptr, &LogPrintf, &LogVPrintf};

// The features a plug-in may require of this host.
const char* const SupportedFeatures[] = {
    LV2_URID__map,
    LV2_URID__unmap,
    LV2_OPTIONS__options,
    LV2_BUF_SIZE__boundedBlockLength,
    LV2_WORKER__schedule,
    LV2_STATE__loadDefaultState,
    LV2_LOG__log,
    LV2_CORE__hardRTCapable,
    LV2_CORE__inPlaceBroken,
    LV2_CORE__isLive,
};

// A linear search over the ten supported names; Describe calls it once per required feature.
bool Supported(const char* AFeature)
{
  for (const char* Feature : SupportedFeatures)
    if (std::strcmp(Feature, AFeature) == 0)
      return true;
  return false;
}

QString NodeText(const LilvNode* ANode)
{
  // The node is only read, not freed; a null node gives an empty string.
  return ANode ? QString::fromUtf8(lilv_node_as_string(ANode)) : QString();
}

// Frees an owned node after reading it.
QString TakeText(LilvNode* ANode)
{
  const QString Text = NodeText(ANode);
  lilv_node_free(ANode);
  return Text;
}

// Integers and floats are read as floats and booleans as 1 or 0; a null node or any other kind
// gives AOtherwise.
float NodeFloat(const LilvNode* ANode, float AOtherwise)
{
  if (ANode && (lilv_node_is_float(ANode) || lilv_node_is_int(ANode)))
    return lilv_node_as_float(ANode);
  if (ANode && lilv_node_is_bool(ANode))
    return lilv_node_as_bool(ANode) ? 1.0f : 0.0f;
  return AOtherwise;
}

// The nodes the descriptions ask about, made once per world.
struct TNodes
{
  // Every URI node is made in the world passed in, and the destructor frees all seventeen.
  explicit TNodes(LilvWorld* W)
  {
    const auto Uri = [W](const char* AUri) { return lilv_new_uri(W, AUri); };
    InputPort = Uri(LV2_CORE__InputPort);
    OutputPort = Uri(LV2_CORE__OutputPort);
    AudioPort = Uri(LV2_CORE__AudioPort);
    ControlPort = Uri(LV2_CORE__ControlPort);
    CVPort = Uri(LV2_CORE__CVPort);
    AtomPort = Uri(LV2_ATOM__AtomPort);
    Toggled = Uri(LV2_CORE__toggled);
    Integer = Uri(LV2_CORE__integer);
    Enumeration = Uri(LV2_CORE__enumeration);
    Logarithmic = Uri(LV2_PORT_PROPS__logarithmic);
    SideChain = Uri(LV2_CORE_PREFIX "isSideChain");
    Optional = Uri(LV2_CORE__connectionOptional);
    Unit = Uri(LV2_UNITS__unit);
    UnitSymbol = Uri(LV2_UNITS__symbol);
    Preset = Uri(LV2_PRESETS__Preset);
    Label = Uri(LILV_NS_RDFS "label");
    StateInterface = Uri(LV2_STATE__interface);
  }
  ~TNodes()
  {
    for (LilvNode* N : {InputPort, OutputPort, AudioPort, ControlPort, CVPort, AtomPort, Toggled,
                        Integer, Enumeration, Logarithmic, SideChain, Optional, Unit, UnitSymbol,
                        Preset, Label, StateInterface})
      lilv_node_free(N);
  }
  LilvNode *InputPort, *OutputPort, *AudioPort, *ControlPort, *CVPort, *AtomPort, *Toggled,
      *Integer, *Enumeration, *Logarithmic, *SideChain, *Optional, *Unit, *UnitSymbol, *Preset,
      *Label, *StateInterface;
};

TNodes& Nodes()
{
  // Built on first use from the one world and kept for the life of the process.
  static TNodes N(TLV2World::Get().World());
  return N;
}

// The standard units by name; other units are asked for their units:symbol.
QString UnitText(LilvWorld* AWorld, const LilvNode* AUnit)
{
  if (!AUnit)
    return {};
  if (lilv_node_is_uri(AUnit)) {
    const QString Uri = NodeText(AUnit);
    if (Uri.startsWith(QLatin1String(LV2_UNITS_PREFIX))) {
      static const std::vector<std::pair<const char*, const char*>> Known = {
          {"db", "dB"},         {"hz", "Hz"},      {"khz", "kHz"},  {"mhz", "MHz"},
          {"ms", "ms"},         {"s", "s"},        {"min", "min"},  {"pc", "%"},
          {"bpm", "BPM"},       {"cent", "ct"},    {"oct", "oct"},  {"degree", "°"},
          {"frame", "frames"},  {"beat", "beats"}, {"bar", "bars"}, {"m", "m"},
          {"cm", "cm"},         {"mm", "mm"},      {"km", "km"},    {"semitone12TET", "semitones"},
          {"midiNote", "note"}, {"coef", ""}};
      // The name after the units prefix. For example, the prefix followed by khz gives khz, shown
      // as kHz.
      const QString Name = Uri.mid(int(std::strlen(LV2_UNITS_PREFIX)));
      for (const auto& [Key, Text] : Known)
        if (Name == QLatin1String(Key))
          return QString::fromUtf8(Text);
    }
  }
  // Units outside the table, and nodes that are not URIs, fall back to the units:symbol in the
  // description; when there is none, the text is empty.
  return TakeText(lilv_world_get(AWorld, AUnit, Nodes().UnitSymbol, nullptr));
}

} // namespace

// An id is assigned the first time a URI is seen and kept for the life of the process. The first
// URI gets 1 and the next new one 2, while a repeat returns its existing id. Null gives 0, the
// value that stands for no URID.
uint32_t LV2Map(const char* AUri)
{
  if (!AUri)
    return 0;
  TUridTable& T = Urids();
  std::lock_guard<std::mutex> Guard(T.Lock);
  const auto Found = T.Ids.find(AUri);
  if (Found != T.Ids.end())
    return Found->second;
  // The string is stored before the map entry, so the new size of Uris is the new id.
  T.Uris.push_back(std::make_unique<std::string>(AUri));
  const auto Id = static_cast<uint32_t>(T.Uris.size());
  // Ids holds its own copy of the text as its key; Unmap returns the copy kept in Uris.
  T.Ids.emplace(AUri, Id);
  return Id;
}

const char* LV2Unmap(uint32_t AUrid)
{
  TUridTable& T = Urids();
  std::lock_guard<std::mutex> Guard(T.Lock);
  // Id 0 and ids never handed out give null. The returned text stays valid because each string has
  // its own allocation, which growing the vector never moves.
  return AUrid >= 1 && AUrid <= T.Uris.size() ? T.Uris[AUrid - 1]->c_str() : nullptr;
}

QString LV2MissingFeatureText(const QString& AFeature)
{
  return QStringLiteral("it is unsupported: it requires the feature %1, which this program does "
                        "not provide")
      .arg(AFeature);
}

// ---- The world ----

TLV2World& TLV2World::Get()
{
  static TLV2World World;
  return World;
}

TLV2World::TLV2World() : FWorld(lilv_world_new())
{
  // Every installed bundle is loaded once, when Get is first called; PluginList, Find, Describe
  // and the rest all read this world.
  lilv_world_load_all(FWorld);
}

TLV2World::~TLV2World() = default; // freed with the process: instances may outlive statics

std::vector<std::pair<QString, QString>> TLV2World::PluginList() const
{
  std::vector<std::pair<QString, QString>> List;
  const LilvPlugins* Plugins = lilv_world_get_all_plugins(FWorld);
  // Adds one pair per installed plug-in: its URI and its library path, which is empty when the
  // library URI is not a file.
  LILV_FOREACH(plugins, I, Plugins)
  {
    const LilvPlugin* Plugin = lilv_plugins_get(Plugins, I);
    QString Library;
    if (const LilvNode* Lib = lilv_plugin_get_library_uri(Plugin)) {
      if (char* Path = lilv_file_uri_parse(lilv_node_as_uri(Lib), nullptr)) {
        // cleanPath removes doubled slashes and dot segments, so paths can be compared as text.
        Library = QDir::cleanPath(QString::fromLocal8Bit(Path));
        lilv_free(Path);
      }
    }
    List.emplace_back(NodeText(lilv_plugin_get_uri(Plugin)), Library);
  }
  return List;
}

const LilvPlugin* TLV2World::Find(const QString& AUri) const
{
  if (AUri.isEmpty())
    return nullptr;
  // A temporary URI node, freed whether or not a plug-in matched.
  LilvNode* Uri = lilv_new_uri(FWorld, AUri.toUtf8().constData());
  const LilvPlugin* Plugin =
      Uri ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(FWorld), Uri) : nullptr;
  lilv_node_free(Uri);
  // The plug-in belongs to the world; the caller must not free it.
  return Plugin;
}

bool TLV2World::Describe(const QString& AUri, TLV2PluginInfo& AInfo) const
{
  const LilvPlugin* Plugin = Find(AUri);
  if (!Plugin)
    return false;
  const TNodes& N = Nodes();
  // The info is reset first, so no field from an earlier plug-in is left over.
  AInfo = TLV2PluginInfo();
  AInfo.Uri = AUri;
  AInfo.Name = TakeText(lilv_plugin_get_name(Plugin));
  AInfo.Author = TakeText(lilv_plugin_get_author_name(Plugin));
  if (const LilvPluginClass* Class = lilv_plugin_get_class(Plugin))
    AInfo.ClassLabel = NodeText(lilv_plugin_class_get_label(Class));
  // The library path comes from PluginList, which walks every installed plug-in.
  for (const auto& [Uri, Library] : PluginList())
    if (Uri == AUri)
      AInfo.Library = Library;
  AInfo.HasState = lilv_plugin_has_extension_data(Plugin, N.StateInterface);
  if (LilvNodes* Required = lilv_plugin_get_required_features(Plugin)) {
    LILV_FOREACH(nodes, I, Required)
    {
      const char* Feature = lilv_node_as_uri(lilv_nodes_get(Required, I));
      // Only the first unsupported feature is kept; Create refuses the plug-in whenever one is
      // set.
      if (Feature && !Supported(Feature) && AInfo.MissingFeature.isEmpty())
        AInfo.MissingFeature = QString::fromUtf8(Feature);
    }
    lilv_nodes_free(Required);
  }
  const uint32_t Count = lilv_plugin_get_num_ports(Plugin);
  for (uint32_t i = 0; i < Count; ++i) {
    const LilvPort* Port = lilv_plugin_get_port_by_index(Plugin, i);
    const bool Input = lilv_port_is_a(Plugin, Port, N.InputPort);
    if (lilv_port_is_a(Plugin, Port, N.AudioPort)) {
      // Side-chain audio ports are counted in neither AudioIn nor AudioOut.
      if (lilv_port_has_property(Plugin, Port, N.SideChain))
        continue;
      // Any audio port not marked as input counts as an output.
      ++(Input ? AInfo.AudioIn : AInfo.AudioOut);
      continue;
    }
    // Only input control ports become controls; output controls, CV and atom ports are left out.
    if (!Input || !lilv_port_is_a(Plugin, Port, N.ControlPort))
      continue;
    TLV2ControlPort C;
    C.Index = i;
    C.Symbol = NodeText(lilv_port_get_symbol(Plugin, Port));
    C.Name = TakeText(lilv_port_get_name(Plugin, Port));
    LilvNode *Def = nullptr, *Min = nullptr, *Max = nullptr;
    lilv_port_get_range(Plugin, Port, &Def, &Min, &Max);
    C.Min = NodeFloat(Min, 0.0f);
    // Missing bounds fall back to 0 and max(1, Min). For example, no range gives 0..1, and Min 5
    // with no Max gives 5..5. A missing default falls back to Min.
    C.Max = NodeFloat(Max, std::max(1.0f, C.Min));
    C.Default = NodeFloat(Def, C.Min);
    // lilv_port_get_range hands out owned nodes, and each one is freed here.
    lilv_node_free(Def);
    lilv_node_free(Min);
    lilv_node_free(Max);
    C.Toggled = lilv_port_has_property(Plugin, Port, N.Toggled);
    C.Integer = lilv_port_has_property(Plugin, Port, N.Integer);
    C.Enumeration = lilv_port_has_property(Plugin, Port, N.Enumeration);
    C.Logarithmic = lilv_port_has_property(Plugin, Port, N.Logarithmic);
    if (LilvNodes* Units = lilv_port_get_value(Plugin, Port, N.Unit)) {
      if (lilv_nodes_size(Units) > 0)
        C.Unit = UnitText(FWorld, lilv_nodes_get_first(Units));
      lilv_nodes_free(Units);
    }
    if (LilvScalePoints* Points = lilv_port_get_scale_points(Plugin, Port)) {
      LILV_FOREACH(scale_points, I, Points)
      {
        const LilvScalePoint* P = lilv_scale_points_get(Points, I);
        C.ScalePoints.emplace_back(NodeFloat(lilv_scale_point_get_value(P), 0.0f),
                                   NodeText(lilv_scale_point_get_label(P)));
      }
      lilv_scale_points_free(Points);
      // Scale points are sorted by value; the sort is stable, so equal values keep the
      // description's order.
      std::stable_sort(C.ScalePoints.begin(), C.ScalePoints.end(),
                       [](const auto& A, const auto& B) { return A.first < B.first; });
    }
    AInfo.Controls.push_back(std::move(C));
  }
  return true;
}

std::vector<TLV2Preset> TLV2World::Presets(const QString& AUri) const
{
  std::vector<TLV2Preset> List;
  const LilvPlugin* Plugin = Find(AUri);
  if (!Plugin)
    return List;
  LilvNodes* Presets = lilv_plugin_get_related(Plugin, Nodes().Preset);
  LILV_FOREACH(nodes, I, Presets)
  {
    const LilvNode* Preset = lilv_nodes_get(Presets, I);
    // The preset's own description is loaded before its label is asked for.
    lilv_world_load_resource(FWorld, Preset);
    QString Label = TakeText(lilv_world_get(FWorld, Preset, Nodes().Label, nullptr));
    // A preset without a label is listed by its URI.
    if (Label.isEmpty())
      Label = NodeText(Preset);
    List.push_back({NodeText(Preset), Label});
  }
  lilv_nodes_free(Presets);
  // Sorted by label in the locale's order; equal labels keep lilv's order.
  std::stable_sort(List.begin(), List.end(), [](const TLV2Preset& A, const TLV2Preset& B) {
    return A.Label.localeAwareCompare(B.Label) < 0;
  });
  return List;
}

namespace {

// lilv calls this for each port value of a preset. The value is converted to float according to
// its atom type, and a value of any other type or size is skipped. For example, a 4-byte Bool that
// is true gives 1.0.
void CollectPortValue(const char* ASymbol, void* AUser, const void* AValue, uint32_t ASize,
                      uint32_t AType)
{
  auto* Values = static_cast<std::vector<std::pair<QString, float>>*>(AUser);
  float Value = 0;
  // Each comparison calls LV2Map, which takes the table's lock.
  if (AType == LV2Map(LV2_ATOM__Float) && ASize == sizeof(float))
    Value = *static_cast<const float*>(AValue);
  else if (AType == LV2Map(LV2_ATOM__Double) && ASize == sizeof(double))
    Value = float(*static_cast<const double*>(AValue));
  else if ((AType == LV2Map(LV2_ATOM__Int) || AType == LV2Map(LV2_ATOM__Bool)) &&
           ASize == sizeof(int32_t))
    Value = float(*static_cast<const int32_t*>(AValue));
  else if (AType == LV2Map(LV2_ATOM__Long) && ASize == sizeof(int64_t))
    Value = float(*static_cast<const int64_t*>(AValue));
  else
    return;
  Values->emplace_back(QString::fromUtf8(ASymbol), Value);
}

} // namespace

// Loads the preset's resource, builds a state from it and collects its port values as symbol and
// value pairs; a preset that cannot be read gives an empty list.
std::vector<std::pair<QString, float>> TLV2World::PresetValues(const QString& APresetUri) const
{
  std::vector<std::pair<QString, float>> Values;
  LilvNode* Preset = lilv_new_uri(FWorld, APresetUri.toUtf8().constData());
  if (!Preset)
    return Values;
  lilv_world_load_resource(FWorld, Preset);
  if (LilvState* State = lilv_state_new_from_world(FWorld, &GMap, Preset)) {
    lilv_state_emit_port_values(State, &CollectPortValue, &Values);
    lilv_state_free(State);
  }
  lilv_node_free(Preset);
  return Values;
}

namespace {

// Turns a file URI into a local path; a null node, or a URI that is not a file, gives an empty
// path.
QString FilePath(const LilvNode* AUri)
{
  QString Path;
  if (AUri)
    if (char* Text = lilv_file_uri_parse(lilv_node_as_uri(AUri), nullptr)) {
      Path = QString::fromLocal8Bit(Text);
      lilv_free(Text);
    }
  return Path;
}

} // namespace

// Looks for an X11 user interface with a binary and fills AUi with it; AUi is only meaningful when
// the result is true.
bool LV2X11Ui(const QString& APluginUri, TLV2UiInfo& AUi)
{
  TLV2World& World = TLV2World::Get();
  const LilvPlugin* Plugin = World.Find(APluginUri);
  if (!Plugin)
    return false;
  LilvNode* X11 = lilv_new_uri(World.World(), LV2_UI__X11UI);
  bool Found = false;
  LilvUIs* Uis = lilv_plugin_get_uis(Plugin);
  LILV_FOREACH(uis, I, Uis)
  {
    const LilvUI* Ui = lilv_uis_get(Uis, I);
    // Once a match is found the remaining interfaces are skipped, so AUi keeps the first X11
    // interface that has a binary.
    if (Found || !lilv_ui_is_a(Ui, X11))
      continue;
    AUi.Uri = NodeText(lilv_ui_get_uri(Ui));
    AUi.Bundle = FilePath(lilv_ui_get_bundle_uri(Ui));
    // Bundle always ends in a slash, so a file name can be appended to it directly.
    if (!AUi.Bundle.endsWith(QLatin1Char('/')))
      AUi.Bundle += QLatin1Char('/');
    AUi.Binary = FilePath(lilv_ui_get_binary_uri(Ui));
    Found = !AUi.Binary.isEmpty();
  }
  lilv_uis_free(Uis);
  lilv_node_free(X11);
  return Found;
}

// ---- Instances ----

// The worker runs the plug-in's work at once, in the thread that scheduled it; the responses are
// handed back after the run that scheduled them, in order.
struct TLV2Instance::TWorker
{
  // Iface and Handle stay null until Create sets them after instantiation; work scheduled before
  // then fails with an unknown error.
  const LV2_Worker_Interface* Iface = nullptr;
  LV2_Handle Handle = nullptr;
  // Responses wait here until AfterRun; each one is a copy of the plug-in's bytes.
  std::vector<std::vector<char>> Responses;
  // The schedule feature's handle is this worker, which is how ScheduleWork finds it.
  LV2_Worker_Schedule Schedule{this, &ScheduleWork};

  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle AHandle, uint32_t ASize,
                                   const void* AData)
  {
    auto* W = static_cast<TWorker*>(AHandle);
    const auto* Bytes = static_cast<const char*>(AData);
    // The data is copied, so the plug-in's buffer need not outlive the call.
    W->Responses.emplace_back(Bytes, Bytes + ASize);
    return LV2_WORKER_SUCCESS;
  }

  static LV2_Worker_Status ScheduleWork(LV2_Worker_Schedule_Handle AHandle, uint32_t ASize,
                                        const void* AData)
  {
    auto* W = static_cast<TWorker*>(AHandle);
    if (!W->Iface || !W->Iface->work || !W->Handle)
      return LV2_WORKER_ERR_UNKNOWN;
    // The work runs inside this call, on the caller's thread, and Respond queues any reply.
    return W->Iface->work(W->Handle, &Respond, W, ASize, AData);
  }

  void AfterRun()
  {
    if (!Iface)
      return;
    // Responses are swapped out before they are delivered. A response that schedules new work,
    // which responds again, is then handled in a later pass of the loop rather than while the list
    // is being walked.
    while (!Responses.empty()) {
      std::vector<std::vector<char>> Pending;
      Pending.swap(Responses);
      for (const auto& R : Pending)
        if (Iface->work_response)
          Iface->work_response(Handle, uint32_t(R.size()), R.data());
    }
    // When the plug-in has a worker interface, end_run follows every run, after all responses have
    // been delivered.
    if (Iface->end_run)
      Iface->end_run(Handle);
  }
};

struct TLV2Instance::TFeatures
{
  // Block lengths run from 1 to LV2MaxBlock frames. The options point at these fields, so the
  // struct must not move; Create keeps it behind a unique_ptr.
  int32_t MinBlock = 1;
  int32_t MaxBlock = int32_t(LV2MaxBlock);
  int32_t NominalBlock = 512;
  float SampleRate = 48000;
  // Four options and an entry that ends the list.
  LV2_Options_Option Options[5]{};
  LV2_Feature MapFeature{LV2_URID__map, &GMap};
  LV2_Feature UnmapFeature{LV2_URID__unmap, &GUnmap};
  LV2_Feature OptionsFeature{LV2_OPTIONS__options, Options};
  LV2_Feature BoundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
  LV2_Feature DefaultStateFeature{LV2_STATE__loadDefaultState, nullptr};
  LV2_Feature LogFeature{LV2_LOG__log, &GLog};
  LV2_Feature WorkerFeature{LV2_WORKER__schedule, nullptr};
  // Seven features and a null end.
  const LV2_Feature* List[8]{};

  TFeatures(double ARate, TWorker& AWorker)
  {
    SampleRate = float(ARate);
    // The recording channel delivers blocks of 10 ms.
    NominalBlock = std::clamp(int32_t(std::lround(ARate / 100)), 1, MaxBlock);
    const LV2_URID Int = LV2Map(LV2_ATOM__Int);
    Options[0] = {LV2_OPTIONS_INSTANCE, 0,   LV2Map(LV2_BUF_SIZE__minBlockLength),
                  sizeof(int32_t),      Int, &MinBlock};
    Options[1] = {LV2_OPTIONS_INSTANCE, 0,   LV2Map(LV2_BUF_SIZE__maxBlockLength),
                  sizeof(int32_t),      Int, &MaxBlock};
    Options[2] = {LV2_OPTIONS_INSTANCE, 0,   LV2Map(LV2_BUF_SIZE__nominalBlockLength),
                  sizeof(int32_t),      Int, &NominalBlock};
    Options[3] = {
        LV2_OPTIONS_INSTANCE,    0,          LV2Map(LV2_PARAMETERS__sampleRate), sizeof(float),
        LV2Map(LV2_ATOM__Float), &SampleRate};
    Options[4] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
    WorkerFeature.data = &AWorker.Schedule;
    const LV2_Feature* Features[] = {&MapFeature,          &UnmapFeature, &OptionsFeature,
                                     &BoundedFeature,      &LogFeature,   &WorkerFeature,
                                     &DefaultStateFeature, nullptr};
    // The list is copied into the member, so it outlives the constructor's local array.
    std::copy(std::begin(Features), std::end(Features), List);
  }
};

namespace {

// Room for the events of one run in each atom port.
constexpr size_t AtomCapacity = 8192;

} // namespace

// Fails with AError in words when the plug-in is not installed, requires an unsupported feature or
// cannot be instantiated; on each of these paths the unique_ptr frees the partly built instance.
std::unique_ptr<TLV2Instance> TLV2Instance::Create(const QString& AUri, double ARate,
                                                   QString& AError)
{
  TLV2World& World = TLV2World::Get();
  std::unique_ptr<TLV2Instance> I(new TLV2Instance);
  if (!World.Describe(AUri, I->FInfo)) {
    AError = QStringLiteral("the plug-in %1 is not installed").arg(AUri);
    return nullptr;
  }
  if (!I->FInfo.MissingFeature.isEmpty()) {
    AError = LV2MissingFeatureText(I->FInfo.MissingFeature);
    return nullptr;
  }
  I->FPlugin = World.Find(AUri);
  I->FRate = ARate;
  I->FSequenceUrid = LV2Map(LV2_ATOM__Sequence);
  I->FChunkUrid = LV2Map(LV2_ATOM__Chunk);
  I->FWorker = std::make_unique<TWorker>();
  // The features take the worker's schedule, so the worker is made first.
  I->FFeatures = std::make_unique<TFeatures>(ARate, *I->FWorker);
  I->FInstance = lilv_plugin_instantiate(I->FPlugin, ARate, I->FFeatures->List);
  if (!I->FInstance) {
    AError = QStringLiteral("it could not be instantiated");
    return nullptr;
  }
  I->FWorker->Handle = lilv_instance_get_handle(I->FInstance);
  // Null when the plug-in has no worker interface; ScheduleWork then refuses work and AfterRun
  // does nothing.
  I->FWorker->Iface = static_cast<const LV2_Worker_Interface*>(
      lilv_instance_get_extension_data(I->FInstance, LV2_WORKER__interface));

  const TNodes& N = Nodes();
  const LilvPlugin* Plugin = I->FPlugin;
  const uint32_t Count = lilv_plugin_get_num_ports(Plugin);
  // Sized once: the plug-in keeps the addresses.
  I->FControls.assign(Count, 0.0f);
  // One wanted value per port, written by SetControl and read by Run; both are atomic, so the two
  // sides need no lock.
  I->FWanted = std::make_unique<std::atomic<float>[]>(Count);
  // Reserved for every port, since each port adds at most one buffer.
  I->FAudio.reserve(Count);
  I->FAtoms.reserve(Count);
  std::vector<float> Defaults(Count, 0.0f);
  // Reads the defaults of all ports at once; a port without a default gets NaN, which is read as 0
  // below.
  lilv_plugin_get_port_ranges_float(Plugin, nullptr, nullptr, Defaults.data());
  for (uint32_t i = 0; i < Count; ++i) {
    const LilvPort* Port = lilv_plugin_get_port_by_index(Plugin, i);
    const bool Input = lilv_port_is_a(Plugin, Port, N.InputPort);
    void* Buffer = nullptr;
    if (lilv_port_is_a(Plugin, Port, N.ControlPort)) {
      const float Default = std::isnan(Defaults[i]) ? 0.0f : Defaults[i];
      I->FControls[i] = Default;
      I->FWanted[i].store(Default, std::memory_order_relaxed);
      Buffer = &I->FControls[i];
    } else if (lilv_port_is_a(Plugin, Port, N.AtomPort)) {
      // 8192 bytes held as 1024 uint64_t words, so the atom headers are 8-byte aligned.
      I->FAtoms.emplace_back(AtomCapacity / sizeof(uint64_t), 0);
      Buffer = I->FAtoms.back().data();
      (Input ? I->FAtomInputs : I->FAtomOutputs).push_back(uint32_t(I->FAtoms.size() - 1));
    } else {
      // Audio, CV and anything unknown: a block of its own, silent unless it carries the sound.
      I->FAudio.emplace_back(LV2MaxBlock, 0.0f);
      float* Samples = I->FAudio.back().data();
      Buffer = Samples;
      if (lilv_port_is_a(Plugin, Port, N.AudioPort) &&
          !lilv_port_has_property(Plugin, Port, N.SideChain))
        (Input ? I->FAudioIn : I->FAudioOut).push_back(Samples);
    }
    // Every port is connected, including those not counted as audio in or out.
    lilv_instance_connect_port(I->FInstance, i, Buffer);
  }
  // Activated last, once every port has a buffer.
  lilv_instance_activate(I->FInstance);
  return I;
}

TLV2Instance::~TLV2Instance()
{
  if (FInstance) {
    lilv_instance_deactivate(FInstance);
    lilv_instance_free(FInstance);
  }
}

void TLV2Instance::Run(uint32_t AFrames)
{
  if (!FInstance || AFrames == 0)
    return;
  // Longer requests are cut to LV2MaxBlock frames, the size of each audio buffer.
  AFrames = std::min(AFrames, LV2MaxBlock);
  // Wanted values reach the connected controls only here, so a control changes between runs, never
  // during one.
  for (size_t i = 0; i < FControls.size(); ++i)
    FControls[i] = FWanted[i].load(std::memory_order_relaxed);
  // (The URIDs were mapped at instantiation: mapping takes a lock, which the audio thread avoids.)
  const LV2_URID Sequence = FSequenceUrid;
  for (uint32_t A : FAtomInputs) {
    auto* Seq = reinterpret_cast<LV2_Atom_Sequence*>(FAtoms[A].data());
    Seq->atom.type = Sequence;
    // Each run starts with an empty input sequence: only the body header, with no events.
    Seq->atom.size = sizeof(LV2_Atom_Sequence_Body);
    Seq->body.unit = 0;
    Seq->body.pad = 0;
  }
  const LV2_URID Chunk = FChunkUrid;
  for (uint32_t A : FAtomOutputs) {
    auto* Atom = reinterpret_cast<LV2_Atom*>(FAtoms[A].data());
    Atom->type = Chunk;
    // Each output atom announces its full capacity, less the header, as the space the plug-in may
    // write into.
    Atom->size = uint32_t(AtomCapacity - sizeof(LV2_Atom));
  }
  lilv_instance_run(FInstance, AFrames);
  FWorker->AfterRun();
}

bool TLV2Instance::SetControl(const QString& ASymbol, float AValue)
{
  // A linear search by symbol. Only input control ports are in Controls, so any other symbol gives
  // false.
  for (const TLV2ControlPort& C : FInfo.Controls)
    if (C.Symbol == ASymbol) {
      FWanted[C.Index].store(AValue, std::memory_order_relaxed);
      return true;
    }
  return false;
}

float TLV2Instance::Control(const QString& ASymbol) const
{
  for (const TLV2ControlPort& C : FInfo.Controls)
    if (C.Symbol == ASymbol)
      return FWanted[C.Index].load(std::memory_order_relaxed);
  // An unknown symbol gives NaN.
  return std::nanf("");
}

namespace {

// Returning null with size and type 0 leaves every port value out of the saved state.
const void* GetPortValue(const char* ASymbol, void* AUser, uint32_t* ASize, uint32_t* AType)
{
  // Port values stay with the stage's Params; the state file holds what the plug-in keeps.
  *ASize = 0;
  *AType = 0;
  return nullptr;
}

} // namespace

bool TLV2Instance::SaveState(const QString& AFolder)
{
  // The folder is created if needed; a plug-in without the state interface saves nothing.
  if (!FInstance || !FInfo.HasState || !QDir().mkpath(AFolder))
    return false;
  const QByteArray Folder = QFile::encodeName(AFolder);
  // The folder is passed as the copy, link and save directory for any files the plug-in's state
  // refers to.
  LilvState* State =
      lilv_state_new_from_instance(FPlugin, FInstance, &GMap, nullptr, Folder.constData(),
                                   Folder.constData(), Folder.constData(), &GetPortValue, this,
                                   LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, FFeatures->List);
  if (!State)
    return false;
  // The state is written as state.ttl in the folder; lilv_state_save returns 0 on success.
  const int Result = lilv_state_save(TLV2World::Get().World(), &GMap, &GUnmap, State, nullptr,
                                     Folder.constData(), "state.ttl");
  lilv_state_free(State);
  return Result == 0;
}

bool TLV2Instance::RestoreState(const QString& AFolder)
{
  const QString Path = AFolder + QStringLiteral("/state.ttl");
  // Fails when state.ttl is not in the folder or the plug-in has no state interface.
  if (!FInstance || !FInfo.HasState || !QFile::exists(Path))
    return false;
  LilvState* State = lilv_state_new_from_file(TLV2World::Get().World(), &GMap, nullptr,
                                              QFile::encodeName(Path).constData());
  if (!State)
    return false;
  // No port-value callback is passed, so no control is set from the state; this matches SaveState,
  // which stores none.
  lilv_state_restore(State, FInstance, nullptr, nullptr, 0, FFeatures->List);
  lilv_state_free(State);
  return true;
}
