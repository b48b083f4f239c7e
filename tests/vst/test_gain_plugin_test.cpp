// The bridge with our own test plug-in (vexmo_testgain.so): the records the program reads at fixed
// byte offsets, parameters, audio through a real stream of the audio engine, handles and the
// plug-in files the bridge must turn down.
#include "vst_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Fixture for these tests. It records the streams and instances it hands out, so TearDown can
// release them even when a test stops at a failed assertion.
class VstTestGain : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // An ASSERT in SetUp ends the test before its body runs, so no body touches an unbound bridge
    // or a missing plug-in file.
    ASSERT_TRUE(VSTBound()) << VSTBindError().toStdString();
    ASSERT_TRUE(QFile::exists(TestGainPath())) << TestGainPath().toStdString();
  }

  void TearDown() override
  {
    // Instances are detached first and the streams are freed afterwards. A test that removed an
    // instance itself must call Forget, or this loop removes it a second time.
    for (const auto& [Channel, Handle] : FLoaded)
      B.ChannelRemoveDSP(Channel, Handle);
    for (HSTREAM Stream : FStreams)
      BASS_StreamFree(Stream);
  }

  HSTREAM MakeStream(DWORD AChans, DWORD AFreq = 44100)
  {
    // A decoding stream with no data callback. Tests push their own samples through its DSP chain
    // with Process.
    const HSTREAM Stream = BASS_StreamCreate(AFreq, AChans, BASS_STREAM_DECODE, nullptr, nullptr);
    EXPECT_NE(Stream, 0u);
    FStreams.push_back(Stream);
    return Stream;
  }

  // Loads the test plug-in and removes it again after the test.
  DWORD LoadGain(DWORD AChannel)
  {
    // Loaded the way the program loads plug-ins. Only a non-zero handle is recorded for removal.
    const DWORD Handle = LoadPlugin(AChannel, TestGainPath());
    EXPECT_NE(Handle, 0u);
    if (Handle)
      FLoaded.emplace_back(AChannel, Handle);
    return Handle;
  }

  void Forget(DWORD AHandle)
  {
    // Drops every record of the handle, so TearDown does not remove an instance the test has
    // already removed.
    std::erase_if(FLoaded, [&](const auto& Entry) { return Entry.second == AHandle; });
  }

  // Initialised when the fixture object is built, before SetUp runs, so the one-time binding
  // happens before SetUp checks VSTBound().
  const TVSTBridge& B = BoundVST();
  std::vector<HSTREAM> FStreams;
  // Pairs of channel and instance handle, in load order.
  std::vector<std::pair<DWORD, DWORD>> FLoaded;
};

// Fills AFrames frames of AChans channels, channel c at level ALevels[c].
std::vector<float> ConstantBlock(size_t AFrames, const std::vector<float>& ALevels)
{
  // Interleaved layout: frame f of channel c sits at f * channels + c. Each channel is a sine of
  // 0.05 rad per frame, scaled by its level, and f + 1 keeps the first sample non-zero. With
  // levels {0.25, 0.125}, frame 0 holds about 0.0125 and 0.0062.
  std::vector<float> Samples(AFrames * ALevels.size());
  for (size_t f = 0; f < AFrames; ++f)
    for (size_t c = 0; c < ALevels.size(); ++c)
      Samples[f * ALevels.size() + c] = ALevels[c] * std::sin(0.05f * static_cast<float>(f + 1));
  return Samples;
}

// Ratio of processed to original level of channel AChannel, over the whole block.
double Ratio(const std::vector<float>& AOut, const std::vector<float>& AIn, size_t AChans,
             size_t AChannel)
{
  double Out = 0;
  double In = 0;
  // Visits only one channel's samples by stepping over whole frames. When the output is the input
  // times a fixed factor, the sum ratio is exactly that factor, e.g. about 0.063 at -24 dB. An
  // all-zero input channel would divide by zero.
  for (size_t i = AChannel; i < AIn.size(); i += AChans) {
    Out += std::fabs(AOut[i]);
    In += std::fabs(AIn[i]);
  }
  return Out / In;
}

std::vector<float> Process(HSTREAM AStream, std::vector<float> ASamples)
{
  // The samples were taken by value, so the caller's input stays intact for comparison while this
  // copy is processed in place and returned. The call must report the whole byte count.
  const DWORD Bytes = static_cast<DWORD>(ASamples.size() * sizeof(float));
  EXPECT_EQ(BASS_ChannelProcess(AStream, ASamples.data(), Bytes), Bytes);
  return ASamples;
}

std::string Text(const unsigned char* ARecord, size_t AOffset, size_t AMax)
{
  const char* Start = reinterpret_cast<const char*>(ARecord + AOffset);
  // strnlen bounds the read to the field's size, so a field without a terminating zero yields at
  // most AMax characters instead of running into the next field.
  return std::string(Start, strnlen(Start, AMax));
}

uint32_t Word(const unsigned char* ARecord, size_t AOffset)
{
  uint32_t Value;
  // memcpy reads 32 bits at any offset without an unaligned or type-punned access, in the
  // machine's byte order.
  std::memcpy(&Value, ARecord + AOffset, sizeof(Value));
  return Value;
}

} // namespace

TEST_F(VstTestGain, InfoRecordHasNamesAndEditorAtTheirOffsets)
{
  const DWORD Handle = LoadGain(0);
  // A byte buffer, read at the offsets the program uses; the guard bytes after the 288 of the
  // record must stay untouched.
  unsigned char Record[288 + 32];
  // The whole buffer, guard bytes included, is filled with 0xAB, so any byte the bridge writes
  // past 288 shows up below.
  std::memset(Record, 0xAB, sizeof(Record));
  // The bridge fills a raw byte buffer through the record type. The checks then read it by offset,
  // so a layout mismatch cannot hide behind the field names.
  ASSERT_TRUE(B.GetInfo(Handle, reinterpret_cast<BASS_VST_INFO*>(Record)));
  EXPECT_EQ(Text(Record, 8, 80), "Vexmo Test Gain");
  EXPECT_EQ(Text(Record, 180, 80), "Vexmo");
  EXPECT_EQ(Word(Record, 276), 1u);
  // Editors often build their user interface to tell their size, which needs a display; without
  // one the size stays unknown rather than risking the plug-in.
  const bool Display = HaveXDisplay();
  EXPECT_EQ(Word(Record, 280), Display ? 320u : 0u);
  EXPECT_EQ(Word(Record, 284), Display ? 200u : 0u);
  // Only the 32 guard bytes are checked here. ASSERT stops at the first overwritten byte and names
  // its position.
  for (size_t i = 288; i < sizeof(Record); ++i)
    ASSERT_EQ(Record[i], 0xAB) << "written past the record at byte " << i;

  const auto* Info = reinterpret_cast<const BASS_VST_INFO*>(Record);
  EXPECT_EQ(Info->params, 3u);
  EXPECT_EQ(Info->inputs, 2u);
  EXPECT_EQ(Info->outputs, 2u);
  // The instance was loaded on channel 0, not on a stream, so it reports no channels. The mono
  // test shows a one-channel stream giving 1.
  EXPECT_EQ(Info->chans, 0u);
  // The unique ID packs four characters, the first in the highest byte.
  EXPECT_EQ(Info->uniqueID, static_cast<DWORD>(('V' << 24) | ('x' << 16) | ('T' << 8) | 'g'));
}

TEST_F(VstTestGain, ParametersHaveNamesUnitsAndDisplayTexts)
{
  const DWORD Handle = LoadGain(0);
  // ASSERT, because the loop below reads indexes 0 to 2.
  ASSERT_EQ(B.GetParamCount(Handle), 3);

  struct TCase
  {
    const char* Name;
    const char* Unit;
    float Default;
    const char* DefaultText;
  };
  const TCase Cases[] = {
      {"Gain", "dB", 0.5f, "0.0"}, {"Pan", "", 0.5f, "C"}, {"Mix", "%", 1.0f, "100"}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(Cases[i].Name);
    // Each parameter record is 48 bytes: three 16-byte text fields at offsets 0, 16 and 32,
    // followed by 16 guard bytes.
    unsigned char Record[48 + 16];
    std::memset(Record, 0xAB, sizeof(Record));
    ASSERT_TRUE(B.GetParamInfo(Handle, i, reinterpret_cast<BASS_VST_PARAM_INFO*>(Record)));
    EXPECT_EQ(Text(Record, 0, 16), Cases[i].Name);
    EXPECT_EQ(Text(Record, 16, 16), Cases[i].Unit);
    EXPECT_EQ(Text(Record, 32, 16), Cases[i].DefaultText);
    for (size_t k = 48; k < sizeof(Record); ++k)
      ASSERT_EQ(Record[k], 0xAB) << "written past the record at byte " << k;
    EXPECT_FLOAT_EQ(B.GetParam(Handle, i), Cases[i].Default);
  }

  BASS_VST_PARAM_INFO Info{};
  // Index 3 is one past the last parameter and -1 is below the range. Both are refused, and
  // GetParam answers 0 for the missing index.
  EXPECT_FALSE(B.GetParamInfo(Handle, 3, &Info));
  EXPECT_FALSE(B.GetParamInfo(Handle, -1, &Info));
  EXPECT_FALSE(B.SetParam(Handle, 3, 0.5f));
  EXPECT_EQ(B.GetParam(Handle, 3), 0.0f);
}

TEST_F(VstTestGain, SetParamChangesValueAndDisplayClampedToTheNormalRange)
{
  const DWORD Handle = LoadGain(0);
  struct TCase
  {
    int Index;
    float Sent;
    float Stored;
    const char* Display;
  };
  // The table fits gain dB = 48 * v - 24, so 0.75 gives 12.0 and 0 gives -24.0. Out-of-range
  // values are clamped to 0..1, and NaN is stored as 0.
  const TCase Cases[] = {
      {0, 1.0f, 1.0f, "24.0"},   {0, 0.75f, 0.75f, "12.0"}, {0, 0.0f, 0.0f, "-24.0"},
      {0, -1.0f, 0.0f, "-24.0"}, // the parameter window's left end
      {0, 7.5f, 1.0f, "24.0"},   {1, 0.0f, 0.0f, "L100"},   {1, 0.75f, 0.75f, "R50"},
      {2, 0.25f, 0.25f, "25"},   {2, NAN, 0.0f, "0"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "param " << Case.Index << " <- " << Case.Sent);
    // SetParam reports success even for values out of range: it clamps them rather than refusing
    // them.
    ASSERT_TRUE(B.SetParam(Handle, Case.Index, Case.Sent));
    EXPECT_FLOAT_EQ(B.GetParam(Handle, Case.Index), Case.Stored);
    BASS_VST_PARAM_INFO Info{};
    ASSERT_TRUE(B.GetParamInfo(Handle, Case.Index, &Info));
    EXPECT_STREQ(Info.display, Case.Display);
  }
}

TEST_F(VstTestGain, TwoInstancesHaveTheirOwnHandlesAndParameters)
{
  const DWORD First = LoadGain(0);
  const DWORD Second = LoadGain(0);
  // Two loads of the same file on one channel are separate instances: changing the first leaves
  // the second at its 0.5 default.
  ASSERT_NE(First, Second);
  B.SetParam(First, 0, 0.9f);
  EXPECT_FLOAT_EQ(B.GetParam(First, 0), 0.9f);
  EXPECT_FLOAT_EQ(B.GetParam(Second, 0), 0.5f);

  // A freed handle is dead for good, and the next instance gets a new one.
  ASSERT_TRUE(B.ChannelRemoveDSP(0, First));
  Forget(First);
  // A dead handle reads as having no parameters, and removing it again fails.
  EXPECT_EQ(B.GetParamCount(First), 0);
  EXPECT_FALSE(B.ChannelRemoveDSP(0, First));
  const DWORD Third = LoadGain(0);
  // The third handle differs from both earlier ones, so the freed handle was not handed out again.
  EXPECT_NE(Third, First);
  EXPECT_NE(Third, Second);
}

TEST_F(VstTestGain, ProcessingFollowsGainPanAndMix)
{
  struct TCase
  {
    const char* Name;
    float Gain, Pan, Mix;
    double Left, Right; // expected level ratios
  };
  // Converts decibels to a linear amplitude factor: Db(12) = 10^0.6 ≈ 3.98, Db(-24) ≈ 0.063 and
  // Db(24) ≈ 15.85.
  const auto Db = [](double ADb) { return std::pow(10.0, ADb / 20.0); };
  // Pan lowers only the far side, so 0.75 halves the left and keeps the right. Mix blends dry and
  // wet: half wet at +24 dB gives 0.5 + 0.5 * 15.85 ≈ 8.42.
  const TCase Cases[] = {
      {"unity", 0.5f, 0.5f, 1.0f, 1.0, 1.0},
      {"+12 dB", 0.75f, 0.5f, 1.0f, Db(12), Db(12)},
      {"-24 dB", 0.0f, 0.5f, 1.0f, Db(-24), Db(-24)},
      {"full left", 0.5f, 0.0f, 1.0f, 1.0, 0.0},
      {"half right", 0.5f, 0.75f, 1.0f, 0.5, 1.0},
      {"dry", 1.0f, 0.5f, 0.0f, 1.0, 1.0},
      {"half wet +24 dB", 1.0f, 0.5f, 0.5f, 0.5 + 0.5 * Db(24), 0.5 + 0.5 * Db(24)},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Each case gets a fresh stream and instance, so no setting carries over from an earlier case.
    const HSTREAM Stream = MakeStream(2);
    const DWORD Handle = LoadGain(Stream);
    ASSERT_NE(Handle, 0u);
    B.SetParam(Handle, 0, Case.Gain);
    B.SetParam(Handle, 1, Case.Pan);
    B.SetParam(Handle, 2, Case.Mix);
    // Longer than one plug-in block, so the bridge's splitting is covered too.
    const auto In = ConstantBlock(3000, {0.25f, 0.125f});
    const auto Out = Process(Stream, In);
    EXPECT_NEAR(Ratio(Out, In, 2, 0), Case.Left, 1e-4);
    EXPECT_NEAR(Ratio(Out, In, 2, 1), Case.Right, 1e-4);
  }
}

TEST_F(VstTestGain, MonoChannelFeedsBothInputsAndGetsTheirMix)
{
  // One channel at 22050 Hz, unlike the 44100 Hz default of the other streams.
  const HSTREAM Stream = MakeStream(1, 22050);
  const DWORD Handle = LoadGain(Stream);
  ASSERT_NE(Handle, 0u);
  BASS_VST_INFO Info{};
  ASSERT_TRUE(B.GetInfo(Handle, &Info));
  // Attached to a one-channel stream, the instance reports that one channel.
  EXPECT_EQ(Info.chans, 1u);

  B.SetParam(Handle, 0, 0.75f);
  const auto In = ConstantBlock(500, {0.5f});
  // Gain 0.75 lifts both outputs by 12 dB, so their mix keeps the same ratio of about 3.98.
  EXPECT_NEAR(Ratio(Process(Stream, In), In, 1, 0), std::pow(10.0, 12.0 / 20.0), 1e-4);
  // Full left: the right output is silent, so the mono channel gets half of the left one.
  B.SetParam(Handle, 0, 0.5f);
  B.SetParam(Handle, 1, 0.0f);
  EXPECT_NEAR(Ratio(Process(Stream, In), In, 1, 0), 0.5, 1e-4);
}

TEST_F(VstTestGain, ChannelsBeyondThePluginsOutputsPassUnchanged)
{
  // Four channels against the plug-in's two outputs. At -24 dB the first two scale by about 0.063,
  // while channels 2 and 3 must come back bit for bit, hence EXPECT_EQ rather than EXPECT_NEAR.
  const HSTREAM Stream = MakeStream(4);
  const DWORD Handle = LoadGain(Stream);
  ASSERT_NE(Handle, 0u);
  B.SetParam(Handle, 0, 0.0f);
  const auto In = ConstantBlock(256, {0.1f, 0.2f, 0.3f, 0.4f});
  const auto Out = Process(Stream, In);
  EXPECT_NEAR(Ratio(Out, In, 4, 0), std::pow(10.0, -24.0 / 20.0), 1e-4);
  EXPECT_NEAR(Ratio(Out, In, 4, 1), std::pow(10.0, -24.0 / 20.0), 1e-4);
  EXPECT_EQ(Ratio(Out, In, 4, 2), 1.0);
  EXPECT_EQ(Ratio(Out, In, 4, 3), 1.0);
}

TEST_F(VstTestGain, RemovingDetachesOnlyFromTheChannelItWasAttachedTo)
{
  const HSTREAM Stream = MakeStream(2);
  const HSTREAM Other = MakeStream(2);
  const DWORD Handle = LoadGain(Stream);
  ASSERT_NE(Handle, 0u);
  B.SetParam(Handle, 0, 0.0f);
  const auto In = ConstantBlock(128, {0.5f, 0.5f});

  // Removal must name the channel the instance is attached to: another stream or channel 0 is
  // refused.
  EXPECT_FALSE(B.ChannelRemoveDSP(Other, Handle));
  EXPECT_FALSE(B.ChannelRemoveDSP(0, Handle));
  // At -24 dB the ratio is about 0.063, so any value under 0.1 shows the gain still applies.
  EXPECT_LT(Ratio(Process(Stream, In), In, 2, 0), 0.1) << "still attached after a wrong remove";

  EXPECT_TRUE(B.ChannelRemoveDSP(Stream, Handle));
  Forget(Handle);
  // With the instance gone, the output must equal the input exactly.
  EXPECT_EQ(Process(Stream, In), In);
  EXPECT_FALSE(B.ChannelRemoveDSP(Stream, Handle));
}

TEST_F(VstTestGain, InstanceOutlivesItsFreedStream)
{
  const HSTREAM Stream = MakeStream(2);
  const DWORD Handle = LoadGain(Stream);
  ASSERT_NE(Handle, 0u);
  // The stream is freed while the instance is still attached to it.
  ASSERT_TRUE(BASS_StreamFree(Stream));
  // The parameters stay usable, and removing it afterwards still frees it.
  EXPECT_EQ(B.GetParamCount(Handle), 3);
  // Removal still succeeds when given the handle of the freed stream.
  EXPECT_TRUE(B.ChannelRemoveDSP(Stream, Handle));
  Forget(Handle);
  EXPECT_EQ(B.GetParamCount(Handle), 0);
}

TEST_F(VstTestGain, TwoInstancesOnOneChannelBothProcess)
{
  const HSTREAM Stream = MakeStream(2);
  // Loaded directly with their own priorities, so they are recorded for TearDown by hand below.
  const DWORD First = LoadPlugin(Stream, TestGainPath(), 10);
  const DWORD Second = LoadPlugin(Stream, TestGainPath(), 20);
  ASSERT_NE(First, 0u);
  ASSERT_NE(Second, 0u);
  FLoaded.emplace_back(Stream, First);
  FLoaded.emplace_back(Stream, Second);
  B.SetParam(First, 0, 0.75f);   // +12 dB
  B.SetParam(Second, 0, 0.375f); // -6 dB
  const auto In = ConstantBlock(256, {0.5f, 0.5f});
  // The two gains combine: +12 dB and -6 dB (48 * 0.375 - 24) give +6 dB, a ratio of about 1.995.
  EXPECT_NEAR(Ratio(Process(Stream, In), In, 2, 0), std::pow(10.0, 6.0 / 20.0), 1e-4);
}

TEST_F(VstTestGain, ParameterChangesWhileAudioRunsOnAnotherThread)
{
  const HSTREAM Stream = MakeStream(2);
  const DWORD Handle = LoadGain(Stream);
  ASSERT_NE(Handle, 0u);
  std::atomic<bool> Stop{false};
  std::atomic<int> Blocks{0};
  std::atomic<bool> Bad{false};
  // The audio thread processes blocks until Stop is set and records problems in atomics, which the
  // main thread reads after join. The bound is the input peak of 0.5 times the +24 dB factor of
  // about 15.85, plus a small tolerance.
  std::thread Audio([&] {
    const auto Block = ConstantBlock(2048, {0.5f, 0.5f});
    while (!Stop) {
      auto Out = Block;
      BASS_ChannelProcess(Stream, Out.data(), static_cast<DWORD>(Out.size() * sizeof(float)));
      // Whatever the settings, a sample never leaves the plug-in's range (+24 dB at most).
      for (float Sample : Out)
        if (!std::isfinite(Sample) || std::fabs(Sample) > 0.5f * 15.85f + 1e-3f)
          Bad = true;
      ++Blocks;
    }
  });
  // Both sides do a fair amount of work at the same time, however the threads are scheduled.
  for (int i = 0; i < 3000 || Blocks < 300; ++i) {
    // Cycles the index through 0..2 and the value through 0.00..1.00 in steps of 0.01. The loop
    // runs at least 3000 times and goes on until the audio thread has finished 300 blocks.
    B.SetParam(Handle, i % 3, static_cast<float>(i % 101) / 100.0f);
    BASS_VST_PARAM_INFO Info{};
    B.GetParamInfo(Handle, i % 3, &Info);
    B.GetParam(Handle, i % 3);
  }
  // Fixed final settings (-24 dB, centre, fully wet), so the check after join has a known
  // expectation.
  B.SetParam(Handle, 0, 0.0f);
  B.SetParam(Handle, 1, 0.5f);
  B.SetParam(Handle, 2, 1.0f);
  Stop = true;
  // Joined before Bad is read and before this thread processes the stream itself.
  Audio.join();
  EXPECT_FALSE(Bad);
  const auto In = ConstantBlock(256, {0.5f, 0.5f});
  EXPECT_NEAR(Ratio(Process(Stream, In), In, 2, 0), std::pow(10.0, -24.0 / 20.0), 1e-4);
}

TEST_F(VstTestGain, PathsAsUtf16AndAsUtf8)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // The folder name mixes accented letters, a currency sign and a character outside the Basic
  // Multilingual Plane, which takes a surrogate pair in UTF-16.
  const QString Folder = Dir.filePath(QStringLiteral("Plug-ins Ünïcødé €𝄞"));
  ASSERT_TRUE(QDir().mkpath(Folder));
  const QString Copy = Folder + QStringLiteral("/gain ñ.so");
  ASSERT_TRUE(QFile::copy(TestGainPath(), Copy));

  const DWORD Wide = LoadPlugin(0, Copy);
  EXPECT_NE(Wide, 0u);
  const QByteArray Utf8 = Copy.toUtf8();
  // Flags 0 make the bridge read the path as 8-bit text. Priority 49 matches LoadPlugin's default.
  const DWORD Narrow = B.ChannelSetDSP(0, Utf8.constData(), 0, 49);
  EXPECT_NE(Narrow, 0u);
  for (DWORD Handle : {Wide, Narrow}) {
    if (Handle)
      FLoaded.emplace_back(0, Handle);
  }

  // The same name read as 8-bit text with the UTF-16 flag, or the other way round, names no file.
  EXPECT_EQ(B.ChannelSetDSP(0, Utf8.constData(), BASS_UNICODE, 49), 0u);
  // UTF-16 data passed without BASS_UNICODE.
  EXPECT_EQ(B.ChannelSetDSP(0, Copy.utf16(), 0, 49), 0u);
}

TEST_F(VstTestGain, FilesThatAreNoUsablePluginGiveZero)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  // A text file with a .so name, so the loader meets something that is not a library.
  QFile Text(Dir.filePath("readme.so"));
  ASSERT_TRUE(Text.open(QIODevice::WriteOnly));
  Text.write("not an ELF file\n");
  Text.close();

  const QString Cases[] = {
      BrokenPluginPath("notavst"),   // a library without an entry point
      BrokenPluginPath("nullentry"), // the entry point returns nothing
      BrokenPluginPath("badmagic"),  // the entry point returns a record without the magic
      BrokenPluginPath("throws"),    // the entry point throws
      Dir.filePath("readme.so"),     // not a library
      Dir.filePath("missing.so"),    // no file
      Dir.path(),                    // a folder
      QString(),                     // an empty name
  };
  for (const QString& Path : Cases) {
    SCOPED_TRACE(Path.toStdString());
    // Fixture paths must exist, so a missing fixture cannot pass as a refused plug-in.
    if (Path.startsWith(QStringLiteral(VEXMO_VST_FIXTURES_DIR))) {
      ASSERT_TRUE(QFile::exists(Path));
    }
    // Each case is tried twice: without a channel and on a fresh stream.
    EXPECT_EQ(LoadPlugin(0, Path), 0u);
    const HSTREAM Stream = MakeStream(2);
    EXPECT_EQ(LoadPlugin(Stream, Path), 0u);
  }
  // A null path is refused as well.
  EXPECT_EQ(B.ChannelSetDSP(0, nullptr, BASS_UNICODE, 49), 0u);
}

TEST_F(VstTestGain, UnknownChannelOrHandleIsRefused)
{
  // A made-up channel handle is refused.
  EXPECT_EQ(LoadPlugin(0x7fff1234, TestGainPath()), 0u);

  const DWORD Unknown = 0x7fff4321;
  BASS_VST_INFO Info;
  // Filled with 0xAB, so a failed call that still writes into the record is caught.
  std::memset(&Info, 0xAB, sizeof(Info));
  EXPECT_FALSE(B.GetInfo(Unknown, &Info));
  EXPECT_EQ(reinterpret_cast<unsigned char*>(&Info)[8], 0xAB) << "record touched on failure";
  BASS_VST_PARAM_INFO ParamInfo{};
  EXPECT_FALSE(B.GetParamInfo(Unknown, 0, &ParamInfo));
  EXPECT_EQ(B.GetParamCount(Unknown), 0);
  EXPECT_EQ(B.GetParam(Unknown, 0), 0.0f);
  EXPECT_FALSE(B.SetParam(Unknown, 0, 0.5f));
  EXPECT_FALSE(B.EmbedEditor(Unknown, 0));
  EXPECT_FALSE(B.ChannelRemoveDSP(0, Unknown));
  // Handle 0 is refused too.
  EXPECT_FALSE(B.ChannelRemoveDSP(0, 0));
}

TEST_F(VstTestGain, EditorIsRefusedWithoutDisplay)
{
  // Only the case without a display is covered here.
  if (HaveXDisplay())
    GTEST_SKIP() << "an X display is available; the VstEditor tests cover embedding";
  const DWORD Handle = LoadGain(0);
  // Without a display, a real window is refused while window 0 is accepted.
  EXPECT_FALSE(B.EmbedEditor(Handle, 0x400001));
  EXPECT_TRUE(B.EmbedEditor(Handle, 0));
}
