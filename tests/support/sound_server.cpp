/*
 * Runs a private pulseaudio process for tests and builds the module lines, the PULSE_SERVER
 * override and the test signals around it. Start launches the server with its own runtime folder
 * and waits for its socket. Pactl then drives the running server, for loading and unloading
 * modules and for asking about recorders, and Stop ends it. Freeze and Feed each keep one
 * background thread that is joined before it is replaced and in the destructor. Speech, Sine and
 * LoudRange make and measure mono float signals at FeedRate for the fed microphone.
 */
#include "support/sound_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <numbers>
#include <signal.h>
#include <unistd.h>

namespace vexmo::test {

TPrivateSoundServer::TPrivateSoundServer(QStringList AModules) : FModules(std::move(AModules)) {}

TPrivateSoundServer::~TPrivateSoundServer()
{
  // Waits for a pending SIGCONT from Freeze first, so a server held by SIGSTOP is running again
  // before Stop terminates it.
  if (FThaw.joinable())
    FThaw.join();
  StopFeeding();
  Stop();
}

void TPrivateSoundServer::Freeze(int AMilliseconds)
{
  // Assigning to a std::thread that is still joinable calls std::terminate, so an earlier thaw
  // thread must be joined first.
  if (FThaw.joinable())
    FThaw.join();
  if (!FServer || FServer->state() == QProcess::NotRunning)
    return;
  // Its own child, by process id.
  const pid_t Pid = pid_t(FServer->processId());
  ::kill(Pid, SIGSTOP);
  // The thread captures only the process id and the delay, not this; it is joined by the next
  // Freeze or by the destructor.
  FThaw = std::thread([Pid, AMilliseconds] {
    std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds));
    ::kill(Pid, SIGCONT);
  });
}

void TPrivateSoundServer::AddFedMicrophone(const QString& ASource, const QString& ADescription)
{
  if (!FDir)
    FDir = std::make_unique<QTemporaryDir>();
  // The FIFO lies in the runtime folder and is named after the source, e.g. "vmic" gives
  // "vmic.fifo"; Feed opens this path.
  FFifo = FDir->filePath(ASource + QStringLiteral(".fifo"));
  // Appended to FModules only, so the source exists from the next Start on.
  FModules << PipeSource(ASource, FFifo, QStringLiteral("float32le"), FeedRate, 1) +
                  QStringLiteral(" source_properties=device.description=") + ADescription;
}

bool TPrivateSoundServer::Start()
{
  FSkipReason.clear();
  const QString Program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
  if (Program.isEmpty()) {
    FSkipReason = "pulseaudio is not installed, so no sound server can be started";
    return false;
  }
  if (!FDir)
    FDir = std::make_unique<QTemporaryDir>();
  if (!FDir->isValid()) {
    FSkipReason = "no temporary folder for the sound server's runtime files";
    return false;
  }
  // The server refuses a runtime folder that others may enter.
  QFile::setPermissions(FDir->path(),
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  // With XDG_RUNTIME_DIR set to the folder, the socket is expected at pulse/native; a file left
  // from an earlier run is removed, so the wait below does not mistake it for the new server's
  // socket.
  const QString Socket = FDir->filePath(QStringLiteral("pulse/native"));
  QFile::remove(Socket);
  // The "unix:<path>" form serves both as PULSE_SERVER and as pactl's -s argument.
  FAddress = ("unix:" + Socket).toLocal8Bit();

  FServer = std::make_unique<QProcess>();
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir->path());
  Env.remove(QStringLiteral("PULSE_SERVER"));
  FServer->setProcessEnvironment(Env);
  // --daemonize=no keeps the server as this QProcess's own child, so its process id is the
  // server's; --exit-idle-time=-1 keeps it from exiting while no client is connected.
  QStringList Arguments = {"-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                           "--disallow-exit"};
  for (const QString& Module : FModules)
    Arguments << "-L" << Module;
  // Loaded last, so that the socket appears once every other module is there.
  Arguments << "-L"
            << "module-native-protocol-unix auth-anonymous=1";
  FServer->start(Program, Arguments);

  const bool HavePactl = !QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty();
  // Polls up to 100 times at 100 ms, about ten seconds. The server counts as ready once the socket
  // exists and, if pactl is installed, "pactl info" succeeds. A process that has exited ends the
  // wait at once.
  for (int I = 0; I < 100; ++I) {
    if (FServer->state() == QProcess::NotRunning)
      break;
    if (QFileInfo::exists(Socket) && (!HavePactl || Pactl({"info"})))
      return true;
    QThread::msleep(100);
  }
  // Killed and waited for before its standard error is read, so the skip reason holds all of its
  // output.
  FServer->kill();
  FServer->waitForFinished();
  FSkipReason = "the private pulseaudio server did not start: " +
                QString::fromLocal8Bit(FServer->readAllStandardError()).toStdString();
  FServer.reset();
  return false;
}

void TPrivateSoundServer::Stop()
{
  if (!FServer)
    return;
  // QProcess signals its own child by process id.
  if (FServer->state() != QProcess::NotRunning) {
    // Asks politely first and kills only if the server is still there after five seconds.
    FServer->terminate();
    if (!FServer->waitForFinished(5000)) {
      FServer->kill();
      FServer->waitForFinished();
    }
  }
  FServer.reset();
}

bool TPrivateSoundServer::Running() const
{
  return FServer && FServer->state() != QProcess::NotRunning;
}

QString TPrivateSoundServer::Dir() const
{
  return FDir ? FDir->path() : QString();
}

bool TPrivateSoundServer::Pactl(const QStringList& AArgs, QByteArray* AOutput) const
{
  QProcess P;
  P.start(QStringLiteral("pactl"), QStringList{"-s", QString::fromLocal8Bit(FAddress)} + AArgs);
  // A pactl that does not finish within five seconds counts as a failure and leaves AOutput
  // untouched.
  if (!P.waitForFinished(5000))
    return false;
  if (AOutput)
    *AOutput = P.readAllStandardOutput().trimmed();
  return P.exitStatus() == QProcess::NormalExit && P.exitCode() == 0;
}

int TPrivateSoundServer::LoadModule(const QString& AName, const QStringList& AArgs) const
{
  QByteArray Index;
  if (!Pactl(QStringList{"load-module", AName} + AArgs, &Index))
    return -1;
  // pactl load-module prints the new module's index, which the trimmed output turns into a number
  // here.
  return Index.toInt();
}

bool TPrivateSoundServer::UnloadModule(int AIndex) const
{
  return Pactl({"unload-module", QString::number(AIndex)});
}

bool TPrivateSoundServer::HasRecorder() const
{
  QByteArray Outputs;
  // Any line in the short list of source outputs counts as a recorder; a pactl that times out
  // leaves Outputs empty, so none is reported.
  Pactl({"list", "short", "source-outputs"}, &Outputs);
  return !Outputs.isEmpty();
}

void TPrivateSoundServer::Feed(std::vector<float> ASamples)
{
  // Joins any earlier feeder before the flag is cleared, so at most one thread writes the FIFO.
  StopFeeding();
  FStopFeeding = false;
  FFeeder = std::thread([this, Samples = std::move(ASamples)] {
    // Blocks until the pipe source has the FIFO open for reading.
    const int Fd = ::open(QFile::encodeName(FFifo).constData(), O_WRONLY | O_CLOEXEC);
    if (Fd < 0)
      return;
    using namespace std::chrono;
    // 441 samples, 10 ms of audio at 44100 Hz.
    const size_t Block = FeedRate / 100;
    const std::vector<float> Silence(Block, 0.0f);
    auto Next = steady_clock::now();
    for (size_t At = 0; !FStopFeeding; At += Block) {
      const float* From = At < Samples.size() ? Samples.data() + At : Silence.data();
      // The last block may be short: 1000 samples go out as 441, 441 and 118, and after that come
      // blocks of silence until stopped.
      const size_t N = At < Samples.size() ? std::min(Block, Samples.size() - At) : Block;
      if (::write(Fd, From, N * sizeof(float)) < 0)
        break;
      // Advances an absolute deadline by what was written: 441 samples give 10000 µs and 118 give
      // 2675 µs. Sleeping until that deadline keeps the pace from drifting with the time write
      // takes.
      Next += microseconds(N * 1000000 / FeedRate);
      std::this_thread::sleep_until(Next);
    }
    ::close(Fd);
  });
}

void TPrivateSoundServer::StopFeeding()
{
  FStopFeeding = true;
  if (FFeeder.joinable())
    FFeeder.join();
}

QString TPrivateSoundServer::NullSink(const QString& AName, int ARate)
{
  QString Line = QStringLiteral("module-null-sink");
  // An empty name or a rate of zero or less leaves that argument out, e.g. ("phones", 48000) gives
  // "module-null-sink sink_name=phones rate=48000".
  if (!AName.isEmpty())
    Line += QStringLiteral(" sink_name=") + AName;
  if (ARate > 0)
    Line += QStringLiteral(" rate=") + QString::number(ARate);
  return Line;
}

QString TPrivateSoundServer::NullSource(const QString& AName, const QString& ADescription)
{
  QString Line = QStringLiteral("module-null-source");
  if (!AName.isEmpty())
    Line += QStringLiteral(" source_name=") + AName;
  if (!ADescription.isEmpty())
    Line += QStringLiteral(" description=") + ADescription;
  return Line;
}

QString TPrivateSoundServer::SineSource(const QString& AName, int AFrequency, int ARate)
{
  return QStringLiteral("module-sine-source source_name=%1 frequency=%2 rate=%3")
      .arg(AName)
      .arg(AFrequency)
      .arg(ARate);
}

QString TPrivateSoundServer::PipeSource(const QString& AName, const QString& AFile,
                                        const QString& AFormat, int ARate, int AChannels)
{
  // The three-string arg fills %1 to %3 in one pass, so a '%' inside a file name cannot be taken
  // for a later placeholder.
  return QStringLiteral("module-pipe-source source_name=%1 file=%2 format=%3 rate=%4 channels=%5")
      .arg(AName, AFile, AFormat)
      .arg(ARate)
      .arg(AChannels);
}

TPrivateSoundServer* NewFedMicrophoneServer()
{
  auto* Server = new TPrivateSoundServer({TPrivateSoundServer::NullSink(QStringLiteral("phones"))});
  Server->AddFedMicrophone(QStringLiteral("vmic"), QStringLiteral("VMic"));
  // The result of Start is not checked here; the caller reads Running or SkipReason.
  Server->Start();
  return Server;
}

TSoundServerOverride::TSoundServerOverride(const QByteArray& AAddress)
    : FOld(qgetenv("PULSE_SERVER")), FHad(qEnvironmentVariableIsSet("PULSE_SERVER"))
{
  qputenv("PULSE_SERVER", AAddress);
}

TSoundServerOverride::~TSoundServerOverride()
{
  if (FHad)
    qputenv("PULSE_SERVER", FOld);
  else
    qunsetenv("PULSE_SERVER");
}

QByteArray NoSoundServerAddress(const QString& AFolder)
{
  // Nothing in this code creates the "no-server" folder, so clients find no socket at this
  // address.
  return ("unix:" + QDir(AFolder).filePath(QStringLiteral("no-server/native"))).toLocal8Bit();
}

QStringList StudioEndpoints()
{
  return {TPrivateSoundServer::NullSink(), TPrivateSoundServer::NullSource(),
          TPrivateSoundServer::NullSource(QStringLiteral("mic_a"), QStringLiteral("Studio")),
          TPrivateSoundServer::NullSource(QStringLiteral("mic_b"), QStringLiteral("Studio"))};
}

QStringList NoMicrophoneEndpoints()
{
  return {TPrivateSoundServer::NullSink()};
}

std::vector<float> Speech(const QString& AText, double ASilence)
{
  QTemporaryDir Dir;
  const QString Wav = Dir.filePath(QStringLiteral("s.wav"));
  const QString Raw = Dir.filePath(QStringLiteral("s.raw"));
  if (QProcess::execute(QStringLiteral("espeak-ng"), {"-w", Wav, AText}) != 0)
    return {};
  const QString Pad = QString::number(ASilence, 'f', 3);
  // sox turns the WAV into raw mono 32-bit float at FeedRate and pads both ends; ASilence 0.5 is
  // passed as "0.500".
  if (QProcess::execute(QStringLiteral("sox"),
                        {Wav, "-r", QString::number(TPrivateSoundServer::FeedRate), "-e", "float",
                         "-b", "32", "-c", "1", "-t", "raw", Raw, "pad", Pad, Pad}) != 0)
    return {};
  QFile F(Raw);
  if (!F.open(QIODevice::ReadOnly))
    return {};
  const QByteArray Bytes = F.readAll();
  // Trailing bytes that make up no whole float are dropped.
  std::vector<float> Samples(size_t(Bytes.size()) / sizeof(float));
  std::memcpy(Samples.data(), Bytes.constData(), Samples.size() * sizeof(float));
  return Samples;
}

std::vector<float> Sine(double ASeconds, double APeakDb, double AFreq)
{
  const int Rate = TPrivateSoundServer::FeedRate;
  std::vector<float> S(size_t(ASeconds * Rate));
  // Converts dBFS to linear amplitude: -6 dB gives 10^(-0.3), about 0.501.
  const double Amp = std::pow(10.0, APeakDb / 20.0);
  for (size_t I = 0; I < S.size(); ++I)
    S[I] = float(Amp * std::sin(2 * std::numbers::pi * AFreq * double(I) / Rate));
  return S;
}

std::pair<int64_t, int64_t> LoudRange(const std::vector<float>& ASamples, double AThresholdDb)
{
  // The threshold is converted in the same way, so -20 dB gives 0.1.
  const float T = float(std::pow(10.0, AThresholdDb / 20.0));
  // Both stay -1 when no sample is louder; Last is one past the end, so loud samples at indices 3
  // to 7 give {3, 8}.
  int64_t First = -1, Last = -1;
  for (size_t I = 0; I < ASamples.size(); ++I)
    if (std::fabs(ASamples[I]) > T) {
      if (First < 0)
        First = int64_t(I);
      Last = int64_t(I) + 1;
    }
  return {First, Last};
}

} // namespace vexmo::test
