// The endpoint list against a private sound server started for these tests.
#include "basswasapi.h"
#include "support/sound_server.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// One BASS_WASAPI_DEVICEINFO entry, with its C strings copied into std::string so they stay usable
// after the list has been read.
struct TDevice
{
  std::string Name;
  std::string Id;
  DWORD Flags;
  DWORD Freq;
};

// Asks for indexes 0, 1, 2 and so on until BASS_WASAPI_GetDeviceInfo fails, so the first failing
// index ends the list; when index 0 fails, the list is empty.
std::vector<TDevice> ListDevices()
{
  std::vector<TDevice> devices;
  BASS_WASAPI_DEVICEINFO info;
  for (DWORD i = 0; BASS_WASAPI_GetDeviceInfo(i, &info); ++i)
    devices.push_back({info.name, info.id, info.flags, info.mixfreq});
  return devices;
}

// Linear search by id. The pointer points into ADevices and is valid only while that vector lives.
const TDevice* FindDevice(const std::vector<TDevice>& ADevices, const std::string& AId)
{
  for (const TDevice& device : ADevices)
    if (device.Id == AId)
      return &device;
  return nullptr;
}

using vexmo::test::TPrivateSoundServer;
using TServerOverride = vexmo::test::TSoundServerOverride;

// A private PulseAudio server with one null sink and one null source.
class TEndpointListTest : public ::testing::Test
{
protected:
  // One server serves the whole suite. If it cannot start, its reason is kept and every test skips
  // in SetUp instead of failing.
  static void SetUpTestSuite()
  {
    FServer = new TPrivateSoundServer(
        {TPrivateSoundServer::NullSink(), TPrivateSoundServer::NullSource()});
    if (FServer->Start())
      FAddress = FServer->Address();
    else
      FSkipReason = FServer->SkipReason();
  }

  static void TearDownTestSuite()
  {
    delete FServer;
    FServer = nullptr;
  }

  void SetUp() override
  {
    if (!FSkipReason.empty())
      GTEST_SKIP() << FSkipReason;
  }

  // Shared by all tests; FAddress is filled only when Start succeeded.
  static inline TPrivateSoundServer* FServer = nullptr;
  static inline QByteArray FAddress;
  static inline std::string FSkipReason;
};

TEST_F(TEndpointListTest, SourceIsAnEnabledInputAndSinkMonitorIsLoopback)
{
  // Held for the whole test, so every listing below runs with FAddress in effect.
  TServerOverride server(FAddress);
  const std::vector<TDevice> devices = ListDevices();

  const TDevice* source = FindDevice(devices, "source.null");
  ASSERT_NE(source, nullptr);
  // Masking three flags and comparing with two requires input and enabled to be set and loopback
  // to be clear.
  EXPECT_EQ(source->Flags & (BASS_DEVICE_INPUT | BASS_DEVICE_ENABLED | BASS_DEVICE_LOOPBACK),
            static_cast<DWORD>(BASS_DEVICE_INPUT | BASS_DEVICE_ENABLED));
  EXPECT_FALSE(source->Name.empty());
  EXPECT_GT(source->Freq, 0u);

  const TDevice* monitor = FindDevice(devices, "null.monitor");
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->Flags & (BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK),
            static_cast<DWORD>(BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK));
  EXPECT_TRUE(monitor->Flags & BASS_DEVICE_ENABLED);

  const TDevice* sink = FindDevice(devices, "null");
  ASSERT_NE(sink, nullptr);
  EXPECT_EQ(sink->Flags & (BASS_DEVICE_INPUT | BASS_DEVICE_LOOPBACK), 0u);

  // What the settings dialog keeps: enabled inputs that are not loopback.
  int capture = 0;
  for (const TDevice& device : devices)
    if ((device.Flags & BASS_DEVICE_INPUT) && (device.Flags & BASS_DEVICE_ENABLED) &&
        !(device.Flags & BASS_DEVICE_LOOPBACK))
      ++capture;
  // Only source.null qualifies: the monitor is loopback and the sink is not an input.
  EXPECT_EQ(capture, 1);
}

TEST_F(TEndpointListTest, TextsOutliveLaterEnumerations)
{
  TServerOverride server(FAddress);
  BASS_WASAPI_DEVICEINFO first{};
  ASSERT_TRUE(BASS_WASAPI_GetDeviceInfo(0, &first));
  // Copied now; after two more full listings, first's own strings must still read the same.
  const std::string name = first.name;
  const std::string id = first.id;
  ListDevices();
  ListDevices();
  EXPECT_EQ(name, first.name);
  EXPECT_EQ(id, first.id);

  BASS_WASAPI_DEVICEINFO past{};
  // Index 1000 is past any device of this server.
  EXPECT_FALSE(BASS_WASAPI_GetDeviceInfo(1000, &past));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DEVICE);
}

TEST(TEndpointListNoServerTest, ListIsEmptyAndQuiet)
{
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A socket path inside an empty temporary folder, so no server answers there.
  TServerOverride server(("unix:" + dir.filePath("no-server/native")).toLocal8Bit());

  // Catch anything written to the standard error while listing.
  std::fflush(stderr);
  const QString capturePath = dir.filePath("stderr.txt");
  FILE* capture = std::fopen(capturePath.toLocal8Bit().constData(), "w");
  ASSERT_NE(capture, nullptr);
  // The standard error descriptor is saved, pointed at the file during the listing, and then
  // restored.
  const int saved = dup(fileno(stderr));
  dup2(fileno(capture), fileno(stderr));
  const std::vector<TDevice> devices = ListDevices();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  std::fclose(capture);

  EXPECT_TRUE(devices.empty());
  // An empty file shows that the failed connection wrote nothing to the standard error.
  EXPECT_EQ(QFileInfo(capturePath).size(), 0);
}

} // namespace
