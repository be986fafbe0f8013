// Byte reader over an engine storage: reads go to the storage at its own
// position, into the caller's buffer or a block the reader keeps.
#pragma once

#include "RavBG3/RavBMDevice.h"
#include "RavZ/foundation/RavZStorage.h"

class RavBMRead_ZStorage : public RavBMRead_Mem {
 public:
  ~RavBMRead_ZStorage() override { delete[] m_block; }

  // -1 for null; the storage's size is taken once, here.
  int16_t Attach(RavZStorage* storage);
  // Frees the reader's block; the storage stays attached.
  int16_t Close() override;
  const uint8_t* ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) override;
  // Origins 0 current, 1 end, 2 start, as every byte reader.
  int16_t Seek(int32_t offset, int32_t origin) override;
  int16_t SeekStart(int32_t offset) override { return Seek(offset, 2); }
  int32_t GetPosition() override { return m_storage != nullptr ? m_storage->GetPosition() : -1; }
  int32_t GetSize() override { return m_storage != nullptr ? m_size : -1; }
  bool IsOpen() override { return m_storage != nullptr; }

 private:
  RavZStorage* m_storage = nullptr;
  int32_t m_size = 0;
  uint8_t* m_block = nullptr;
  int32_t m_capacity = 0;
};
