// Plays a take as it will be used (trim and gain applied) from a chosen point to the end of the
// kept range. The stream's procedure renders each block as the output asks for it, from the take
// as it is held (a mapped take is read from its file), so playing costs no copy of the take.
#pragma once

#include "recorder/take_edit.h"

#include "audio/bass.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

class TTakePlayer
{
public:
  TTakePlayer() = default;
  ~TTakePlayer();
  TTakePlayer(const TTakePlayer&) = delete;
  TTakePlayer& operator=(const TTakePlayer&) = delete;

  // Where playing starts: ACursor when it lies inside the kept range, else the range's start.
  static int64_t StartFrame(const TTakeEdit& AEdit, int64_t ACursor);

  // Stops what plays and plays ATake edited by AEdit from take frame AFrom on. False with AError
  // when no output is available.
  bool Play(const TTakeAudio& ATake, const TTakeEdit& AEdit, int64_t AFrom,
            QString* AError = nullptr);
  void Stop();
  bool Playing() const { return FStream != 0; }
  HSTREAM Stream() const { return FStream; }
  // The take frame being heard (the output's own position); -1 when nothing plays.
  int64_t Position() const;
  // True once everything was played (or the output stopped on its own).
  bool Finished() const;

private:
  static DWORD PlayProc(HSTREAM AHandle, void* ABuffer, DWORD ALength, void* AUser);

  HSTREAM FStream = 0;
  int FChans = 1;
  TTakeAudio FTake; // shares a mapped take's mapping
  TTakeEdit FRange; // what is played: from the start frame to the end of the kept range
  int64_t FTotal = 0;
  std::atomic<int64_t> FPos{0}; // frames of FRange handed to the stream
};
