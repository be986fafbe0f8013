// Byte reader over an engine storage: readers can take their bytes from any
// RavZStorage (a file, a caller's stream, a memory block) as from a device.
#pragma once

#include "RavBG3/RavBMDevice.h"

class RavZStorage;

class RavBMRead_ZStorage : public RavBMRead_Mem {
 public:
  ~RavBMRead_ZStorage() override;

  // Attaches the storage (not owned) and takes its size once; -1 for null.
  int16_t Attach(RavZStorage* storage);

  int16_t Close() override;
  // Into the caller's buffer, or (null buffer) into a block of the reader's
  // own, valid until the next read.
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) override;
  int16_t Seek(int32_t offset, int32_t origin) override;
  int32_t GetPosition() override;
  int32_t GetSize() override { return m_storage != nullptr ? m_size : -1; }
  bool IsOpen() override { return m_storage != nullptr; }

 private:
  void FreeBlock();

  RavZStorage* m_storage = nullptr;
  int32_t m_size = 0;
  uint8_t* m_block = nullptr;
  int32_t m_capacity = 0;
};
