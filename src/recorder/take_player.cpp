#include "recorder/take_player.h"

#include <algorithm>
#include <cstring>

TTakePlayer::~TTakePlayer()
{
  Stop();
}

int64_t TTakePlayer::StartFrame(const TTakeEdit& AEdit, int64_t ACursor)
{
  return ACursor > AEdit.Start && ACursor < AEdit.End ? ACursor : AEdit.Start;
}

bool TTakePlayer::Play(const TTakeAudio& ATake, const TTakeEdit& AEdit, int64_t AFrom,
                       QString* AError)
{
  Stop();
  TTakeEdit Range = AEdit;
  Range.Start = std::clamp<int64_t>(AFrom, AEdit.Start, std::max(AEdit.Start, AEdit.End));
  FChans = std::max(1, ATake.Chans);
  FBuffer = RenderTake(ATake, Range);
  FFrom = Range.Start;
  FPos = 0;
  FStream = BASS_StreamCreate(DWORD(ATake.Rate), DWORD(FChans), 0, &TTakePlayer::PlayProc, this);
  if (!FStream || !BASS_ChannelPlay(FStream, FALSE)) {
    Stop();
    if (AError)
      *AError = QStringLiteral("The take cannot be played: no sound output is available.");
    return false;
  }
  return true;
}

void TTakePlayer::Stop()
{
  // Freeing the stream ends its procedure for good: the buffer may go afterwards.
  if (FStream)
    BASS_ChannelFree(FStream);
  FStream = 0;
  FBuffer.clear();
}

DWORD TTakePlayer::PlayProc(HSTREAM, void* ABuffer, DWORD ALength, void* AUser)
{
  auto* Self = static_cast<TTakePlayer*>(AUser);
  const int Chans = Self->FChans;
  const int64_t Total = int64_t(Self->FBuffer.size()) / Chans;
  const int64_t At = Self->FPos.load(std::memory_order_relaxed);
  const int64_t Frames = std::clamp<int64_t>(ALength / DWORD(4 * Chans), 0, Total - At);
  std::memcpy(ABuffer, Self->FBuffer.data() + At * Chans, size_t(Frames * Chans) * 4);
  Self->FPos.store(At + Frames, std::memory_order_relaxed);
  const DWORD Bytes = DWORD(Frames * Chans * 4);
  return At + Frames >= Total ? Bytes | BASS_STREAMPROC_END : Bytes;
}

int64_t TTakePlayer::Position() const
{
  if (!FStream)
    return -1;
  const QWORD Bytes = BASS_ChannelGetPosition(FStream, BASS_POS_BYTE);
  const int64_t Played = Bytes == QWORD(-1) ? 0 : int64_t(Bytes / QWORD(4 * FChans));
  return FFrom + std::min(Played, int64_t(FBuffer.size()) / FChans);
}

bool TTakePlayer::Finished() const
{
  if (!FStream)
    return true;
  const QWORD Bytes = BASS_ChannelGetPosition(FStream, BASS_POS_BYTE);
  const int64_t Played = Bytes == QWORD(-1) ? 0 : int64_t(Bytes / QWORD(4 * FChans));
  return BASS_ChannelIsActive(FStream) == BASS_ACTIVE_STOPPED ||
         Played >= int64_t(FBuffer.size()) / FChans;
}
