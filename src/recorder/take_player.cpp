/*
 * Plays the kept range of a take through a BASS stream whose procedure, PlayProc, renders each
 * block on request with RenderTakeBlock. Play copies the take (a mapped take shares its mapping),
 * clamps the range and creates the stream. FPos counts frames handed out, while Position and
 * Finished follow the output's own byte position. Stop frees the stream before it releases the
 * take.
 */
#include "recorder/take_player.h"

#include <algorithm>

TTakePlayer::~TTakePlayer()
{
  Stop();
}

int64_t TTakePlayer::StartFrame(const TTakeEdit& AEdit, int64_t ACursor)
{
  // A cursor exactly on Start or End restarts from Start: with Start 100 and End 500, a cursor of
  // 500 gives 100.
  return ACursor > AEdit.Start && ACursor < AEdit.End ? ACursor : AEdit.Start;
}

bool TTakePlayer::Play(const TTakeAudio& ATake, const TTakeEdit& AEdit, int64_t AFrom,
                       QString* AError)
{
  Stop();
  TTakeEdit Range = AEdit;
  // The max keeps the clamp's bounds ordered when End lies before Start. With Start 100 and End
  // 500, an AFrom of 50 becomes 100.
  Range.Start = std::clamp<int64_t>(AFrom, AEdit.Start, std::max(AEdit.Start, AEdit.End));
  FChans = std::max(1, ATake.Chans);
  // A take held in memory is copied (it is short: tests and tools); a mapped one is shared.
  FTake = ATake;
  FRange = ClampEdit(FTake, Range);
  FTotal = FRange.End - FRange.Start;
  FPos = 0;
  FStream = BASS_StreamCreate(DWORD(ATake.Rate), DWORD(FChans), 0, &TTakePlayer::PlayProc, this);
  if (!FStream || !BASS_ChannelPlay(FStream, FALSE)) {
    // Stop also releases the take copied above.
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
  FTake = TTakeAudio{};
  FTotal = 0;
}

DWORD TTakePlayer::PlayProc(HSTREAM, void* ABuffer, DWORD ALength, void* AUser)
{
  auto* Self = static_cast<TTakePlayer*>(AUser);
  const int Chans = Self->FChans;
  const int64_t Total = Self->FTotal;
  const int64_t At = Self->FPos.load(std::memory_order_relaxed);
  // Four bytes per sample: with 8192 bytes asked for and 2 channels, that is 1024 frames, capped
  // at the Total - At frames left.
  const int64_t Frames = std::clamp<int64_t>(ALength / DWORD(4 * Chans), 0, Total - At);
  RenderTakeBlock(Self->FTake, Self->FRange, At, Frames, static_cast<float*>(ABuffer));
  Self->FPos.store(At + Frames, std::memory_order_relaxed);
  const DWORD Bytes = DWORD(Frames * Chans * 4);
  // The end flag goes out with the block that reaches Total, so the stream stops after it.
  return At + Frames >= Total ? Bytes | BASS_STREAMPROC_END : Bytes;
}

int64_t TTakePlayer::Position() const
{
  if (!FStream)
    return -1;
  const QWORD Bytes = BASS_ChannelGetPosition(FStream, BASS_POS_BYTE);
  // A failed position query (-1) counts as nothing played; the count is capped at FTotal.
  const int64_t Played = Bytes == QWORD(-1) ? 0 : int64_t(Bytes / QWORD(4 * FChans));
  return FRange.Start + std::min(Played, FTotal);
}

bool TTakePlayer::Finished() const
{
  if (!FStream)
    return true;
  const QWORD Bytes = BASS_ChannelGetPosition(FStream, BASS_POS_BYTE);
  const int64_t Played = Bytes == QWORD(-1) ? 0 : int64_t(Bytes / QWORD(4 * FChans));
  return BASS_ChannelIsActive(FStream) == BASS_ACTIVE_STOPPED || Played >= FTotal;
}
