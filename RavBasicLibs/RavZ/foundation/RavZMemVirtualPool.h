// Block pool of the paged virtual memory: one reservation of address space
// cut into equal blocks of B bytes, handed to the resident handles of every
// RavZMemVirtual of the pool and taken back from the least recently used ones
// when it runs out.  Blocks are aligned to their own size; a block is
// committed when handed out and decommitted when it comes back.
//
// When every block is out and a growth step is set, the pool first widens its
// reservation in place (only through an allocator whose blocks never move),
// up to its maximum block count; otherwise it evicts.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZMemAlloc.h"
#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/foundation/RavZMemVirtualBitSet.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

inline constexpr int16_t RAVZ_MV_ERR_POOL_OPEN = RAVZ_ST_MV_POOL_OPEN;
inline constexpr int16_t RAVZ_MV_ERR_POOL_CLOSED = RAVZ_ST_MV_POOL_CLOSED;
inline constexpr int16_t RAVZ_MV_ERR_NOT_IN_POOL = RAVZ_ST_MV_NOT_IN_POOL;

class RavZMemVirtualPool {
 public:
  RavZMemVirtualPool() = default;
  ~RavZMemVirtualPool();
  RavZMemVirtualPool(const RavZMemVirtualPool&) = delete;
  RavZMemVirtualPool& operator=(const RavZMemVirtualPool&) = delete;

  int16_t Open(int32_t blockSize, int32_t blockCount, RavZMemAlloc* allocator);
  int16_t Close();
  // A new object of count handles (up to capacity) whose swap file is
  // basePath + ".vm0"; null on failure, with the reason in *status when
  // given (RAVZ_MV_ERR_ALLOC when memory ran short, RAVZ_MV_ERR_EXISTS when
  // the swap file exists already).
  RavZMemVirtual* NewMemVirtual(int32_t count, const char* basePath, RavZMemVirtualFileIO* fileIO, int32_t group,
                                int32_t capacity, int16_t* status = nullptr);
  int16_t DeleteMemVirtual(RavZMemVirtual* vm);
  unsigned char* GetBlock(bool evict);
  void FreeBlock(void* block);
  void Touch(RavZMemVirtualHandle* handle);

  bool IsOpen();
  int32_t GetBlockSize();
  int32_t GetBlockCount();
  int32_t GetUsedBlocks();
  // The most blocks out at once since the pool opened or the last reset
  // (the benchmarks' and tests' measure of a development's tile memory).
  int32_t GetPeakUsedBlocks();
  void ResetPeakUsedBlocks();
  int32_t GetFreeBlocks();
  int32_t GetResidentCount();
  int32_t GetObjectCount();
  unsigned char* GetBase();
  bool GetCleanFirst();
  void SetCleanFirst(bool cleanFirst);
  int32_t GetGrowthStep();
  void SetGrowthStep(int32_t blocks);
  int32_t GetMaxBlockCount();
  void SetMaxBlockCount(int32_t blocks);

 private:
  friend class RavZMemVirtual;

  int16_t InitBlocks(int32_t blockSize, int32_t blockCount, RavZMemAlloc* allocator, bool aligned);
  void ReleaseBlocks();
  unsigned char* AllocBlock();
  void GiveBack(void* block);
  bool Grow();
  // Takes the block of a resident handle for reuse; dirty ones are written
  // back first when acceptDirty is set.  Null when the handle cannot give it.
  unsigned char* TakeVictim(RavZMemVirtualHandle* handle, bool acceptDirty);
  void LinkHead(RavZMemVirtualHandle* handle);
  void LinkTail(RavZMemVirtualHandle* handle);
  void Unlink(RavZMemVirtualHandle* handle);

  RavZSemaphoreXSpin m_blockLock;
  void* m_reservation = nullptr;
  unsigned char* m_base = nullptr;
  int32_t m_blockSize = 0;
  int32_t m_blockCount = 0;
  int32_t m_used = 0;
  int32_t m_peakUsed = 0;
  int32_t m_hint = 0;
  RavZMemVirtualBitSet m_blockBits;
  RavZMemAlloc* m_allocator = nullptr;
  RavZMemAlloc m_embeddedAllocator;
  bool m_aligned = false;
  // The pool's objects, and its resident handles from the most recently used.
  RavZListMT m_objects;
  RavZListMT m_resident;
  int32_t m_evictHint = 0;
  bool m_open = false;
  bool m_cleanFirst = false;
  int32_t m_growthStep = 0;
  int32_t m_maxBlockCount = 0;
  RavZSemaphoreXSpin m_poolLock;
};
