// Inside of libvexmo_audio.so: the ring that carries samples between the threads of a live
// channel.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

namespace vexmo::audio {

// Bytes in a ring of fixed room, one writer thread and one reader thread, no locks.
class TByteRing
{
public:
  explicit TByteRing(size_t ACapacity);
  size_t Capacity() const { return FData.size(); }
  size_t Readable() const;
  size_t Writable() const;
  // Copies as much as fits (Write) or is there (Read); returns the count.
  size_t Write(const void* AData, size_t ALength);
  size_t Read(void* AData, size_t ALength);
  // Reader side: forgets what is queued.
  void Clear();

private:
  std::vector<unsigned char> FData;
  std::atomic<size_t> FHead{0}; // total bytes written
  std::atomic<size_t> FTail{0}; // total bytes read
};

} // namespace vexmo::audio
