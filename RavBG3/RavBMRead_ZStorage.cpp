/*
 * Adapts an engine storage to the byte reader interface. Position and movement live in the storage
 * itself, so anything else that moves it also moves this reader. The reader owns just a scratch
 * block, used when the caller passes no buffer.
 */
#include "RavBG3/RavBMRead_ZStorage.h"

#include <new>

#include "RavZ/foundation/RavZStorage.h"

RavBMRead_ZStorage::~RavBMRead_ZStorage() { FreeBlock(); }

void RavBMRead_ZStorage::FreeBlock() {
  delete[] m_block;
  m_block = nullptr;
  m_capacity = 0;
}

int16_t RavBMRead_ZStorage::Attach(RavZStorage* storage) {
  if (storage == nullptr) return -1;
  m_storage = storage;
  m_size = storage->GetSize();
  return 0;
}

int16_t RavBMRead_ZStorage::Close() {
  FreeBlock();
  return 0;
}

const uint8_t* RavBMRead_ZStorage::ReadBlock(int32_t count, int32_t* countOut, void* buffer, int16_t* status) {
  auto refuse = [&](int16_t code) -> const uint8_t* {
    if (countOut != nullptr) *countOut = 0;
    if (status != nullptr) *status = code;
    return nullptr;
  };
  if (m_storage == nullptr) return refuse(-1);
  // The end is tested before the count, so at the end even a negative count answers -5.
  if (m_storage->GetPosition() >= m_storage->GetSize()) return refuse(-5);
  if (count < 0) return refuse(-1);
  uint8_t* target = static_cast<uint8_t*>(buffer);
  if (target != nullptr) {
    FreeBlock();
  } else {
    if (m_capacity < count) {
      // Freeing also zeroes m_capacity, so a failed allocation leaves no stale capacity behind.
      FreeBlock();
      m_block = new (std::nothrow) uint8_t[static_cast<size_t>(count > 0 ? count : 1)];
      if (m_block == nullptr) return refuse(-1);
      m_capacity = count;
    }
    target = m_block;
  }
  // Read takes the wanted count in got and hands back the delivered count, which may be smaller; a
  // value outside 0..count is treated as failure.
  LONG got = count;
  const int16_t result = m_storage->Read(target, got);
  if (result != RAVZ_STG_OK || got < 0 || got > count) return refuse(-1);
  if (countOut != nullptr) *countOut = got;
  if (status != nullptr) *status = 0;
  return target;
}

int16_t RavBMRead_ZStorage::Seek(int32_t offset, int32_t origin) {
  if (m_storage == nullptr) return -1;
  LONG storageOrigin = 0;
  switch (origin) {
    case 0: storageOrigin = RAVZ_SEEK_CUR; break;
    case 1: storageOrigin = RAVZ_SEEK_END; break;
    case 2: storageOrigin = RAVZ_SEEK_SET; break;
    default: return -3;
  }
  return m_storage->Seek(offset, storageOrigin) == RAVZ_STG_OK ? 0 : -1;
}

int32_t RavBMRead_ZStorage::GetPosition() { return m_storage != nullptr ? m_storage->GetPosition() : -1; }
