#include "dsp/live_microphone.h"

#include "audio/basswasapi.h"
#include "base/localisation.h"
#include "dsp/dsp_manager.h"
#include "settings/system_ini.h"

#include <QDateTime>
#include <QFileInfo>
#include <climits>
#include <cmath>

namespace {

// Below -400 dBFS nothing is sound: only filters ringing out in silence, on into subnormal
// numbers.
constexpr float CTinyLevel = 1e-20f;

// The last stage of the channel: what a plug-in left that is no number (NaN, infinity) or is
// vanishingly small becomes silence, before the meter, the take and the headphones get it.
void SanitiseProc(HDSP, DWORD, void* ABuffer, DWORD ALength, void*)
{
  auto* Samples = static_cast<float*>(ABuffer);
  for (DWORD I = 0; I < ALength / sizeof(float); ++I)
    if (!(std::fabs(Samples[I]) >= CTinyLevel && std::fabs(Samples[I]) < HUGE_VALF))
      Samples[I] = 0.0f;
}

} // namespace

TMicrophone ConfiguredMicrophone(TSystemIni* ASystemIni)
{
  TMicrophone Mic;
  TInputDevice* Input = ASystemIni ? ASystemIni->Inputs().Items(0) : nullptr;
  if (Input) {
    // ":default" and the like name the server's default rather than a source.
    if (!Input->DeviceID().startsWith(QLatin1Char(':')))
      Mic.SourceName = Input->DeviceID();
    Mic.Chans = Input->Stereo() ? 2 : 1;
  }
  // The name the user picked it by, from the sound server's list.
  BASS_WASAPI_DEVICEINFO Info{};
  for (DWORD I = 0; !Mic.SourceName.isEmpty() && BASS_WASAPI_GetDeviceInfo(I, &Info); ++I)
    if (Info.id && QString::fromUtf8(Info.id) == Mic.SourceName && Info.name) {
      Mic.DisplayName = QString::fromUtf8(Info.name);
      break;
    }
  if (Mic.DisplayName.isEmpty())
    Mic.DisplayName =
        Mic.SourceName.isEmpty() ? LiveText(QStringLiteral("Default microphone")) : Mic.SourceName;
  return Mic;
}

QString LiveText(const QString& AEnglish)
{
  return TranslateText(AEnglish);
}

TLiveMicrophone::TLiveMicrophone() = default;

TLiveMicrophone::~TLiveMicrophone()
{
  Close();
}

void TLiveMicrophone::SetConsumer(TLiveBlockProc AProc, void* AUser)
{
  if (FChannel)
    return;
  FConsumer = AProc;
  FConsumerUser = AUser;
}

bool TLiveMicrophone::Open(const TMicrophone& AMic, const TLiveMicrophoneOptions& AOptions,
                           TDSPManager* AChain, QString* AError)
{
  Close();
  const QByteArray Source = AMic.SourceName.toUtf8();
  BASS_RecordSetSource(Source.constData());
  FRate = AOptions.Rate;
  FChans = AMic.Chans;
  FBlocks = 0;
  FFrames = 0;
  FInMeter.reset();
  if (AOptions.InMeter)
    FInMeter =
        std::make_unique<vexmo::audio::TLevelMeter>(unsigned(FRate), unsigned(FChans), false);
  FOutMeter = std::make_unique<vexmo::audio::TLevelMeter>(unsigned(FRate), unsigned(FChans),
                                                          AOptions.TruePeak);
  // Paused until the meter and the stages are on, so that every block passes all of them.
  if (BASS_RecordInit(-1))
    FChannel = BASS_RecordStart(DWORD(FRate), DWORD(FChans), BASS_RECORD_PAUSE,
                                &TLiveMicrophone::RecordProc, this);
  if (!FChannel) {
    if (AError)
      *AError = OpenErrorText(BASS_ErrorGetCode(), AMic.DisplayName);
    FInMeter.reset();
    return false;
  }
  // The input meter runs before every stage of the chain, the clean-up after all of them.
  if (FInMeter)
    BASS_ChannelSetDSP(FChannel, &vexmo::audio::TLevelMeter::DspProc, FInMeter.get(), INT_MAX);
  BASS_ChannelSetDSP(FChannel, &SanitiseProc, nullptr, INT_MIN);
  FChain = AChain;
  if (FChain) {
    FChain->SetWorkChannel(FChannel);
    FChain->StartAllDSPs();
  }
  BASS_ChannelPlay(FChannel, FALSE);
  return true;
}

void TLiveMicrophone::Close()
{
  SetListen(false);
  if (FChain && FChannel) {
    // Stages come off the channel while it still exists.
    for (int I = 0; FChain->DSPList() && I < FChain->DSPList()->Count(); ++I)
      FChain->StopDSP(I);
    FChain->SetWorkChannel(0);
  }
  FChain = nullptr;
  // Freeing the channel ends its callback for good: the meters may go afterwards.
  if (FChannel)
    BASS_ChannelFree(FChannel);
  FChannel = 0;
  FInMeter.reset();
}

BOOL TLiveMicrophone::RecordProc(HRECORD, const void* ABuffer, DWORD ALength, void* AUser)
{
  // The audio thread, after the chain.
  auto* Self = static_cast<TLiveMicrophone*>(AUser);
  const auto* Samples = static_cast<const float*>(ABuffer);
  const DWORD Frames = ALength / DWORD(sizeof(float) * Self->FChans);
  Self->FBlocks.fetch_add(1, std::memory_order_relaxed);
  Self->FOutMeter->Process(Samples, Frames);
  if (Self->FConsumer)
    Self->FConsumer(Samples, Frames, Self->FConsumerUser);
  Self->FFrames.fetch_add(int64_t(Frames), std::memory_order_release);
  if (const HSTREAM Output = Self->FListen.load(std::memory_order_acquire)) {
    // Listening must stay close to live: a backlog (the output started late, or stalled) is
    // dropped rather than kept as delay for good.
    BASS_CHANNELSTATUS Status{};
    if (BASS_ChannelGetStatus(Output, &Status) && Status.queued <= 2 * ALength)
      BASS_StreamPutData(Output, ABuffer, ALength);
  }
  return TRUE;
}

TLiveMicrophone::TState TLiveMicrophone::State() const
{
  BASS_CHANNELSTATUS Status{};
  if (!FChannel)
    return TState::Closed;
  if (!BASS_ChannelGetStatus(FChannel, &Status))
    return TState::Running;
  switch (Status.state) {
  case BASS_STATE_NOSERVER:
    return TState::NoServer;
  case BASS_STATE_SERVERLOST:
    return TState::ServerLost;
  case BASS_STATE_DEVICELOST:
    return TState::MicrophoneLost;
  case BASS_STATE_OVERRUN:
    return TState::Overrun;
  default:
    return TState::Running;
  }
}

int64_t TLiveMicrophone::FramesNow() const
{
  BASS_CHANNELSTATUS Status{};
  const int64_t Delivered = Frames();
  if (!FChannel || !BASS_ChannelGetStatus(FChannel, &Status) || FChans <= 0)
    return Delivered;
  if (Status.sinceread == 0 && Delivered == 0)
    return 0;
  const int64_t Waiting = int64_t(Status.queued) / (int64_t(sizeof(float)) * FChans);
  // The server's own latency is left out: it is steady, so counting it or not moves a take's
  // start and end alike, and the figure the server reports jumps (0 one moment, 130 ms the next).
  const int64_t SinceRead = int64_t(Status.sinceread) * FRate / 1'000'000;
  return Delivered + Waiting + SinceRead;
}

uint32_t TLiveMicrophone::Moves() const
{
  BASS_CHANNELSTATUS Status{};
  if (!FChannel || !BASS_ChannelGetStatus(FChannel, &Status))
    return 0;
  return Status.moves;
}

bool TLiveMicrophone::Lost() const
{
  const TState S = State();
  return S == TState::NoServer || S == TState::ServerLost || S == TState::MicrophoneLost;
}

QString TLiveMicrophone::StateText() const
{
  BASS_CHANNELSTATUS Status{};
  if (!FChannel || !BASS_ChannelGetStatus(FChannel, &Status))
    return {};
  return StateText(Status.state, Status.dropped);
}

QString TLiveMicrophone::StateText(DWORD AState, DWORD ADropped)
{
  switch (AState) {
  case BASS_STATE_NOSERVER:
    return LiveText(QStringLiteral("No sound server is running; waiting for one."));
  case BASS_STATE_SERVERLOST:
    return LiveText(QStringLiteral("The connection to the sound server was lost; reconnecting."));
  case BASS_STATE_DEVICELOST:
    return LiveText(
        QStringLiteral("The microphone is gone (unplugged?); waiting for it to return."));
  case BASS_STATE_OVERRUN:
    return LiveText(QStringLiteral("The chain is too slow for real time: %1 blocks of sound "
                                   "dropped."))
        .arg(ADropped);
  default:
    return {};
  }
}

QString TLiveMicrophone::OpenErrorText(int AErrorCode, const QString& AMicName)
{
  switch (AErrorCode) {
  case BASS_OK:
    return {};
  case BASS_ERROR_DRIVER:
  case BASS_ERROR_BUFLOST:
    return LiveText(QStringLiteral("No sound server is running, so the meters are idle."));
  case BASS_ERROR_DEVICE:
    return LiveText(QStringLiteral("The microphone \"%1\" is not connected, so the meters are "
                                   "idle."))
        .arg(AMicName);
  case BASS_ERROR_TIMEOUT:
    return LiveText(QStringLiteral("The sound server does not answer, so the meters are idle."));
  default:
    return LiveText(QStringLiteral("The microphone \"%1\" could not be opened (error %2), so the "
                                   "meters are idle."))
        .arg(AMicName)
        .arg(AErrorCode);
  }
}

bool TLiveMicrophone::SetListen(bool AOn, QString* AError)
{
  if (!AOn) {
    if (const HSTREAM Output = FListen.exchange(0))
      BASS_StreamFree(Output);
    return true;
  }
  if (!FChannel)
    return false;
  if (FListen.load())
    return true;
  const HSTREAM Output = BASS_StreamCreate(
      DWORD(FRate), DWORD(FChans), BASS_SAMPLE_FLOAT | BASS_STREAM_LIVE, STREAMPROC_PUSH, nullptr);
  if (!Output || !BASS_ChannelPlay(Output, FALSE)) {
    if (Output)
      BASS_StreamFree(Output);
    if (AError)
      *AError = LiveText(QStringLiteral("The headphones could not be opened for listening."));
    return false;
  }
  FListen.store(Output, std::memory_order_release);
  return true;
}
