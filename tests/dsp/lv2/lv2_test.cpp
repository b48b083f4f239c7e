// LV2 plug-ins: Debian's x42 and LSP plug-ins and a bundle of our own, listed through the probe
// helper and its cache, run as stages in the chain, stored in player.ini.
#include "dsp_test_support.h"

#include "dsp/lv2_host.h"
#include "dsp/lv2_stage.h"
#include "dsp/plugin_probe.h"
#include "settings/player_ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <utime.h>

using namespace dsptest;

namespace {

const QString Balance = QStringLiteral("http://gareus.org/oss/lv2/balance");
const QString MonoEq = QStringLiteral("http://gareus.org/oss/lv2/fil4#mono");
const QString Autotune = QStringLiteral("http://gareus.org/oss/lv2/fat1");
const QString LspEq = QStringLiteral("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_mono");
const QString Thru = QStringLiteral("http://vexmo.invalid/lv2/thru");
const QString Crash = QStringLiteral("http://vexmo.invalid/lv2/crash");
const QString Needs = QStringLiteral("http://vexmo.invalid/lv2/needs");
const QString FixtureLibrary =
    QStringLiteral(VEXMO_LV2_FIXTURES_DIR "vexmo-test.lv2/vexmo_test_lv2.so");

// LV2_PATH for the whole run, set before anything loads the plug-in world: our bundle, and a few
// of Debian's bundles (with the specifications lilv reads labels from) so that a first scan stays
// short.
const bool Lv2PathSet = [] {
  static QTemporaryDir Debian;
  for (const char* Bundle : {"core.lv2", "units.lv2", "presets.lv2", "balance.lv2", "fil4.lv2",
                             "fat1.lv2", "midifilter.lv2", "lsp-plugins.lv2"})
    QFile::link(QStringLiteral("/usr/lib/lv2/") + Bundle, Debian.path() + "/" + Bundle);
  qputenv("LV2_PATH", (QStringLiteral(VEXMO_LV2_FIXTURES_DIR) + ":" + Debian.path()).toUtf8());
  return true;
}();

class TLV2Test : public TChainTest
{
protected:
  void SetUp() override
  {
    TChainTest::SetUp();
    FSettings.SetAllowLV2Plugins(true);
  }
  void TearDown() override
  {
    TChainTest::TearDown();
    FSettings.SetAllowLV2Plugins(false);
  }

  TDSPItemC* AddLV2(const QString& AUri, const QStringList& AParams = {})
  {
    TDSPItemC* Item = FList.Add();
    Item->SetT(dspPlugin);
    Item->SetPluginType(ptLV2);
    Item->SetPluginPath(AUri);
    Item->SetParams(AParams);
    Item->SetState(psActive);
    return Item;
  }

  const TDSPItemC* Find(const TDSPItemsC& AList, const QString& AUri)
  {
    for (int i = 0; i < AList.Count(); ++i)
      if (AList.Items(i)->PluginType() == ptLV2 && AList.Items(i)->PluginPath() == AUri)
        return AList.Items(i);
    return nullptr;
  }

  // RMS in dB of both channels of a 0.5 s sine after the first 0.1 s (filters settle).
  std::pair<double, double> Levels(double AFrequency)
  {
    std::vector<float> Samples = Sine(AFrequency, 0.25, SampleRate / 2);
    Process(FStream, Samples);
    std::vector<float> Right(Samples.size());
    for (size_t i = 0; i + 1 < Samples.size(); i += 2)
      Right[i] = Samples[i + 1];
    return {RmsDb(Samples, SampleRate / 10), RmsDb(Right, SampleRate / 10)};
  }
};

const double SineDb = 20 * std::log10(0.25 / std::sqrt(2.0));

TEST_F(TLV2Test, InstalledPluginsAreListedAndCrashingOrUnsupportedOnesNamed)
{
  const auto List = GetAvailableDSPs();
  const TDSPItemC* Item = Find(*List, Balance);
  ASSERT_NE(Item, nullptr);
  EXPECT_EQ(Item->DispName(), QStringLiteral("(LV2) Stereo Balance Control [Robin Gareus]"));
  EXPECT_EQ(Item->T(), dspPlugin);
  ASSERT_NE(Find(*List, MonoEq), nullptr);
  ASSERT_NE(Find(*List, LspEq), nullptr);
  EXPECT_EQ(Find(*List, Thru)->DispName(), QStringLiteral("(LV2) Vexmo Test Thru"));
  // MIDI tools have no audio to process: left out without a word.
  EXPECT_EQ(Find(*List, QStringLiteral("http://gareus.org/oss/lv2/midifilter#passthru")), nullptr);
  EXPECT_EQ(Find(*List, Crash), nullptr);
  EXPECT_EQ(Find(*List, Needs), nullptr);
  ASSERT_EQ(FBoxes.Calls.size(), 1);
  const QStringList Lines = FBoxes.Calls[0].Text.split('\n');
  EXPECT_TRUE(
      Lines.contains("Error loading LV2 plugin (" + Crash + "): it crashed while it was loaded"))
      << FBoxes.Calls[0].Text.toStdString();
  EXPECT_TRUE(Lines.contains("Error loading LV2 plugin (" + Needs +
                             "): it is unsupported: it requires the feature "
                             "http://lv2plug.in/ns/ext/buf-size#fixedBlockLength, which this "
                             "program does not provide"))
      << FBoxes.Calls[0].Text.toStdString();
  EXPECT_EQ(Lines.size(), 2);
}

TEST_F(TLV2Test, ScanResultsAreCachedByURIUntilTheLibraryChanges)
{
  GetAvailableDSPs();
  const QString CacheFile = FData.path() + "/pluginprobe.ini";
  QFile File(CacheFile);
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  QString Text = QString::fromUtf8(File.readAll());
  File.close();
  ASSERT_TRUE(Text.contains("Kind=LV2\nPath=" + Thru + "\nFile=" + FixtureLibrary + "\n"))
      << Text.toStdString();
  // A cached result is taken as it stands: the names written here show up.
  Text.replace("Name=Vexmo Test Thru", "Name=Cached Thru");
  Text.replace("Name=Stereo Balance Control", "Name=Cached Balance");
  ASSERT_TRUE(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
  File.write(Text.toUtf8());
  File.close();
  // Neither the list nor the plug-ins need the helper now.
  SetPluginProbeProgram(FData.path() + "/no-such-probe");
  FreePluginLists();
  auto List = GetAvailableDSPs();
  ASSERT_NE(Find(*List, Thru), nullptr);
  EXPECT_EQ(Find(*List, Thru)->DispName(), QStringLiteral("(LV2) Cached Thru"));
  EXPECT_EQ(Find(*List, Balance)->DispName(),
            QStringLiteral("(LV2) Cached Balance [Robin Gareus]"));
  EXPECT_TRUE(FBoxes.Calls.value(0).Text.startsWith("Error loading LV2 plugin"));
  // Once the library changes, its plug-ins are examined again; the others stay cached. A changed
  // manifest has the plug-ins listed again.
  const auto Touch = [](const QString& AFile) {
    const qint64 Later = QFileInfo(AFile).lastModified().toSecsSinceEpoch() + 10;
    const utimbuf Times{Later, Later};
    return utime(QFile::encodeName(AFile).constData(), &Times) == 0;
  };
  ASSERT_TRUE(Touch(FixtureLibrary));
  ASSERT_TRUE(Touch(QFileInfo(FixtureLibrary).path() + "/manifest.ttl"));
  FBoxes.Calls.clear();
  FreePluginLists();
  List = GetAvailableDSPs();
  ASSERT_EQ(FBoxes.Calls.size(), 1);
  EXPECT_TRUE(FBoxes.Calls[0].Text.startsWith("Unable to list the LV2 plugins: no-such-probe "
                                              "could not be started"))
      << FBoxes.Calls[0].Text.toStdString();
  SetPluginProbeProgram(QString());
  FreePluginLists();
  List = GetAvailableDSPs();
  EXPECT_EQ(Find(*List, Thru)->DispName(), QStringLiteral("(LV2) Vexmo Test Thru"));
  EXPECT_EQ(Find(*List, Balance)->DispName(),
            QStringLiteral("(LV2) Cached Balance [Robin Gareus]"));
}

TEST_F(TLV2Test, StageChangesTheSoundAsItsParameterSays)
{
  struct TCase
  {
    QString Uri;
    QStringList Params;
    double Frequency;
    double Expected; // dB against the input, both channels
    int Instances;
  };
  const TCase Cases[] = {
      // Stereo plug-in: one instance for both channels.
      {Balance, {"trim=-6"}, 1000, -6.0, 1},
      // Mono equalizer on the stereo channel: one instance per channel. Its master gain, then
      // a band at 1 kHz, which leaves 100 Hz alone.
      {MonoEq, {"gain=-12"}, 1000, -12.0, 2},
      {MonoEq, {"sec1=1", "freq1=1000", "gain1=9"}, 1000, 9.0, 2},
      {MonoEq, {"sec1=1", "freq1=1000", "gain1=9"}, 100, 0.0, 2},
      // LSP's output gain is a factor: 0.5 halves the level.
      {LspEq, {"g_out=0.5"}, 1000, -6.02, 2},
      // Defaults where Params say nothing (or name what the plug-in does not have).
      {Balance, {"nosuchport=5", "trim=oops"}, 1000, 0.0, 1},
  };
  FManager.SetWorkChannel(FStream);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Uri.toStdString() + " " + C.Params.join(' ').toStdString());
    TDSPItemC* Stage = AddLV2(C.Uri, C.Params);
    FManager.StartDSP(0);
    ASSERT_TRUE(LV2StageRunning(*Stage)) << FBoxes.Calls.value(0).Text.toStdString();
    EXPECT_EQ(LV2StageInstanceCount(*Stage), C.Instances);
    const auto [Left, Right] = Levels(C.Frequency);
    EXPECT_NEAR(Left - SineDb, C.Expected, 0.5);
    EXPECT_NEAR(Right - SineDb, C.Expected, 0.5);
    FManager.StopDSP(0);
    EXPECT_FALSE(LV2StageRunning(*Stage));
    EXPECT_EQ(Stage->H, 0u);
    FList.Delete(0);
  }
  EXPECT_TRUE(FBoxes.Calls.isEmpty());
}

TEST_F(TLV2Test, ParameterSetWhileRunningIsHeardAndStoredWithEveryControl)
{
  FManager.SetWorkChannel(FStream);
  TDSPItemC* Stage = AddLV2(Balance, {"unknown=1.5", "trim=3"});
  FManager.StartDSP(0);
  EXPECT_NEAR(Levels(1000).first - SineDb, 3.0, 0.5);
  SetLV2StageParam(*Stage, "trim", -10.5f);
  Levels(1000); // the plug-in glides to a new gain
  EXPECT_NEAR(Levels(1000).first - SineDb, -10.5, 0.5);
  FManager.StopDSP(0);
  // Stopping stores every control input (8) and the plug-in's state folder; unknown lines stay
  // where they were.
  const QStringList& Params = Stage->Params();
  EXPECT_EQ(Params.value(0), "unknown=1.5");
  EXPECT_EQ(Params.value(1), "trim=-10.5");
  EXPECT_TRUE(Params.contains("balance=0"));
  EXPECT_TRUE(Params.contains("unitygain=0"));
  EXPECT_TRUE(Params.value(9).startsWith("@state="));
  EXPECT_EQ(Params.size(), 10) << Params.join(' ').toStdString();
}

TEST_F(TLV2Test, ParamsSurviveSaveAndLoadWithAPointWhateverTheLocale)
{
  InitProgramFolder(FData.path() + "/");
  InitDataFolder();
  {
    TPlayerIni Player;
    TDSPItemC* Stage = Player.MicDSPList().Add();
    Stage->SetT(dspPlugin);
    Stage->SetPluginType(ptLV2);
    Stage->SetPluginPath(MonoEq);
    Stage->SetDispName("(LV2) x42-eq - Parametric Equalizer Mono [Robin Gareus]");
    SetLV2StageParam(*Stage, "gain", -2.25f);
    SetLV2StageParam(*Stage, "freq1", 1234.5f);
    Player.Save();
  }
  QFile File(FData.path() + "/player.ini");
  ASSERT_TRUE(File.open(QIODevice::ReadOnly));
  const QByteArray Text = File.readAll();
  EXPECT_TRUE(Text.contains("PluginType = ptLV2")) << Text.constData();
  EXPECT_TRUE(Text.contains("'gain=-2.25'")) << Text.constData();
  EXPECT_TRUE(Text.contains("'freq1=1234.5'")) << Text.constData();

  TPlayerIni Loaded;
  Loaded.Read();
  ASSERT_EQ(Loaded.MicDSPList().Count(), 1);
  const TDSPItemC& Stage = *Loaded.MicDSPList().Items(0);
  EXPECT_EQ(Stage.PluginType(), ptLV2);
  EXPECT_EQ(Stage.PluginPath(), MonoEq);
  float Value = 0;
  ASSERT_TRUE(LV2ParamValue(Stage.Params(), "gain", Value));
  EXPECT_FLOAT_EQ(Value, -2.25f);
  ASSERT_TRUE(LV2ParamValue(Stage.Params(), "freq1", Value));
  EXPECT_FLOAT_EQ(Value, 1234.5f);
  // A value written with a comma is no number: the plug-in's default applies instead.
  EXPECT_FALSE(LV2ParamValue({"gain=-2,25"}, "gain", Value));
}

TEST_F(TLV2Test, PresetSetsTheValuesItGives)
{
  const auto Presets = TLV2World::Get().Presets(Autotune);
  const auto Live = std::find_if(Presets.begin(), Presets.end(),
                                 [](const TLV2Preset& P) { return P.Label == "Live"; });
  ASSERT_NE(Live, Presets.end());
  TDSPItemC* Stage = AddLV2(Autotune, {"corr=0.1"});
  ASSERT_TRUE(ApplyLV2Preset(*Stage, Live->Uri));
  float Value = 0;
  ASSERT_TRUE(LV2ParamValue(Stage->Params(), "corr", Value));
  EXPECT_NEAR(Value, 0.84, 1e-6);
  ASSERT_TRUE(LV2ParamValue(Stage->Params(), "fastmode", Value));
  EXPECT_EQ(Value, 1.0f);
  EXPECT_FALSE(ApplyLV2Preset(*Stage, "http://vexmo.invalid/no-such-preset"));
}

TEST_F(TLV2Test, ControlPortsDescribeRangesUnitsEnumerationsAndToggles)
{
  TLV2PluginInfo Info;
  ASSERT_TRUE(TLV2World::Get().Describe(Balance, Info));
  const auto Port = [&](const char* ASymbol) {
    for (const TLV2ControlPort& C : Info.Controls)
      if (C.Symbol == ASymbol)
        return C;
    ADD_FAILURE() << ASymbol;
    return TLV2ControlPort();
  };
  EXPECT_EQ(Info.AudioIn, 2);
  EXPECT_EQ(Info.AudioOut, 2);
  const TLV2ControlPort Trim = Port("trim");
  EXPECT_EQ(Trim.Unit, "dB");
  EXPECT_EQ(Trim.Min, -20.0f);
  EXPECT_EQ(Trim.Max, 20.0f);
  EXPECT_TRUE(Port("phaseL").Toggled);
  const TLV2ControlPort Mode = Port("unitygain");
  EXPECT_TRUE(Mode.Enumeration);
  ASSERT_EQ(Mode.ScalePoints.size(), 3u);
  EXPECT_EQ(Mode.ScalePoints[0].second, "Balance");
  // A unit of the plug-in's own gives its symbol.
  ASSERT_TRUE(TLV2World::Get().Describe(LspEq, Info));
  EXPECT_EQ(Port("g_out").Unit, "G");
  EXPECT_TRUE(Port("g_out").Logarithmic);
}

TEST_F(TLV2Test, StageWithoutAChannelOrWithAMissingOrCrashingPluginRunsNothing)
{
  TDSPItemC* Stage = AddLV2(Balance);
  FManager.StartDSP(0);
  EXPECT_FALSE(LV2StageRunning(*Stage));
  EXPECT_TRUE(FBoxes.Calls.isEmpty());
  FManager.StopDSP(0);

  FManager.SetWorkChannel(FStream);
  Stage->SetPluginPath("http://vexmo.invalid/lv2/uninstalled");
  FManager.StartDSP(0);
  EXPECT_FALSE(LV2StageRunning(*Stage));
  ASSERT_EQ(FBoxes.Calls.size(), 1);
  EXPECT_EQ(FBoxes.Calls[0].Text,
            "Unable to start LV2 plugin (http://vexmo.invalid/lv2/uninstalled): the plug-in "
            "http://vexmo.invalid/lv2/uninstalled is not installed");

  // A chain naming a plug-in the scan never saw: the helper examines it first and takes the
  // crash, this process goes on.
  FBoxes.Calls.clear();
  FManager.StopDSP(0);
  Stage->SetPluginPath(Crash);
  FManager.StartDSP(0);
  EXPECT_FALSE(LV2StageRunning(*Stage));
  ASSERT_EQ(FBoxes.Calls.size(), 1);
  EXPECT_EQ(FBoxes.Calls[0].Text,
            "Unable to start LV2 plugin (" + Crash + "): it crashed while it was loaded");
}

TEST_F(TLV2Test, SwitchingTheKindOffStopsItsStages)
{
  FManager.SetWorkChannel(FStream);
  TDSPItemC* Stage = AddLV2(Balance, {"trim=-6"});
  FManager.StartDSP(0);
  ASSERT_TRUE(LV2StageRunning(*Stage));
  FSettings.SetAllowLV2Plugins(false);
  const auto List = GetAvailableDSPs();
  EXPECT_FALSE(LV2StageRunning(*Stage));
  EXPECT_EQ(LV2Plugins(), nullptr);
  EXPECT_EQ(List->Count(), 3);
  EXPECT_EQ(Stage->State(), psActive);
  EXPECT_NEAR(Levels(1000).first - SineDb, 0.0, 0.2);
}

TEST_F(TLV2Test, PluginStateIsKeptInTheDataFolderAndRestored)
{
  // The equalizer keeps its state of its own; the stage gets a folder for it.
  FManager.SetWorkChannel(FStream);
  TDSPItemC* Stage = AddLV2(MonoEq, {"gain=-3"});
  FManager.StartDSP(0);
  FManager.SaveAllVSTParams();
  const QString Folder = LV2StateFolder(*Stage);
  ASSERT_FALSE(Folder.isEmpty());
  EXPECT_TRUE(Folder.startsWith(FData.path() + "/lv2state/"));
  EXPECT_TRUE(QFileInfo::exists(Folder + "/state.ttl"));
  const QStringList Saved = Stage->Params();
  FManager.StopDSP(0);
  // The stage keeps its folder across runs.
  FManager.StartDSP(0);
  EXPECT_TRUE(LV2StageRunning(*Stage));
  FManager.StopDSP(0);
  EXPECT_EQ(LV2StateFolder(*Stage), Folder);
  EXPECT_EQ(Stage->Params(), Saved);
  // A hand-made line cannot point outside the data folder.
  Stage->SetParams({"@state=../../etc"});
  EXPECT_TRUE(LV2StateFolder(*Stage).isEmpty());
}

} // namespace
