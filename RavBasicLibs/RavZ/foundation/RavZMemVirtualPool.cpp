/*
 * Hands out equal blocks from one reserved range and, when none is free, takes one back from a
 * resident handle. A request enters through GetBlock, which tries a free bit, then a wider
 * reservation, then a walk of the resident list from its tail. The block lock guards the range,
 * the bitmap and the counters, while the pool lock serialises eviction and the open state; where
 * both are held, the pool lock comes first. An object's own lock comes before the pool's, so
 * eviction, already holding the pool lock, may only try it.
 */
#include "RavZ/foundation/RavZMemVirtualPool.h"

#include <algorithm>
#include <new>

#include "RavZ/foundation/RavZAllocationFailures.h"

namespace {

const char kRavZMemVirtualPoolSource[] = "RavZMemVirtualPool";

// The guard is a local variable, so the lock is held to the end of the enclosing scope; inner
// braces below exist to drop it early.
#define RAVZ_POOL_GUARD() RavZSemaphoreXSpinCountedLock poolGuard_(&m_poolLock, __LINE__, kRavZMemVirtualPoolSource)
#define RAVZ_BLOCK_GUARD() RavZSemaphoreXSpinCountedLock blockGuard_(&m_blockLock, __LINE__, kRavZMemVirtualPoolSource)

}  // namespace

// Close merely answers an error when the pool is not open, so no check is needed. The locks are
// marked last because Close still takes both.
RavZMemVirtualPool::~RavZMemVirtualPool() {
  Close();
  m_blockLock.MarkDeleted();
  m_poolLock.MarkDeleted();
}

int16_t RavZMemVirtualPool::Open(int32_t blockSize, int32_t blockCount, RavZMemAlloc* allocator) {
  RAVZ_POOL_GUARD();
  if (m_open) return RAVZ_MV_ERR_POOL_OPEN;
  const int16_t st = InitBlocks(blockSize, blockCount, allocator, true);
  // The settings are reset on success, so a growth step, maximum or clean-first mode set before
  // Open is lost; set them afterwards.
  if (st == 0) {
    m_cleanFirst = false;
    m_growthStep = 0;
    m_maxBlockCount = 0;
    m_evictHint = 0;
    m_open = true;
  }
  return st;
}

int16_t RavZMemVirtualPool::InitBlocks(int32_t blockSize, int32_t blockCount, RavZMemAlloc* allocator, bool aligned) {
  RAVZ_BLOCK_GUARD();
  if (m_reservation != nullptr || blockSize <= 0 || blockCount <= 0) return RAVZ_MV_ERR_BITSET;
  // Rounds the size up to a multiple of 4: 10 gives 13 / 4 * 4 = 12. The 64-bit sum lets a size
  // near INT32_MAX round to 2^31 and be refused below instead of wrapping.
  const int64_t b = (int64_t{blockSize} + 3) / 4 * 4;
  if (b > INT32_MAX) return RAVZ_MV_ERR_BITSET;
  m_used = 0;
  m_peakUsed = 0;
  m_hint = 0;
  m_blockSize = static_cast<int32_t>(b);
  m_blockCount = blockCount;
  m_aligned = aligned;
  m_allocator = allocator != nullptr ? allocator : &m_embeddedAllocator;

  // (N + 1) * B leaves N whole blocks after rounding the base up to B.
  const int64_t bytes = (int64_t{blockCount} + (aligned ? 1 : 0)) * b;
  void* reservation = m_allocator->MallocTracked(static_cast<size_t>(bytes));
  int16_t st = RAVZ_MV_ERR_BITSET;
  if (reservation != nullptr) {
    m_reservation = reservation;
    const uintptr_t addr = reinterpret_cast<uintptr_t>(reservation);
    const uintptr_t ub = static_cast<uintptr_t>(b);
    // With B = 4096 and an address 1000 past a multiple, the base moves up by 3096. The outer
    // remainder turns a full 4096 into 0 when the address is aligned already.
    m_base = static_cast<unsigned char*>(reservation) + (aligned ? (ub - addr % ub) % ub : 0);
    st = m_blockBits.Init(blockCount);
  } else {
    RavZCountAllocationFailure();
  }
  if (st != 0) ReleaseBlocks();
  return st;
}

// Clearing the reservation pointer is what lets a later InitBlocks succeed. The peak count is
// kept, so it stays readable after Close until the next opening.
void RavZMemVirtualPool::ReleaseBlocks() {
  RAVZ_BLOCK_GUARD();
  if (m_reservation != nullptr && m_allocator != nullptr) m_allocator->FreeTracked(m_reservation);
  m_reservation = nullptr;
  m_base = nullptr;
  m_blockSize = 0;
  m_blockCount = 0;
  m_used = 0;
  m_hint = 0;
  m_blockBits.Free();
  m_allocator = nullptr;
}

int16_t RavZMemVirtualPool::Close() {
  {
    RAVZ_POOL_GUARD();
    if (!m_open) return RAVZ_MV_ERR_POOL_CLOSED;
  }
  // Each object is deleted with its own lock taken before the pool's, the
  // order every user of the objects follows.
  for (;;) {
    RavZMemVirtual* vm = nullptr;
    {
      RAVZ_POOL_GUARD();
      // The head is read afresh each round, since DeleteMemVirtual takes the previous one off the
      // list.
      vm = static_cast<RavZMemVirtual*>(m_objects.GetHead());
    }
    if (vm == nullptr) break;
    DeleteMemVirtual(vm);
  }
  RAVZ_POOL_GUARD();
  ReleaseBlocks();
  // Cleared only after the loop: DeleteMemVirtual refuses on a closed pool, so an earlier reset
  // would leave the head in place and the loop would never end.
  m_open = false;
  return 0;
}

RavZMemVirtual* RavZMemVirtualPool::NewMemVirtual(int32_t count, const char* basePath, RavZMemVirtualFileIO* fileIO,
                                                  int32_t group, int32_t capacity, int16_t* status) {
  int16_t ignored = 0;
  int16_t& st = status != nullptr ? *status : ignored;
  RAVZ_POOL_GUARD();
  // The status is set ahead of each step, so an early return already carries its reason.
  st = RAVZ_MV_ERR_POOL_CLOSED;
  if (!m_open) return nullptr;
  st = RAVZ_MV_ERR_ALLOC;
  auto* vm = new (std::nothrow) RavZMemVirtual(this);
  if (vm == nullptr) return nullptr;
  st = vm->Create(count, basePath, fileIO, group, capacity);
  if (st != 0) {
    // Not yet listed, so it can be deleted directly without DeleteMemVirtual.
    delete vm;
    return nullptr;
  }
  m_objects.AddHead(vm);
  return vm;
}

int16_t RavZMemVirtualPool::DeleteMemVirtual(RavZMemVirtual* vm) {
  if (vm == nullptr) return RAVZ_MV_ERR_NOT_IN_POOL;
  {
    RAVZ_POOL_GUARD();
    if (!m_open) return RAVZ_MV_ERR_POOL_CLOSED;
    bool listed = false;
    const int32_t n = m_objects.GetCount();
    // Compares addresses only, so a pointer that is not listed is refused before its lock is
    // touched.
    for (int32_t i = 0; i < n && !listed; ++i) listed = m_objects.GetAt(i) == vm;
    if (!listed) return RAVZ_MV_ERR_NOT_IN_POOL;
  }
  {
    RavZSemaphoreXSpinCountedLock vmGuard(&vm->m_lock, __LINE__, kRavZMemVirtualPoolSource);
    RAVZ_POOL_GUARD();
    // Another thread may have deleted it meanwhile.
    bool listed = false;
    const int32_t n = m_objects.GetCount();
    for (int32_t i = 0; i < n && !listed; ++i) listed = m_objects.GetAt(i) == vm;
    if (!listed) return RAVZ_MV_ERR_NOT_IN_POOL;
    m_objects.Remove(vm);
    // Release runs under both locks, but the delete waits for the end of this scope because
    // vmGuard still has to unlock a member of the object.
    vm->Release();
  }
  // Released under both locks: none of its handles is resident any more, so
  // no eviction can reach it now.
  delete vm;
  return 0;
}

unsigned char* RavZMemVirtualPool::AllocBlock() {
  RAVZ_BLOCK_GUARD();
  if (m_used >= m_blockCount) return nullptr;
  // The search starts at the hint and falls back to index 0, so a stale hint costs time but does
  // not hide a free block.
  int32_t i = m_blockBits.FindAndFlip(m_hint, false);
  if (i < 0) i = m_blockBits.FindAndFlip(0, false);
  if (i < 0) {
    m_hint = 0;
    return nullptr;
  }
  ++m_used;
  m_peakUsed = std::max(m_peakUsed, m_used);
  m_hint = i;
  // The 64-bit product matters for large pools: block 70000 of 65536 bytes starts at offset
  // 4587520000, beyond 32 bits.
  unsigned char* block = m_base + int64_t{i} * m_blockSize;
  m_allocator->Commit(block, static_cast<size_t>(m_blockSize));
  return block;
}

// Pointers that are not a block currently handed out are ignored without an error.
void RavZMemVirtualPool::GiveBack(void* block) {
  RAVZ_BLOCK_GUARD();
  if (block == nullptr || m_used == 0 || m_base == nullptr) return;
  const auto* p = static_cast<unsigned char*>(block);
  if (p < m_base) return;
  const uint64_t offset = static_cast<uint64_t>(p - m_base);
  // With 4096-byte blocks, offset 8192 is block 2, while 8200 leaves a remainder of 8 and is
  // ignored.
  if (offset % static_cast<uint64_t>(m_blockSize) != 0) return;
  const uint64_t index = offset / static_cast<uint64_t>(m_blockSize);
  if (index >= static_cast<uint64_t>(m_blockCount)) return;
  const auto i = static_cast<int32_t>(index);
  // A clear bit means the block is back already; going on would lower m_used twice for one block.
  if (!m_blockBits.Test(i)) return;
  m_blockBits.Clear(i);
  --m_used;
  // The hint only moves down here: with the hint at 9, returning block 4 sets it to 4, and
  // returning block 12 leaves it at 9.
  m_hint = std::min(m_hint, i);
  m_allocator->Decommit(block, static_cast<size_t>(m_blockSize));
}

void RavZMemVirtualPool::FreeBlock(void* block) {
  RAVZ_POOL_GUARD();
  GiveBack(block);
}

bool RavZMemVirtualPool::Grow() {
  RAVZ_BLOCK_GUARD();
  if (m_growthStep <= 0 || m_reservation == nullptr || m_allocator->MovesOnResize()) return false;
  const int64_t ceiling = m_maxBlockCount > 0 ? m_maxBlockCount : INT32_MAX - 1;
  // With 100 blocks, a step of 32 and a maximum of 120, the target is 120; the next call finds no
  // room to grow and answers false.
  const int64_t target = std::min<int64_t>(int64_t{m_blockCount} + m_growthStep, ceiling);
  if (target <= m_blockCount) return false;
  const int64_t bytes = (target + (m_aligned ? 1 : 0)) * m_blockSize;
  void* grown = m_allocator->ReallocTracked(m_reservation, static_cast<size_t>(bytes));
  if (grown == nullptr) return false;
  if (grown != m_reservation) {
    // An allocator that claims fixed blocks moved them: the blocks handed out
    // are gone with the old range; nothing sound can follow.
    m_reservation = grown;
    return false;
  }
  // The count rises only once the bitmap covers the new blocks. If the bitmap cannot grow, the
  // reservation stays wider but the extra blocks are not handed out.
  if (m_blockBits.Grow(static_cast<int32_t>(target)) != 0) return false;
  m_blockCount = static_cast<int32_t>(target);
  return true;
}

void RavZMemVirtualPool::LinkHead(RavZMemVirtualHandle* handle) { m_resident.AddHead(handle); }

void RavZMemVirtualPool::LinkTail(RavZMemVirtualHandle* handle) { m_resident.AddTail(handle); }

void RavZMemVirtualPool::Unlink(RavZMemVirtualHandle* handle) { m_resident.Remove(handle); }

// Moving a handle to the head puts it last in line for eviction, as GetBlock walks from the tail.
void RavZMemVirtualPool::Touch(RavZMemVirtualHandle* handle) {
  // Repeated locks of the same handle leave it at the head.
  if (m_resident.GetHead() == handle) return;
  m_resident.Remove(handle);
  m_resident.AddHead(handle);
}

unsigned char* RavZMemVirtualPool::TakeVictim(RavZMemVirtualHandle* handle, bool acceptDirty) {
  if (handle == nullptr) return nullptr;
  RavZMemVirtual* vm = handle->m_owner;
  // One attempt only: a busy object is skipped (its holder may be waiting
  // for this pool's lock).  The calling object's own lock is re-entered.
  if (vm == nullptr || !vm->m_lock.TryLock(__LINE__, kRavZMemVirtualPoolSource)) return nullptr;
  unsigned char* block = nullptr;
  // A non-zero lock count means the block is in use, so it must stay where it is.
  if (handle->m_block != nullptr && handle->m_lockCount == 0) {
    bool take = handle->m_state == RAVZ_MV_CLEAN;
    // A dirty block is given up only after its write-back succeeds; on failure the handle stays
    // resident and keeps its data.
    if (!take && handle->m_state == RAVZ_MV_DIRTY && acceptDirty) take = vm->WriteBackHandle(handle) == 0;
    if (take) {
      // The block changes hands with its bit still set and m_used unchanged, so it is neither
      // decommitted nor committed again and still holds the old bytes.
      Unlink(handle);
      block = handle->m_block;
      handle->m_block = nullptr;
    }
  }
  vm->m_lock.Unlock();
  return block;
}

unsigned char* RavZMemVirtualPool::GetBlock(bool evict) {
  RAVZ_POOL_GUARD();
  if (!m_open) return nullptr;
  unsigned char* block = AllocBlock();
  if (block != nullptr) return block;
  if (Grow()) {
    block = AllocBlock();
    if (block != nullptr) return block;
  }
  if (!evict) return nullptr;

  const int32_t n = m_resident.GetCount();
  if (n <= 0) return nullptr;
  // In clean-first mode the least recently used handle gets the first chance, provided it is
  // clean, even when the hint stands further up the list.
  if (m_cleanFirst && m_evictHint >= 0 && m_evictHint < n) {
    block = TakeVictim(static_cast<RavZMemVirtualHandle*>(m_resident.GetAt(n - 1)), false);
    if (block != nullptr) {
      m_evictHint = n - 1;
      return block;
    }
  }
  if (m_evictHint < 0 || m_evictHint >= n || !m_cleanFirst) m_evictHint = n - 1;
  int32_t start = m_evictHint;
  bool acceptDirty = !m_cleanFirst;
  // For 90 handles the limit is 60: a hint of 59 has left the oldest third, so the walk restarts
  // at 89 and accepts dirty handles, rather than evicting recently used clean ones.
  if (m_evictHint < 2 * n / 3) {
    start = n - 1;
    acceptDirty = true;
  }
  for (int32_t i = start; i >= 0; --i) {
    auto* h = static_cast<RavZMemVirtualHandle*>(m_resident.GetAt(i));
    block = TakeVictim(h, acceptDirty);
    if (block != nullptr) {
      m_evictHint = i;
      return block;
    }
  }
  // The clean-only walk skipped dirty handles and those behind the start, so a second walk covers
  // the whole list. Null after it means that no handle could give up its block.
  if (!acceptDirty) {
    for (int32_t i = n - 1; i >= 0; --i) {
      auto* h = static_cast<RavZMemVirtualHandle*>(m_resident.GetAt(i));
      block = TakeVictim(h, true);
      if (block != nullptr) return block;
    }
  }
  return nullptr;
}

bool RavZMemVirtualPool::IsOpen() {
  RAVZ_POOL_GUARD();
  return m_open;
}

int32_t RavZMemVirtualPool::GetBlockSize() {
  RAVZ_BLOCK_GUARD();
  return m_blockSize;
}

int32_t RavZMemVirtualPool::GetBlockCount() {
  RAVZ_BLOCK_GUARD();
  return m_blockCount;
}

int32_t RavZMemVirtualPool::GetUsedBlocks() {
  RAVZ_BLOCK_GUARD();
  return m_used;
}

int32_t RavZMemVirtualPool::GetPeakUsedBlocks() {
  RAVZ_BLOCK_GUARD();
  return m_peakUsed;
}

void RavZMemVirtualPool::ResetPeakUsedBlocks() {
  RAVZ_BLOCK_GUARD();
  // Restarts from the blocks still out, not from 0, so the peak is never below the current use.
  m_peakUsed = m_used;
}

int32_t RavZMemVirtualPool::GetFreeBlocks() {
  RAVZ_BLOCK_GUARD();
  return m_blockCount - m_used;
}

int32_t RavZMemVirtualPool::GetResidentCount() { return m_resident.GetCount(); }

int32_t RavZMemVirtualPool::GetObjectCount() { return m_objects.GetCount(); }

unsigned char* RavZMemVirtualPool::GetBase() {
  RAVZ_BLOCK_GUARD();
  return m_base;
}

bool RavZMemVirtualPool::GetCleanFirst() {
  RAVZ_POOL_GUARD();
  return m_cleanFirst;
}

void RavZMemVirtualPool::SetCleanFirst(bool cleanFirst) {
  RAVZ_POOL_GUARD();
  m_cleanFirst = cleanFirst;
}

int32_t RavZMemVirtualPool::GetGrowthStep() {
  RAVZ_BLOCK_GUARD();
  return m_growthStep;
}

void RavZMemVirtualPool::SetGrowthStep(int32_t blocks) {
  RAVZ_BLOCK_GUARD();
  // A negative step counts as 0, which turns growth off.
  m_growthStep = std::max(blocks, 0);
}

int32_t RavZMemVirtualPool::GetMaxBlockCount() {
  RAVZ_BLOCK_GUARD();
  return m_maxBlockCount;
}

void RavZMemVirtualPool::SetMaxBlockCount(int32_t blocks) {
  RAVZ_BLOCK_GUARD();
  // 0 means no set maximum. A value below the current count does not shrink the pool; it only
  // stops Grow.
  m_maxBlockCount = std::max(blocks, 0);
}
