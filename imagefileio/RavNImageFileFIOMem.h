// The engine byte stream over one memory block: a block of its own that grows
// in steps (zero-filled), or the caller's block, which is never written past
// or reallocated: a write that would grow it first copies the data into a
// block of the stream's own.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZImageFileIO.h"

class RavNImageFileFIOMem : public RavZImageFileFIO {
 public:
  static constexpr int32_t kDefaultGrowStep = 153600;

  // An empty stream that owns the blocks it makes.
  RavNImageFileFIOMem() = default;
  // A stream over the caller's bytes (size bytes, position 0, not owned).
  RavNImageFileFIOMem(const void* bytes, int32_t size);
  ~RavNImageFileFIOMem() override;

  int16_t Read(void* buffer, int32_t count, int32_t* countOut) override;
  int16_t Write(const void* buffer, int32_t count) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  int32_t GetSize() override { return m_size; }
  int32_t GetPosition() override { return m_position; }
  void SetGrowStep(int32_t step) override { m_growStep = step; }

  const uint8_t* Data() const { return m_data; }
  bool OwnsBlock() const { return m_owned; }
  int32_t Capacity() const { return m_capacity; }
  // Shrinks an owned block to the data size.
  void ShrinkToSize();

 private:
  // Makes the capacity at least `needed` bytes in an owned block; false
  // without memory.
  bool Reserve(int64_t needed);

  uint8_t* m_data = nullptr;
  int32_t m_capacity = 0;
  int32_t m_size = 0;
  int32_t m_position = 0;
  bool m_owned = true;
  int32_t m_growStep = kDefaultGrowStep;
};
