#include "recorder/capture_engine.h"

TCaptureEngine::TCaptureEngine()
{
  FLive.SetConsumer(&TCaptureEngine::OnBlock, this);
}

TCaptureEngine::~TCaptureEngine()
{
  Close();
}

bool TCaptureEngine::Open(const TMicrophone& AMic, int ARate, TDSPManager* AChain, QString* AError)
{
  Close();
  TLiveMicrophoneOptions Options;
  Options.Rate = ARate;
  // The window shows peak, hold, clip and short-term loudness, never the live true peak (a take's
  // true peak is measured on the take): the meter's costly oversampling is left out.
  Options.TruePeak = false;
  return FLive.Open(AMic, Options, AChain, AError);
}

void TCaptureEngine::Close()
{
  if (Recording())
    StopTake();
  FLive.Close();
}

bool TCaptureEngine::StartTake(const QString& APath, QString* AError)
{
  if (!FLive.IsOpen())
    return false;
  if (Recording())
    StopTake();
  if (!FWriter.Start(APath, FLive.Rate(), FLive.Chans())) {
    if (AError)
      *AError = FWriter.Error();
    return false;
  }
  FRecording.store(true, std::memory_order_release);
  return true;
}

bool TCaptureEngine::StopTake()
{
  FRecording.store(false, std::memory_order_release);
  return FWriter.Stop();
}

void TCaptureEngine::OnBlock(const float* ASamples, DWORD AFrames, void* AUser)
{
  auto* Self = static_cast<TCaptureEngine*>(AUser);
  if (Self->FRecording.load(std::memory_order_acquire))
    Self->FWriter.Push(ASamples, int64_t(AFrames));
}
