// The built-in effects measured with sine signals pushed through a decoding stream.
#include "bass.h"
#include "bass_fx.h"
#include "signal_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vexmo::audio::test;

namespace {

// Stereo, so samples are interleaved first channel, second channel; the third argument of RmsDb
// and PeakDb picks the channel, 0 or 1, and the mask test walks channel 0 with i += Chans.
constexpr unsigned Chans = 2;
// Every sine below is this long, so Settled and Frames * 3 / 4 are the last half and the last
// quarter second.
constexpr unsigned Frames = SampleRate;  // one second
constexpr unsigned Settled = Frames / 2; // measure after the filters have settled

// Each test gets a fresh decoding stream with no source; effects are set on it, and
// ProcessInChunks pushes a vector of samples through it and leaves the processed values in that
// same vector.
class TEffectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // BASS_STREAM_DECODE keeps the stream off any output device, so it only carries effects for
    // ProcessInChunks.
    FStream = BASS_StreamCreate(SampleRate, Chans, BASS_STREAM_DECODE, nullptr, nullptr);
    ASSERT_NE(FStream, 0u);
  }
  void TearDown() override { BASS_StreamFree(FStream); }

  // Level change in dB that the stream applies to a sine of the given frequency and peak.
  double GainAt(double AFrequency, double AAmplitude = 0.25)
  {
    // Each call pushes a new sine through the same stream, so filter state carries over from the
    // call before; measuring only from Settled on keeps that start-up out. For example, a 0.25
    // peak sine raised by a 6 dB band comes out near 0.5 peak, and the result is near 6.
    std::vector<float> samples = Sine(AFrequency, AAmplitude, Frames, Chans);
    const double before = RmsDb(samples, Chans, 0, Settled);
    // EXPECT rather than ASSERT, because gtest allows ASSERT only in functions that return void.
    EXPECT_TRUE(ProcessInChunks(FStream, samples, Chans));
    return RmsDb(samples, Chans, 0, Settled) - before;
  }

  HFX AddEq()
  {
    // The third argument is the effect priority. Each call adds another peaking equalizer, so
    // tests call this once and set all their bands on the returned handle.
    const HFX fx = BASS_ChannelSetFX(FStream, BASS_FX_BFX_PEAKEQ, 49);
    EXPECT_NE(fx, 0u);
    return fx;
  }

  // Fields in BASS_BFX_PEAKEQ order: band index, bandwidth in octaves, Q, centre in Hz, gain in
  // dB, channel mask. With Q 0 the bandwidth sets the width; a non-zero Q takes over, as
  // EqualizerWidthFromQWhenGiven checks.
  static BASS_BFX_PEAKEQ Band(int AIndex, float ACenter, float AGain, float ABandwidth = 1,
                              float AQ = 0)
  {
    return BASS_BFX_PEAKEQ{AIndex, ABandwidth, AQ, ACenter, AGain, BASS_BFX_CHANALL};
  }

  HSTREAM FStream = 0;
};

TEST_F(TEffectTest, EqualizerBandRaisesItsCentreAndSparesTwoOctavesAway)
{
  const HFX fx = AddEq();
  BASS_BFX_PEAKEQ band = Band(0, 1000, 6);
  ASSERT_TRUE(BASS_FXSetParameters(fx, &band));

  // 250 Hz and 4 kHz are two octaves below and above the 1 kHz centre of a one-octave band, so
  // both must stay near 0 dB.
  EXPECT_NEAR(GainAt(1000), 6.0, 0.5);
  EXPECT_NEAR(GainAt(250), 0.0, 0.5);
  EXPECT_NEAR(GainAt(4000), 0.0, 0.5);
}

TEST_F(TEffectTest, EqualizerWidthFromQWhenGiven)
{
  const HFX fx = AddEq();
  BASS_BFX_PEAKEQ band = Band(0, 2000, -6, /*bandwidth, ignored*/ 6, /*Q*/ 4);
  ASSERT_TRUE(BASS_FXSetParameters(fx, &band));

  EXPECT_NEAR(GainAt(2000), -6.0, 0.5);
  // A narrow band (Q 4) leaves an octave away almost alone; 6 octaves wide would not.
  EXPECT_NEAR(GainAt(1000), 0.0, 0.5);
}

TEST_F(TEffectTest, SeveralBandsWorkTogether)
{
  const HFX fx = AddEq();
  // Indexes 0 to 2 of one effect. The middle band at 0 dB is kept in the list so that it can be
  // changed later.
  const BASS_BFX_PEAKEQ bands[] = {Band(0, 250, 6), Band(1, 1000, 0), Band(2, 4000, -6)};
  for (const BASS_BFX_PEAKEQ& band : bands)
    ASSERT_TRUE(BASS_FXSetParameters(fx, &band));

  EXPECT_NEAR(GainAt(250), 6.0, 0.5);
  EXPECT_NEAR(GainAt(1000), 0.0, 0.5);
  EXPECT_NEAR(GainAt(4000), -6.0, 0.5);

  // Changing one band later keeps the others.
  BASS_BFX_PEAKEQ changed = Band(1, 1000, 3);
  ASSERT_TRUE(BASS_FXSetParameters(fx, &changed));
  // 4 kHz is two octaves from the changed band, so its -6 dB would move only if band 2 had been
  // lost.
  EXPECT_NEAR(GainAt(1000), 3.0, 0.5);
  EXPECT_NEAR(GainAt(4000), -6.0, 0.5);
}

TEST_F(TEffectTest, FlatEqualizerLeavesSamplesBitForBit)
{
  // What the program attaches when an equalizer stage is switched on: the band layout at 0 dB.
  const HFX fx = AddEq();
  // Ten centres an octave apart, each 2.5 octaves wide, so neighbouring bands overlap.
  const float centres[] = {31, 62, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};
  for (int i = 0; i < 10; ++i) {
    BASS_BFX_PEAKEQ band = Band(i, centres[i], 0, 2.5f);
    ASSERT_TRUE(BASS_FXSetParameters(fx, &band));
  }
  std::vector<float> samples = Sine(440, 0.5, 4096, Chans);
  const std::vector<float> original = samples;
  ASSERT_TRUE(ProcessInChunks(FStream, samples, Chans));
  // This is exact equality, not a dB tolerance: a 0 dB band must pass every sample through
  // unchanged.
  EXPECT_EQ(samples, original);
}

// One equalizer of many bands, some of one channel only and one flat, gives bit for bit what the
// same bands give as one equalizer each, in the same order.
TEST_F(TEffectTest, ManyBandsGiveTheBandByBandResultBitForBit)
{
  // Nine bands: band 2 is flat, band 4 works on the first channel only and band 8 on the second
  // only, and 60 Hz comes last although it is the lowest.
  BASS_BFX_PEAKEQ bands[] = {Band(0, 125, 5),  Band(1, 250, 6),   Band(2, 500, 0),
                             Band(3, 1000, 3), Band(4, 2000, -4), Band(5, 4000, -6),
                             Band(6, 8000, 2), Band(7, 12000, 1), Band(8, 60, -2)};
  bands[4].lChannel = BASS_BFX_CHAN1;
  bands[8].lChannel = BASS_BFX_CHAN2;
  const HFX whole = AddEq();
  // A second stream that carries one equalizer per band, in the same order as the bands.
  const HSTREAM separate =
      BASS_StreamCreate(SampleRate, Chans, BASS_STREAM_DECODE, nullptr, nullptr);
  ASSERT_NE(separate, 0u);
  for (BASS_BFX_PEAKEQ& band : bands) {
    ASSERT_TRUE(BASS_FXSetParameters(whole, &band));
    const HFX one = BASS_ChannelSetFX(separate, BASS_FX_BFX_PEAKEQ, 49);
    BASS_BFX_PEAKEQ first = band;
    // Each separate effect holds only its one band, in slot 0, while the whole effect keeps the
    // original indexes.
    first.lBand = 0;
    ASSERT_TRUE(BASS_FXSetParameters(one, &first));
  }
  std::vector<float> samples = Sine(300, 0.2, Frames, Chans);
  for (size_t i = 0; i < samples.size(); i += 7)
    samples[i] += 0.1f * std::sin(float(i)); // something in every band, different per channel
  std::vector<float> expected = samples;
  // Both vectors start from the same input: samples goes through the one many-band equalizer,
  // expected through the chain of single-band ones.
  ASSERT_TRUE(ProcessInChunks(FStream, samples, Chans));
  ASSERT_TRUE(ProcessInChunks(separate, expected, Chans));
  // TearDown frees only FStream, so this second stream is freed here.
  BASS_StreamFree(separate);
  // Compared as a single boolean, so a failure reports false rather than printing two one-second
  // vectors.
  EXPECT_TRUE(samples == expected);
}

TEST_F(TEffectTest, EqualizerChannelMaskSelectsChannels)
{
  const HFX fx = AddEq();
  BASS_BFX_PEAKEQ band = Band(0, 1000, 6);
  // CHAN2 is the second channel, index 1 in the interleaved vector.
  band.lChannel = BASS_BFX_CHAN2;
  ASSERT_TRUE(BASS_FXSetParameters(fx, &band));

  std::vector<float> samples = Sine(1000, 0.25, Frames, Chans);
  const std::vector<float> original = samples;
  ASSERT_TRUE(ProcessInChunks(FStream, samples, Chans));
  EXPECT_NEAR(RmsDb(samples, Chans, 1, Settled) - RmsDb(original, Chans, 1, Settled), 6.0, 0.5);
  // With two channels, every even index belongs to the first channel, which must come out bit for
  // bit unchanged.
  for (size_t i = 0; i < samples.size(); i += Chans)
    ASSERT_EQ(samples[i], original[i]) << "frame " << i / Chans;
}

TEST_F(TEffectTest, EqualizerGetReturnsWhatWasSet)
{
  const HFX fx = AddEq();
  // In Band's field order: band 3, 2.5 octaves, Q 0, 8 kHz, -4 dB, all channels.
  BASS_BFX_PEAKEQ set = {3, 2.5f, 0, 8000, -4, BASS_BFX_CHANALL};
  ASSERT_TRUE(BASS_FXSetParameters(fx, &set));

  BASS_BFX_PEAKEQ got{};
  // lBand is an input to Get: it chooses which band's values are returned.
  got.lBand = 3;
  ASSERT_TRUE(BASS_FXGetParameters(fx, &got));
  EXPECT_EQ(got.lBand, 3);
  EXPECT_EQ(got.fBandwidth, 2.5f);
  EXPECT_EQ(got.fQ, 0.0f);
  EXPECT_EQ(got.fCenter, 8000.0f);
  EXPECT_EQ(got.fGain, -4.0f);
  EXPECT_EQ(got.lChannel, BASS_BFX_CHANALL);

  // A band never set has no values to report.
  BASS_BFX_PEAKEQ unknown{};
  unknown.lBand = 4;
  // Band 4 lies within the index range but was never set.
  EXPECT_FALSE(BASS_FXGetParameters(fx, &unknown));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
}

TEST_F(TEffectTest, EqualizerRefusesValuesOutOfRangeAndKeepsTheBand)
{
  const HFX fx = AddEq();
  // The band that every refused case below tries to overwrite.
  BASS_BFX_PEAKEQ good = Band(0, 1000, 5);
  ASSERT_TRUE(BASS_FXSetParameters(fx, &good));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct
  {
    const char* What;
    BASS_BFX_PEAKEQ Params;
  } cases[] = {
      {"negative band", Band(-1, 1000, 5)},
      {"band past the last", Band(64, 1000, 5)},
      {"centre 0", Band(0, 0, 5)},
      {"centre at half the sample rate", Band(0, 22050, 5)},
      {"centre not a number", Band(0, nan, 5)},
      {"gain too high", Band(0, 1000, 61)},
      {"gain not a number", Band(0, 1000, nan)},
      {"no width at all", Band(0, 1000, 5, 0, 0)},
      {"negative Q", Band(0, 1000, 5, 1, -1)},
  };
  // NaN centres and gains are included because both less-than and greater-than comparisons are
  // false for NaN, so a plain range check would let them pass.
  for (const auto& c : cases) {
    EXPECT_FALSE(BASS_FXSetParameters(fx, &c.Params)) << c.What;
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM) << c.What;
  }
  BASS_BFX_PEAKEQ got{};
  // got is zeroed, so lBand 0 asks for the band set above; 1 kHz and 5 dB show that no refused
  // call changed it.
  ASSERT_TRUE(BASS_FXGetParameters(fx, &got));
  EXPECT_EQ(got.fCenter, 1000.0f);
  EXPECT_EQ(got.fGain, 5.0f);
  // This checks the sound as well as the stored values.
  EXPECT_NEAR(GainAt(1000), 5.0, 0.5);
}

TEST_F(TEffectTest, EqualizerWidestHighestBandStaysFinite)
{
  // The band layout allows 6 octaves wide bands up to 20 kHz at 44.1 kHz.
  const HFX fx = AddEq();
  // 22000 Hz lies just under the refused 22050, and the band is 6 octaves wide with 10 dB of gain.
  BASS_BFX_PEAKEQ band = Band(0, 22000, 10, 6);
  ASSERT_TRUE(BASS_FXSetParameters(fx, &band));
  std::vector<float> samples = Sine(1000, 0.25, 8192, Chans);
  ASSERT_TRUE(ProcessInChunks(FStream, samples, Chans));
  // Only finiteness is checked: NaN or infinity from an unstable filter fails here, while any
  // level is accepted.
  for (float sample : samples)
    ASSERT_TRUE(std::isfinite(sample));
}

struct TCompressorCase
{
  const char* What;
  double InputPeakDb;
  // Fields in order: make-up gain in dB, threshold in dB, ratio, attack and release in ms, channel
  // mask.
  BASS_BFX_COMPRESSOR2 Params;
  double ExpectedPeakDb;
};

// gtest prints a test parameter through a PrintTo it finds next to the type; without one, a
// failure would show this struct as raw bytes.
void PrintTo(const TCompressorCase& ACase, std::ostream* AOut)
{
  *AOut << ACase.What;
}

class TCompressorTest : public TEffectTest, public ::testing::WithParamInterface<TCompressorCase>
{};

TEST_P(TCompressorTest, SteadyStateLevelFollowsThresholdAndRatio)
{
  const TCompressorCase& c = GetParam();
  // Set directly rather than through AddEq, which makes a peaking equalizer.
  const HFX fx = BASS_ChannelSetFX(FStream, BASS_FX_BFX_COMPRESSOR2, 49);
  ASSERT_NE(fx, 0u);
  ASSERT_TRUE(BASS_FXSetParameters(fx, &c.Params));

  // Converts the peak in dB to a linear amplitude: -6 dB gives 10^-0.3, about 0.5.
  std::vector<float> samples = Sine(1000, std::pow(10.0, c.InputPeakDb / 20), Frames, Chans);
  ASSERT_TRUE(ProcessInChunks(FStream, samples, Chans));
  // The peak is measured over the last quarter second, long after the attack.
  EXPECT_NEAR(PeakDb(samples, Chans, Frames * 3 / 4), c.ExpectedPeakDb, 0.5);
}

// For the reset values, -6 dB is 10 dB over -16; at ratio 5 that leaves 2 dB over, -14, and the 4
// dB make-up gain gives -10. Below the threshold only the make-up gain acts: -30 + 6 = -24.
INSTANTIATE_TEST_SUITE_P(
    Levels, TCompressorTest,
    ::testing::Values(
        // Above the threshold the level rises by 1/ratio dB per dB: -20 + 14 / 4.
        TCompressorCase{"ratio 4", -6, {0, -20, 4, 10, 200, BASS_BFX_CHANALL}, -16.5},
        TCompressorCase{"ratio 2", -6, {0, -20, 2, 10, 200, BASS_BFX_CHANALL}, -13},
        // The program's own reset values: gain 4, threshold -16, ratio 5.
        TCompressorCase{"reset values", -6, {4, -16, 5, 10, 200, BASS_BFX_CHANALL}, -10},
        TCompressorCase{"below the threshold", -30, {0, -20, 4, 10, 200, BASS_BFX_CHANALL}, -30},
        TCompressorCase{"make-up gain only", -30, {6, -20, 4, 10, 200, BASS_BFX_CHANALL}, -24},
        TCompressorCase{"ratio 1", -6, {0, -20, 1, 10, 200, BASS_BFX_CHANALL}, -6},
        TCompressorCase{
            "instant attack and release", -6, {0, -20, 4, 0, 0, BASS_BFX_CHANALL}, -16.5}),
    [](const auto& AInfo) {
      // gtest test names may hold only letters, digits and underscores, so every other character
      // of What becomes '_'; for example, "ratio 4" becomes ratio_4.
      std::string name = AInfo.param.What;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
          ch = '_';
      return name;
    });

TEST_F(TEffectTest, CompressorReleasesAfterALoudPassage)
{
  const HFX fx = BASS_ChannelSetFX(FStream, BASS_FX_BFX_COMPRESSOR2, 49);
  BASS_BFX_COMPRESSOR2 params = {0, -20, 4, 10, 100, BASS_BFX_CHANALL};
  ASSERT_TRUE(BASS_FXSetParameters(fx, &params));

  // A 0.5 peak is about -6 dB, 14 dB over the threshold, so the gain is pulled down hard by the
  // time the loud part ends.
  std::vector<float> loud = Sine(1000, 0.5, Frames, Chans);
  ASSERT_TRUE(ProcessInChunks(FStream, loud, Chans));
  // Right after the loud part a quiet sine is still held down, a second later it is not.
  std::vector<float> quiet = Sine(1000, 0.01, Frames, Chans);
  // Taken before processing, as the level of the untouched quiet sine.
  const double quietDb = PeakDb(quiet, Chans, 0);
  ASSERT_TRUE(ProcessInChunks(FStream, quiet, Chans));
  // The first 441 frames must come out more than 3 dB under the input, and from half a second on
  // they must be within 0.1 dB of it.
  EXPECT_LT(PeakDb(std::vector<float>(quiet.begin(), quiet.begin() + 441 * Chans), Chans, 0),
            quietDb - 3);
  EXPECT_NEAR(PeakDb(quiet, Chans, Frames / 2), quietDb, 0.1);
}

TEST_F(TEffectTest, CompressorGetReturnsDefaultsThenWhatWasSet)
{
  const HFX fx = BASS_ChannelSetFX(FStream, BASS_FX_BFX_COMPRESSOR2, 49);
  ASSERT_NE(fx, 0u);
  BASS_BFX_COMPRESSOR2 got{};
  ASSERT_TRUE(BASS_FXGetParameters(fx, &got));
  EXPECT_EQ(got.fRatio, 1.0f); // does nothing until set

  // The same reset values as in the level cases above.
  BASS_BFX_COMPRESSOR2 set = {4, -16, 5, 10, 200, BASS_BFX_CHANALL};
  ASSERT_TRUE(BASS_FXSetParameters(fx, &set));
  ASSERT_TRUE(BASS_FXGetParameters(fx, &got));
  EXPECT_EQ(got.fGain, 4.0f);
  EXPECT_EQ(got.fThreshold, -16.0f);
  EXPECT_EQ(got.fRatio, 5.0f);
  EXPECT_EQ(got.fAttack, 10.0f);
  EXPECT_EQ(got.fRelease, 200.0f);
  EXPECT_EQ(got.lChannel, BASS_BFX_CHANALL);

  // Lines of a stored stage that do not parse become 0: a ratio of 0 is refused, nothing changes.
  const BASS_BFX_COMPRESSOR2 refused[] = {{0, 0, 0, 0, 0, BASS_BFX_CHANALL},
                                          {0, 3, 2, 10, 200, BASS_BFX_CHANALL},
                                          {0, -20, 2, -1, 200, BASS_BFX_CHANALL},
                                          {0, -20, 2, 10, 6000, BASS_BFX_CHANALL},
                                          {std::nanf(""), -20, 2, 10, 200, BASS_BFX_CHANALL}};
  // Besides the all-zero line, the rows are refused for a threshold of +3 dB, a negative attack, a
  // 6000 ms release and a NaN gain. The values read back afterwards must still be the ones set
  // above.
  for (const BASS_BFX_COMPRESSOR2& params : refused)
    EXPECT_FALSE(BASS_FXSetParameters(fx, &params));
  ASSERT_TRUE(BASS_FXGetParameters(fx, &got));
  EXPECT_EQ(got.fRatio, 5.0f);
  EXPECT_EQ(got.fThreshold, -16.0f);
}

TEST_F(TEffectTest, UnknownEffectTypeIsRefused)
{
  // No handle is returned, and the error code names the type as the cause.
  EXPECT_EQ(BASS_ChannelSetFX(FStream, 0x10005, 49), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLTYPE);
}

} // namespace
