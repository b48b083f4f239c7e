// A private PulseAudio server for one test or one suite: its own 0700 runtime folder (removed
// afterwards), a socket that only the tests' PULSE_SERVER points at, the modules given at start
// and more loaded later with pactl. It is stopped by its own process id, never by name.
//
// Microphones the suites use: a sine source, a pipe source the test writes itself, a pipe
// source that the server feeds from a thread at real-time pace (AddFedMicrophone, Feed), or
// none at all.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vexmo::test {

class TPrivateSoundServer
{
public:
  // The rate of the fed microphone (mono, 32-bit float) and of the signals made for it below.
  static constexpr int FeedRate = 44100;

  // AModules: "-L" module lines, e.g. SineSource("vmic", 1000, 48000).
  explicit TPrivateSoundServer(QStringList AModules = {});
  ~TPrivateSoundServer();
  TPrivateSoundServer(const TPrivateSoundServer&) = delete;
  TPrivateSoundServer& operator=(const TPrivateSoundServer&) = delete;

  // Adds (before Start) a pipe source that Feed writes to: mono float at FeedRate.
  void AddFedMicrophone(const QString& ASource, const QString& ADescription);

  // Starts the server (again after Stop, at the same address); false with SkipReason() when none
  // can start here.
  bool Start();
  // Ends the server, as a crash or a restart looks to clients. The runtime folder stays until
  // the object goes.
  void Stop();
  bool Running() const;
  // Why the server could not start; empty while it runs.
  const std::string& SkipReason() const { return FSkipReason; }

  // The value for PULSE_SERVER.
  QByteArray Address() const { return FAddress; }
  // The runtime folder.
  QString Dir() const;

  // Runs pactl against this server; AOutput gets its standard output.
  bool Pactl(const QStringList& AArgs, QByteArray* AOutput = nullptr) const;
  // The new module's index, or -1.
  int LoadModule(const QString& AName, const QStringList& AArgs) const;
  bool UnloadModule(int AIndex) const;
  // Whether a recording stream is connected to a source.
  bool HasRecorder() const;
  // Holds the server still for AMilliseconds from now (SIGSTOP, SIGCONT from a thread), as a
  // machine too busy to run it does; its sources catch up afterwards.
  void Freeze(int AMilliseconds);

  // Writes ASamples into the fed microphone at real-time pace from a thread, then silence until
  // StopFeeding.
  void Feed(std::vector<float> ASamples);
  void StopFeeding();

  // Module lines.
  static QString NullSink(const QString& AName = {}, int ARate = 0);
  static QString NullSource(const QString& AName = {}, const QString& ADescription = {});
  static QString SineSource(const QString& AName, int AFrequency, int ARate);
  // AFormat as the server names it ("s16le", "float32le").
  static QString PipeSource(const QString& AName, const QString& AFile, const QString& AFormat,
                            int ARate, int AChannels);

private:
  QStringList FModules;
  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<QProcess> FServer;
  QByteArray FAddress;
  std::string FSkipReason;
  QString FFifo;
  std::thread FFeeder;
  std::thread FThaw;
  std::atomic<bool> FStopFeeding{false};
};

// The recorder's studio, started (or with SkipReason() set): a null sink "phones" for playback
// and the fed microphone "vmic" ("VMic"). The caller owns it.
TPrivateSoundServer* NewFedMicrophoneServer();

// Sets PULSE_SERVER for the lifetime of the object and restores it afterwards.
class TSoundServerOverride
{
public:
  explicit TSoundServerOverride(const QByteArray& AAddress);
  ~TSoundServerOverride();
  TSoundServerOverride(const TSoundServerOverride&) = delete;
  TSoundServerOverride& operator=(const TSoundServerOverride&) = delete;

private:
  QByteArray FOld;
  bool FHad = false;
};

// An address where no sound server listens, inside AFolder.
QByteArray NoSoundServerAddress(const QString& AFolder);

// The capture endpoints of a studio: one null sink (its monitor a loopback endpoint), the null
// source "source.null" ("Null Input") and two null sources "mic_a" and "mic_b" that share the
// description "Studio".
QStringList StudioEndpoints();
// Only the null sink: no microphone at all, the monitor of the output is the only capture
// endpoint.
QStringList NoMicrophoneEndpoints();

// Base of the tests that need a private server: one server per test suite with the modules
// that AModules gives; the tests are skipped, with the reason, where none can start.
template <QStringList (*AModules)()> class TSoundServerTestOf : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    FServer = new TPrivateSoundServer(AModules());
    FServer->Start();
  }
  static void TearDownTestSuite()
  {
    delete FServer;
    FServer = nullptr;
  }
  void SetUp() override
  {
    if (!FServer->Running())
      GTEST_SKIP() << "No sound server for this test: " << FServer->SkipReason();
    FOverride = std::make_unique<TSoundServerOverride>(FServer->Address());
  }
  void TearDown() override { FOverride.reset(); }

  static inline TPrivateSoundServer* FServer = nullptr;
  std::unique_ptr<TSoundServerOverride> FOverride;
};

// Signals for the fed microphone, at FeedRate.
// espeak-ng saying AText, with ASilence seconds of silence before and after. Empty when
// espeak-ng or sox is missing.
std::vector<float> Speech(const QString& AText, double ASilence);
// A sine of AFreq hertz at APeakDb dBFS.
std::vector<float> Sine(double ASeconds, double APeakDb, double AFreq = 1000.0);
// Frames of the first and one past the last sample louder than AThresholdDb.
std::pair<int64_t, int64_t> LoudRange(const std::vector<float>& ASamples, double AThresholdDb);

} // namespace vexmo::test
