/*
 * A lock-free byte FIFO for one writer thread and one reader thread. FHead and FTail are running
 * totals that never wrap back, so their difference is the fill level and each one modulo the
 * capacity is a position in FData.
 */
#include "byte_ring.h"

#include <algorithm>
#include <cstring>

namespace vexmo::audio {

TByteRing::TByteRing(size_t ACapacity) : FData(ACapacity) {}

size_t TByteRing::Readable() const
{
  // Subtracting the two totals gives the fill level even if size_t wraps, because unsigned
  // subtraction stays exact.
  return FHead.load(std::memory_order_acquire) - FTail.load(std::memory_order_acquire);
}

size_t TByteRing::Writable() const
{
  return FData.size() - Readable();
}

size_t TByteRing::Write(const void* AData, size_t ALength)
{
  const size_t head = FHead.load(std::memory_order_relaxed);
  const size_t tail = FTail.load(std::memory_order_acquire);
  const size_t count = std::min(ALength, FData.size() - (head - tail));
  const size_t at = head % FData.size();
  // Copies in two pieces when the bytes cross the end of the buffer. For example, with capacity 8,
  // head 14 and count 4, at is 6: two bytes go to 6..7 and two go to 0..1.
  const size_t first = std::min(count, FData.size() - at);
  const auto* bytes = static_cast<const unsigned char*>(AData);
  std::memcpy(FData.data() + at, bytes, first);
  std::memcpy(FData.data(), bytes + first, count - first);
  // The head is published with release only after both copies, so a reader that loads it with
  // acquire sees the bytes.
  FHead.store(head + count, std::memory_order_release);
  return count;
}

size_t TByteRing::Read(void* AData, size_t ALength)
{
  const size_t tail = FTail.load(std::memory_order_relaxed);
  const size_t head = FHead.load(std::memory_order_acquire);
  const size_t count = std::min(ALength, head - tail);
  const size_t at = tail % FData.size();
  const size_t first = std::min(count, FData.size() - at);
  auto* bytes = static_cast<unsigned char*>(AData);
  std::memcpy(bytes, FData.data() + at, first);
  std::memcpy(bytes + first, FData.data(), count - first);
  FTail.store(tail + count, std::memory_order_release);
  return count;
}

void TByteRing::Clear()
{
  // Moves the tail to the head, which discards everything queued. Only the reader may call this,
  // because it writes the tail.
  FTail.store(FHead.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace vexmo::audio
