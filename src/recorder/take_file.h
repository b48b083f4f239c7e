// The file a take streams into while it is recorded: a WAV file of 32-bit float samples in the
// voice-track folder. The header's sizes are patched and the data flushed to disk about once a
// second, so a crash of the program or of the machine leaves a playable file holding everything
// up to the last second; the next start finds it (FindUnfinishedTakes) and repairs its header
// from the file's length (RepairTakeFile).
//
// Float keeps whatever the chain produced, also above full scale, until the take is used.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <vector>

// A take file's data mapped read-only. Its pages belong to the page cache, which the kernel can
// drop and read again, so a long take costs the program no memory of its own.
class TTakeMap
{
public:
  TTakeMap(void* ABase, size_t ALength, const float* ASamples, int64_t AFrames);
  ~TTakeMap();
  TTakeMap(const TTakeMap&) = delete;
  TTakeMap& operator=(const TTakeMap&) = delete;

  const float* Samples() const { return FSamples; }
  int64_t Frames() const { return FFrames; }

private:
  void* FBase;
  size_t FLength;
  const float* FSamples;
  int64_t FFrames;
};

// Samples of a take, interleaved: held in memory, or mapped from its work file (MapTakeFile).
// Copies of a mapped take share the one mapping.
struct TTakeAudio
{
  int Rate = 0;
  int Chans = 0;
  std::vector<float> Samples;          // when held in memory
  std::shared_ptr<const TTakeMap> Map; // when mapped; Samples is then empty

  const float* Data() const { return Map ? Map->Samples() : Samples.data(); }
  int64_t Frames() const
  {
    if (Map)
      return Map->Frames();
    return Chans > 0 ? static_cast<int64_t>(Samples.size()) / Chans : 0;
  }
};

class TTakeFile
{
public:
  TTakeFile() = default;
  ~TTakeFile();
  TTakeFile(const TTakeFile&) = delete;
  TTakeFile& operator=(const TTakeFile&) = delete;

  // Creates the file (never replaces one); false with Error() on failure.
  bool Create(const QString& APath, int ARate, int AChans);
  // Appends AFrames frames. False with Error() when the disk refused them; what was written
  // before stays and is covered by the next Flush.
  bool Write(const float* ASamples, int64_t AFrames);
  // Patches the header to the frames written so far and flushes the data to disk.
  bool Flush();
  // Flush, then close. Safe to call twice.
  bool Close();

  bool IsOpen() const { return FFd >= 0; }
  int64_t FramesWritten() const { return FFrames; }
  QString Error() const { return FError; }
  // Where the take is: after its folder was removed, where it was saved again.
  QString Path() const { return FPath; }
  // True once the file's name was removed (with its folder, say) and the take was saved again
  // under Path().
  bool SavedAgain() const { return FSavedAgain; }
  // Where the take goes when its folder was removed and cannot be made again.
  void SetFallbackFolder(const QString& AFolder) { FFallbackFolder = AFolder; }

private:
  bool Fail(const QString& AWhat, int AErrno);
  // The open file has no name any more: its content, read through the open descriptor, goes to
  // a new file (in the folder made again, else the fallback folder), which the take goes on in.
  bool SaveAgain();

  int FFd = -1;
  int FChans = 0;
  int64_t FFrames = 0;
  QString FPath;
  QString FError;
  QString FFallbackFolder;
  bool FSavedAgain = false;
};

// A work file found in the voice-track folder, as far as it could be read.
struct TLeftoverTake
{
  QString Path;
  // When the recording began: the file's creation time (which a repair does not change), else
  // the time its name carries, else its last change.
  QDateTime Recorded;
  int Rate = 0;
  int Chans = 0;
  int64_t Frames = 0;
  // Empty when the take can be loaded; else why not, in words.
  QString Unreadable;
};

// What the file holds, without changing it.
TLeftoverTake InspectTakeFile(const QString& APath);

// Work files of takes that were not used or discarded, newest first.
QStringList FindUnfinishedTakes(const QString& AFolder);
// The file name part that marks a take's work file.
QString TakeFileSuffix();

// Sets the header's sizes from the file's length (cutting off a partly written frame). False with
// AError when the file is not one of our take files.
bool RepairTakeFile(const QString& APath, QString* AError = nullptr);
// Reads a take file whole; the length comes from the header (repair first after a crash).
bool ReadTakeFile(const QString& APath, TTakeAudio& AAudio, QString* AError = nullptr);
// Maps a take file read-only, the length as ReadTakeFile finds it; nothing is read yet. A file
// whose sizes cannot be a take's is refused in words, like InspectTakeFile does.
bool MapTakeFile(const QString& APath, TTakeAudio& AAudio, QString* AError = nullptr);
