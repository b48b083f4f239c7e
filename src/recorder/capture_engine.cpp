#include "recorder/capture_engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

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
  FPosition.store(0, std::memory_order_relaxed);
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
  // The moment of the key press, before anything that takes time (creating the file).
  const int64_t From = FLive.FramesNow();
  FWriter.Arm(FLive.Rate(), FLive.Chans());
  FStartFrame.store(From, std::memory_order_relaxed);
  FStopFrame.store(INT64_MAX, std::memory_order_relaxed);
  FMovesAtStart.store(FLive.Moves(), std::memory_order_relaxed);
  FSwitched.store(false, std::memory_order_relaxed);
  FWriting.store(true, std::memory_order_release);
  if (!FWriter.Start(APath, FLive.Rate(), FLive.Chans())) {
    FWriting.store(false, std::memory_order_release);
    if (AError)
      *AError = FWriter.Error();
    return false;
  }
  FRecording.store(true, std::memory_order_release);
  return true;
}

bool TCaptureEngine::StopTake()
{
  if (FWriting.load(std::memory_order_acquire) && !Lost()) {
    // The sound heard up to now is partly still in the server or the channel (more of it on a
    // busy machine): wait for it, as long as it can take to arrive and a little more.
    const int64_t Until = FLive.FramesNow();
    FStopFrame.store(Until, std::memory_order_release);
    const int Rate = std::max(1, FLive.Rate());
    const int64_t Behind = Until - FPosition.load(std::memory_order_acquire);
    const auto Deadline =
        std::chrono::steady_clock::now() +
        std::chrono::milliseconds(std::clamp<int64_t>(Behind * 1000 / Rate + 500, 500, 3000));
    while (FWriting.load(std::memory_order_acquire) && !FLive.Lost() &&
           std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  FWriting.store(false, std::memory_order_release);
  FRecording.store(false, std::memory_order_release);
  return FWriter.Stop();
}

QString TCaptureEngine::Trouble() const
{
  // What ended the take comes first: the stream that switched over may be busy catching up.
  if (Recording() && SwitchedAway())
    return LiveText(QStringLiteral("The microphone that was recording went away; the sound "
                                   "server switched to another one."));
  return FLive.StateText();
}

void TCaptureEngine::OnBlock(const float* ASamples, DWORD AFrames, void* AUser)
{
  // The audio thread.
  auto* Self = static_cast<TCaptureEngine*>(AUser);
  const int64_t From = Self->FPosition.load(std::memory_order_relaxed);
  const int64_t To = From + int64_t(AFrames);
  if (Self->FWriting.load(std::memory_order_acquire)) {
    if (Self->FLive.Moves() != Self->FMovesAtStart.load(std::memory_order_relaxed)) {
      // Another microphone than the take's: none of its sound goes into the take.
      Self->FSwitched.store(true, std::memory_order_release);
      Self->FWriting.store(false, std::memory_order_release);
    } else {
      const int64_t Begin = std::max(From, Self->FStartFrame.load(std::memory_order_relaxed));
      const int64_t End = std::min(To, Self->FStopFrame.load(std::memory_order_acquire));
      if (End > Begin)
        Self->FWriter.Push(ASamples + (Begin - From) * Self->FLive.Chans(), End - Begin);
      if (To >= Self->FStopFrame.load(std::memory_order_acquire))
        Self->FWriting.store(false, std::memory_order_release);
    }
  }
  Self->FPosition.store(To, std::memory_order_release);
}
