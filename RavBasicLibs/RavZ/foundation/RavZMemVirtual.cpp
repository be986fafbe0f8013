/*
 * Manages numbered, reference-counted blocks whose contents live in pool memory or in slots of a
 * swap file. NewHandle yields an index, the lock calls bring its block into memory, and the unlock
 * calls let it go; a committed write leaves the handle dirty until WriteBackHandle copies it to a
 * slot. Shared handles are written through private copies, and MergeIfEqual joins equal blocks
 * again. Create must succeed before handles can be had, and Release ends their use. The table,
 * slot marks and counters change together under m_lock, which methods take again when they call
 * one another, so it has to be re-entrant.
 */
#include "RavZ/foundation/RavZMemVirtual.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "RavZ/foundation/RavZAllocationFailures.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZDebugAssert.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"
#include "RavZ/foundation/RavZMemVirtualRemap.h"
#include "platform/rav_thread.h"

namespace {

const char kRavZMemVirtualSource[] = "RavZMemVirtual";

// Holds the object's lock to the end of the enclosing scope. Helpers without it, such as
// MakeResident, ReadBackHandle and TrimSwapFile, rely on the lock their callers here already hold.
#define RAVZ_MV_GUARD() RavZSemaphoreXSpinCountedLock guard_(&m_lock, __LINE__, kRavZMemVirtualSource)

// Longest stretch of maintenance work per call, in milliseconds.
constexpr uint32_t kMaintainBudgetMs = 100;

}  // namespace

RavZMemVirtual::RavZMemVirtual(RavZMemVirtualPool* pool) : m_pool(pool) {}

RavZMemVirtual::~RavZMemVirtual() {
  Release();
  m_lock.MarkDeleted();
}

void RavZMemVirtual::BuildHandles(int32_t upTo) {
  // m_built counts the constructed prefix of the table, so a second call only builds what is new
  // and FreeTable destroys exactly what exists. upTo must not exceed m_capacity.
  for (; m_built < upTo; ++m_built) (new (&m_table[m_built]) RavZMemVirtualHandle)->m_owner = this;
}

void RavZMemVirtual::FreeTable() {
  if (m_table == nullptr) return;
  for (int32_t i = 0; i < m_built; ++i) m_table[i].~RavZMemVirtualHandle();
  ::operator delete(m_table);
  m_table = nullptr;
  m_built = 0;
}

int64_t RavZMemVirtual::BlockSize() const { return m_pool->m_blockSize; }

RavZMemVirtualHandle* RavZMemVirtual::InUse(int32_t index) {
  // The bound is m_count, not m_capacity: entries from m_count up are still raw memory.
  if (m_table == nullptr || index < 0 || index >= m_count) return nullptr;
  RavZMemVirtualHandle* h = &m_table[index];
  return h->m_useCount > 0 ? h : nullptr;
}

int16_t RavZMemVirtual::Create(int32_t count, const char* basePath, RavZMemVirtualFileIO* fileIO, int32_t group,
                               int32_t capacity) {
  RAVZ_MV_GUARD();
  if (m_table != nullptr || basePath == nullptr || count < 0) return RAVZ_MV_ERR_BITSET;
  try {
    m_swapName = std::string(basePath) + ".vm0";
    m_secondName = std::string(basePath) + ".vm1";
  } catch (const std::bad_alloc&) {
    RavZCountAllocationFailure();
    return RAVZ_MV_ERR_ALLOC;
  }
  m_count = count;
  // A capacity below count is raised to it: count 10 with capacity 4 gives 10. If both are 0 the
  // call is refused below.
  m_capacity = std::max(capacity, count);
  m_group = group;
  m_inUse = m_nextFree = m_dirty = m_flushCursor = m_prefetchCursor = 0;
  if (m_capacity <= 0) return RAVZ_MV_ERR_BITSET;

  // Memory for the full capacity is taken at once, so NewHandle can grow m_count without moving
  // the table, and handle pointers held across that call stay valid.
  const size_t tableBytes = sizeof(RavZMemVirtualHandle) * static_cast<size_t>(m_capacity);
  m_table = RavZBufferAllocShouldFail(tableBytes)
                ? nullptr
                : static_cast<RavZMemVirtualHandle*>(::operator new(tableBytes, std::nothrow));
  if (m_table == nullptr) {
    RavZCountAllocationFailure();
    return RAVZ_MV_ERR_ALLOC;
  }
  m_built = 0;
  BuildHandles(m_count);

  int16_t st = m_slots.Init(m_capacity);
  if (st == 0) {
    m_fileIO = fileIO != nullptr ? fileIO : &m_embeddedFileIO;
    st = m_fileIO->Create(m_swapName.c_str(), 0);
  }
  // A failure in either step undoes everything, leaving the table null so that Create can be tried
  // again.
  if (st != 0) {
    FreeTable();
    m_slots.Free();
    m_fileIO = nullptr;
    m_count = m_capacity = 0;
  }
  return st;
}

int16_t RavZMemVirtual::Release() {
  RAVZ_MV_GUARD();
  // The pool's lock keeps evictions out while the table goes away: they find
  // handles through the resident list and must not reach a freed table.
  RavZSemaphoreXSpinCountedLock poolGuard(m_pool != nullptr ? &m_pool->m_poolLock : nullptr, __LINE__, kRavZMemVirtualSource);
  if (m_fileIO != nullptr) {
    m_fileIO->Close();
    m_fileIO->Remove(m_swapName.c_str());
    m_fileIO->Remove(m_secondName.c_str());
    m_fileIO = nullptr;
  }
  if (m_table != nullptr) {
    for (int32_t i = 0; i < m_count; ++i) {
      RavZMemVirtualHandle* h = &m_table[i];
      if (h->m_block != nullptr) {
        m_pool->Unlink(h);
        m_pool->FreeBlock(h->m_block);
        h->m_block = nullptr;
      }
    }
    FreeTable();
  }
  // Private copies that were never unlocked go back to the pool too, so their pointers end here.
  for (unsigned char* p : m_private) m_pool->FreeBlock(p);
  m_private.clear();
  m_slots.Free();
  m_count = m_capacity = m_inUse = m_dirty = 0;
  return 0;
}

int32_t RavZMemVirtual::NewHandle() {
  RAVZ_MV_GUARD();
  if (m_table == nullptr) return RAVZ_MV_ERR_NO_HANDLE;
  for (;;) {
    // The scan starts at the last index handed out and wraps round. With m_count 0 the body never
    // runs, which also avoids a modulo by zero.
    for (int32_t k = 0; k < m_count; ++k) {
      const int32_t i = (m_nextFree + k) % m_count;
      RavZMemVirtualHandle* h = &m_table[i];
      // m_block and m_slot are not reset here, because FreeHandle already gave both up with the
      // last use.
      if (h->m_useCount == 0) {
        h->m_useCount = 1;
        h->m_state = RAVZ_MV_EMPTY;
        h->m_mode = 0;
        h->m_lockCount = 0;
        h->m_checksum = 0;
        h->m_value = 0;
        m_nextFree = i;
        ++m_inUse;
        return i;
      }
    }
    // Growth needs a positive group and spare capacity. With m_count 10, group 4 and capacity 12
    // the table grows to 12, and the next pass starts at index 10, the first new handle. The sum
    // is taken in 64 bits so that it cannot overflow before it is limited.
    if (m_group <= 0 || m_count >= m_capacity) return RAVZ_MV_ERR_NO_HANDLE;
    m_nextFree = m_count;
    m_count = static_cast<int32_t>(std::min<int64_t>(int64_t{m_count} + m_group, m_capacity));
    BuildHandles(m_count);
  }
}

int32_t RavZMemVirtual::AddRefHandle(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return RAVZ_MV_ERR_HANDLE;
  ++h->m_useCount;
  return index;
}

int16_t RavZMemVirtual::FreeHandle(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return RAVZ_MV_ERR_HANDLE;
  // Only the last use gives up the slot and the block; earlier ones just lower the count. Locks
  // still held on the last use end with it, which MergeIfEqual has to avoid.
  if (h->m_useCount == 1) {
    h->m_lockCount = 0;
    h->m_mode = 0;
    if (h->m_state == RAVZ_MV_DIRTY) --m_dirty;
    h->m_state = RAVZ_MV_EMPTY;
    if (h->m_slot >= 0) {
      const int32_t slot = h->m_slot;
      // The mark is cleared before trimming, because TrimSwapFile keeps every group that still has
      // a used slot.
      m_slots.Clear(slot);
      h->m_slot = -1;
      TrimSwapFile(slot);
    }
    if (h->m_block != nullptr) {
      m_pool->Unlink(h);
      m_pool->FreeBlock(h->m_block);
      h->m_block = nullptr;
    }
    h->m_checksum = 0;
    h->m_value = 0;
    --m_inUse;
  }
  --h->m_useCount;
  return 0;
}

bool RavZMemVirtual::MakeResident(RavZMemVirtualHandle* h, bool evict) {
  // The block is not yet in the resident list, so the caller links it after success. This must run
  // before the lock count is raised, since ReadBackHandle refuses a locked handle. For an empty
  // handle there is nothing to read.
  unsigned char* block = m_pool->GetBlock(evict);
  if (block == nullptr) return false;
  h->m_block = block;
  if (h->m_state != RAVZ_MV_EMPTY && ReadBackHandle(h) != 0) {
    // No contents: hand nothing out rather than a block of stale bytes.
    h->m_block = nullptr;
    m_pool->FreeBlock(block);
    return false;
  }
  return true;
}

unsigned char* RavZMemVirtual::LockHandle(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return nullptr;
  if (h->m_block != nullptr) {
    m_pool->Touch(h);
  } else {
    if (!MakeResident(h, true)) return nullptr;
    m_pool->LinkHead(h);
  }
  // Mode 1 marks a plain lock and 2 a write lock. A handle already in mode 2 keeps it, so a reader
  // does not cancel the writer's state.
  if (h->m_mode == 0) h->m_mode = 1;
  ++h->m_lockCount;
  return h->m_block;
}

int16_t RavZMemVirtual::UnlockHandle(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr || h->m_lockCount == 0) return RAVZ_MV_ERR_HANDLE;
  if (--h->m_lockCount == 0) h->m_mode = 0;
  return 0;
}

unsigned char* RavZMemVirtual::LockHandleForWrite(int32_t index, bool noCopy) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return nullptr;
  if (h->m_block == nullptr) {
    if (!MakeResident(h, true)) return nullptr;
    m_pool->LinkHead(h);
  }
  const uint8_t oldMode = h->m_mode;
  // Locked before a private block is asked for, so that its own block cannot
  // be taken by that request.
  ++h->m_lockCount;
  h->m_mode = 2;
  // A sole user writes straight into the handle's block. With more uses the writer gets a private
  // copy, so the others keep seeing the old contents until the commit moves this use to a new
  // handle.
  if (h->m_useCount == 1) return h->m_block;

  unsigned char* copy = m_pool->GetBlock(true);
  if (copy != nullptr) {
    try {
      // The copy is recorded so that UnlockHandleForWrite can recognise it and Release can free
      // it; if it cannot be recorded it is given back at once.
      m_private.push_back(copy);
    } catch (const std::bad_alloc&) {
      m_pool->FreeBlock(copy);
      copy = nullptr;
    }
  }
  if (copy == nullptr) {
    --h->m_lockCount;
    h->m_mode = h->m_lockCount == 0 ? 0 : oldMode;
    return nullptr;
  }
  // With noCopy the old contents are not carried over, which suits a caller that overwrites the
  // whole block.
  if (!noCopy) std::memcpy(copy, h->m_block, static_cast<size_t>(BlockSize()));
  return copy;
}

bool RavZMemVirtual::ForgetPrivate(unsigned char* block) {
  auto it = std::find(m_private.begin(), m_private.end(), block);
  if (it == m_private.end()) return false;
  m_private.erase(it);
  return true;
}

void RavZMemVirtual::EndWriteLock(RavZMemVirtualHandle* h) {
  if (h->m_lockCount > 0 && --h->m_lockCount == 0) h->m_mode = 0;
}

int16_t RavZMemVirtual::UnlockHandleForWrite(int32_t* index, unsigned char* pointer, bool commit) {
  RAVZ_MV_GUARD();
  if (index == nullptr) return RAVZ_MV_ERR_HANDLE;
  RavZMemVirtualHandle* h = InUse(*index);
  if (h == nullptr || h->m_lockCount == 0 || h->m_mode != 2) return RAVZ_MV_ERR_HANDLE;

  if (pointer != h->m_block) {
    // Only a private copy handed out by this object is accepted; anything
    // else (another handle's block) must never reach the pool.
    if (std::find(m_private.begin(), m_private.end(), pointer) == m_private.end()) return RAVZ_MV_ERR_HANDLE;
    if (commit) {
      // The new handle is obtained before anything else changes, so when none is free the write
      // lock and the private copy both survive and the caller can still unlock without commit.
      const int32_t fresh = NewHandle();
      if (fresh < 0) return static_cast<int16_t>(fresh);
      ForgetPrivate(pointer);
      EndWriteLock(h);
      // Drops only the caller's use of the shared handle. The lock was ended first, so it is not
      // left behind for the remaining users.
      FreeHandle(*index);
      RavZMemVirtualHandle* n = &m_table[fresh];
      if (n->m_block != nullptr) {
        m_pool->Unlink(n);
        m_pool->FreeBlock(n->m_block);
      }
      // The new handle takes over the private block itself, without another copy. It is dirty
      // because no slot holds these bytes yet, and the caller must go on with the index stored
      // back below.
      n->m_block = pointer;
      n->m_state = RAVZ_MV_DIRTY;
      ++m_dirty;
      n->m_value = 0;
      n->m_checksum = 0;
      m_pool->LinkHead(n);
      *index = fresh;
      return 0;
    }
    ForgetPrivate(pointer);
    m_pool->FreeBlock(pointer);
  } else if (commit) {
    if (h->m_state != RAVZ_MV_DIRTY) ++m_dirty;
    h->m_state = RAVZ_MV_DIRTY;
    // The stored checksum and value belonged to the old contents; a checksum of 0 makes
    // GetChecksum compute it afresh.
    h->m_value = 0;
    h->m_checksum = 0;
    m_pool->Touch(h);
  }
  EndWriteLock(h);
  return 0;
}

int16_t RavZMemVirtual::ReadSlot(unsigned char* buffer, int32_t slot) {
  const int64_t b = BlockSize();
  // The offset is computed in 64 bits: slot 40000 with blocks of 65536 bytes starts at 2621440000,
  // beyond the signed 32-bit range.
  return m_fileIO->Read(buffer, static_cast<size_t>(b), int64_t{slot} * b);
}

int16_t RavZMemVirtual::WriteSlot(const unsigned char* buffer, int32_t slot) {
  const int64_t b = BlockSize();
  return m_fileIO->Write(buffer, static_cast<size_t>(b), int64_t{slot} * b);
}

bool RavZMemVirtual::MoveToLowestFreeSlot(RavZMemVirtualHandle* h) {
  // Requires a handle that has a slot. With slots 0, 1 and 3 used and the handle in 3, it moves to
  // 2 and slot 3 may then be trimmed. Only the marks move, not the data, so the caller has to
  // write the new slot or mark the handle dirty.
  const int32_t lower = m_slots.FindNext(0, false, h->m_slot);
  if (lower < 0 || lower >= h->m_slot) return false;
  const int32_t old = h->m_slot;
  m_slots.Set(lower);
  m_slots.Clear(old);
  h->m_slot = lower;
  TrimSwapFile(old);
  return true;
}

int16_t RavZMemVirtual::WriteBack(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return RAVZ_MV_ERR_HANDLE;
  return WriteBackHandle(h);
}

int16_t RavZMemVirtual::WriteBackHandle(RavZMemVirtualHandle* h) {
  if (h->m_state != RAVZ_MV_DIRTY) return RAVZ_MV_ERR_NOT_DIRTY;
  if (h->m_lockCount != 0) return RAVZ_MV_ERR_LOCKED;
  if (h->m_block == nullptr) return RAVZ_MV_ERR_NOT_RESIDENT;
  if (m_fileIO == nullptr) return -1;

  if (h->m_slot < 0) {
    h->m_slot = m_slots.FindAndFlip(0, false);
    if (h->m_slot < 0) return -1;
  } else {
    // Giving up the old slot is possible here because the block in memory holds the current
    // contents and is about to be written.
    MoveToLowestFreeSlot(h);
  }
  const int64_t b = BlockSize();
  const int64_t end = (int64_t{h->m_slot} + 1) * b;
  // Read only now, since the move above may have shortened the file.
  const int64_t size = m_fileIO->GetSize();
  if (size < end) {
    // The file grows by a group at a time, or further if the slot needs it. With 8 blocks and a
    // group of 4, slot 9 gives 12 blocks, while slot 20 gives 21.
    const int64_t grown = std::max(size + int64_t{EffectiveGroup()} * b, end);
    if (m_fileIO->SetSize(grown) != 0) return -1;
  }
  const int16_t st = WriteSlot(h->m_block, h->m_slot);
  // After a failed write the handle stays dirty and keeps its slot, so a later write-back tries
  // again.
  if (st == 0) {
    h->m_state = RAVZ_MV_CLEAN;
    --m_dirty;
  }
  return st;
}

int16_t RavZMemVirtual::ReadBack(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return RAVZ_MV_ERR_HANDLE;
  return ReadBackHandle(h);
}

int16_t RavZMemVirtual::ReadBackHandle(RavZMemVirtualHandle* h) {
  if (h->m_lockCount != 0) return RAVZ_MV_ERR_LOCKED;
  if (h->m_block == nullptr || h->m_slot < 0) return RAVZ_MV_ERR_NOT_RESIDENT;
  if (m_fileIO == nullptr) return -1;
  const int16_t st = ReadSlot(h->m_block, h->m_slot);
  if (st != 0) return st;
  // Pull the data towards the start of the file: the new slot has no
  // contents yet, so the handle is dirty until its next write-back.
  if (MoveToLowestFreeSlot(h)) {
    if (h->m_state != RAVZ_MV_DIRTY) ++m_dirty;
    h->m_state = RAVZ_MV_DIRTY;
  }
  return 0;
}

int16_t RavZMemVirtual::TrimSwapFile(int32_t freedSlot) {
  if (m_fileIO == nullptr) return 1;
  const int64_t b = BlockSize();
  const int64_t gb = int64_t{EffectiveGroup()} * b;
  const int64_t size = m_fileIO->GetSize();
  if (size < gb) return 1;
  // Only a slot in the last group can make that group empty. With 12 blocks and groups of 4,
  // freeing slot 7 changes nothing at the end, while 8 to 11 lead to the search. A negative slot
  // skips this shortcut.
  if (freedSlot >= 0 && int64_t{freedSlot} * b < size - gb) return 1;
  // Drop whole groups from the end while they hold no used slot, never going
  // below one group.
  int64_t target = size;
  while (target - gb >= gb) {
    const int64_t first = (target - gb) / b;
    const int64_t last = target / b - 1;
    // Slot indexes are 32-bit, so a group starting beyond INT32_MAX cannot hold a used one and is
    // dropped without a lookup.
    if (first <= INT32_MAX && m_slots.AnyInRange(static_cast<int32_t>(first),
                                                 static_cast<int32_t>(std::min<int64_t>(last, INT32_MAX)), true)) {
      break;
    }
    target -= gb;
  }
  if (target == size) return 1;
  return m_fileIO->SetSize(target);
}

int32_t RavZMemVirtual::FlushDirty(int32_t n) {
  RAVZ_MV_GUARD();
  if (n < 0) n = m_inUse;
  if (n == 0 || m_table == nullptr || m_count == 0) return 0;
  int32_t tried = 0;
  if (m_flushCursor >= m_count || m_flushCursor < 0) m_flushCursor = 0;
  const int32_t start = m_flushCursor;
  for (int32_t k = 0; k < m_count && tried < n; ++k) {
    const int32_t i = (start + k) % m_count;
    RavZMemVirtualHandle* h = &m_table[i];
    if (h->m_useCount > 0 && h->m_state == RAVZ_MV_DIRTY) {
      // The next call starts at the last handle tried, so a failed write is tried again first.
      // Failures count towards n as well, which limits the work per call.
      m_flushCursor = i;
      WriteBackHandle(h);
      ++tried;
    }
  }
  return tried;
}

int32_t RavZMemVirtual::Prefetch(int32_t n) {
  RAVZ_MV_GUARD();
  const int32_t free = m_pool->GetFreeBlocks();
  if (free <= 0 || n == 0 || m_table == nullptr || m_count == 0) return 0;
  const int32_t want = n < 0 ? free : n;
  int32_t read = 0;
  if (m_prefetchCursor >= m_count || m_prefetchCursor < 0) m_prefetchCursor = 0;
  const int32_t start = m_prefetchCursor;
  for (int32_t k = 0; k < m_count && read < want; ++k) {
    const int32_t i = (start + k) % m_count;
    RavZMemVirtualHandle* h = &m_table[i];
    // Only clean swapped-out handles qualify: an empty one has no contents to read.
    if (h->m_useCount > 0 && h->m_lockCount == 0 && h->m_block == nullptr && h->m_state == RAVZ_MV_CLEAN) {
      // A handle whose contents cannot be read is skipped.
      if (!MakeResident(h, true)) continue;
      m_pool->LinkTail(h);
      m_prefetchCursor = i;
      ++read;
    }
  }
  return read;
}

int16_t RavZMemVirtual::Maintain() {
  RAVZ_MV_GUARD();
  if (m_table == nullptr || m_fileIO == nullptr) return 1;
  const int64_t b = BlockSize();
  const int64_t g = EffectiveGroup();
  int64_t k = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    const RavZMemVirtualHandle& h = m_table[i];
    // Counts the handles that hold a slot or whose contents are out of memory, which is the number
    // of slots the file has to offer.
    if (h.m_useCount > 0 && h.m_state != RAVZ_MV_EMPTY && (h.m_block == nullptr || h.m_slot >= 0)) ++k;
  }
  // Rounds up to whole groups: k = 5 with g = 4 needs 8 blocks. Work starts only when the file is
  // more than one further group longer, here above 12 blocks, so that small surpluses do not cause
  // repeated moves.
  const int64_t needed = (k + g - 1) / g * g * b;
  if (m_fileIO->GetSize() <= needed + g * b) return 1;

  const int64_t limit = needed / b;
  const uint32_t started = GetTickCount();
  int32_t searchFrom = 0;
  for (int32_t i = 0; i < m_count; ++i) {
    RavZMemVirtualHandle* h = &m_table[i];
    // Slots already below the limit stay put; only those in the part to be cut off are moved.
    if (h->m_useCount == 0 || h->m_state == RAVZ_MV_EMPTY || h->m_slot < limit) continue;
    const int32_t f = m_slots.FindNext(searchFrom, false, -1);
    if (f < 0 || f >= limit) {
      RavZDebugAssert(0, kRavZMemVirtualSource, __LINE__, "no free swap slot below the limit", 0);
      continue;
    }
    // Continues at f rather than f + 1, because f is still free if this handle is skipped below.
    searchFrom = f;
    bool stop = false;
    if (h->m_state == RAVZ_MV_CLEAN) {
      if (h->m_block == nullptr) {
        // Passing false asks for a block without eviction, so this upkeep does not push other
        // contents out; without a block the handle is left for a later call.
        unsigned char* block = m_pool->GetBlock(false);
        if (block == nullptr) continue;
        if (ReadSlot(block, h->m_slot) != 0) {
          RavZDebugAssert(0, kRavZMemVirtualSource, __LINE__, "swap slot could not be read", 0);
          m_pool->FreeBlock(block);
          continue;
        }
        h->m_block = block;
        m_pool->LinkTail(h);
        const uint32_t now = GetTickCount();
        // Time is checked only after a slot read. If the tick counter has wrapped, now is below
        // started and the pass ends early. The stop takes effect after this handle's move is
        // complete.
        stop = now < started || now - started > kMaintainBudgetMs;
      }
      // The new slot has no contents yet, so a clean handle must become dirty to be written there
      // later.
      h->m_state = RAVZ_MV_DIRTY;
      ++m_dirty;
    }
    const int32_t old = h->m_slot;
    h->m_slot = f;
    m_slots.Set(f);
    RavZDebugAssert(m_slots.Test(old) ? 1 : 0, kRavZMemVirtualSource, __LINE__, "old swap slot was not marked", 0);
    m_slots.Clear(old);
    if (stop) break;
  }
  // Runs after an early stop too, so whatever groups are already empty at the end are cut off.
  return TrimSwapFile(-1);
}

int32_t RavZMemVirtual::Checksum(const unsigned char* block, int64_t size) {
  uint32_t x = 0;
  const int64_t words = size / 4;
  for (int64_t i = 0; i < words; ++i) {
    uint32_t w;
    std::memcpy(&w, block + 4 * i, 4);
    x ^= w;
  }
  // 0 is reserved for "not computed", so blocks whose words cancel out, such as 5 and 5, report 1.
  // XOR ignores word order, so equal checksums do not prove equal blocks.
  return x == 0 ? 1 : static_cast<int32_t>(x);
}

int32_t RavZMemVirtual::GetChecksum(int32_t index, bool compute, bool load) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr || h->m_state == RAVZ_MV_EMPTY) return 0;
  if (h->m_checksum != 0 || !compute) return h->m_checksum;
  if (h->m_block != nullptr) {
    h->m_checksum = Checksum(h->m_block, BlockSize());
  } else if (load) {
    // Loading goes through the normal lock, which links the block into the resident list; it stays
    // in memory after the unlock.
    const unsigned char* p = LockHandle(index);
    if (p == nullptr) return 0;
    h->m_checksum = Checksum(p, BlockSize());
    UnlockHandle(index);
  }
  return h->m_checksum;
}

int32_t RavZMemVirtual::MergeIfEqual(int32_t a, int32_t b, bool load, RavZMemVirtualRemap* remap) {
  RAVZ_MV_GUARD();
  if (m_table == nullptr || a < 0 || a >= m_count || b < 0 || b >= m_count) return RAVZ_MV_ERR_HANDLE;
  if (a == b) return a;
  RavZMemVirtualHandle* ha = InUse(a);
  RavZMemVirtualHandle* hb = InUse(b);
  if (ha == nullptr || hb == nullptr || ha->m_state == RAVZ_MV_EMPTY || hb->m_state == RAVZ_MV_EMPTY) {
    return RAVZ_MV_ERR_HANDLE;
  }
  // A block written in place (write lock on its only use) is being changed
  // through the lock: it is neither compared nor shared, since a survivor
  // would pass the writer's changes on to every other user.
  const auto inPlaceWrite = [](const RavZMemVirtualHandle* h) { return h->m_mode == 2 && h->m_useCount == 1; };
  if (inPlaceWrite(ha) || inPlaceWrite(hb)) return RAVZ_MV_ERR_DIFFERENT;
  const int32_t ca = GetChecksum(a, true, load);
  const int32_t cb = GetChecksum(b, true, load);
  // The checksum is a cheap filter before the byte comparison. 0 means a block could not be
  // summed, for instance one that is swapped out while load is false.
  if (ca == 0 || ca != cb) return RAVZ_MV_ERR_DIFFERENT;

  bool equal = false;
  if (load) {
    // Both stay locked while they are compared, so that bringing in the
    // second cannot take the block of the first.
    const unsigned char* pa = LockHandle(a);
    if (pa == nullptr) return RAVZ_MV_ERR_DIFFERENT;
    const unsigned char* pb = LockHandle(b);
    if (pb != nullptr) {
      equal = std::memcmp(pa, pb, static_cast<size_t>(BlockSize())) == 0;
      UnlockHandle(b);
    }
    UnlockHandle(a);
    if (pb == nullptr) return RAVZ_MV_ERR_DIFFERENT;
  } else {
    if (ha->m_block == nullptr || hb->m_block == nullptr) return RAVZ_MV_ERR_DIFFERENT;
    equal = std::memcmp(ha->m_block, hb->m_block, static_cast<size_t>(BlockSize())) == 0;
  }
  if (!equal) return RAVZ_MV_ERR_DIFFERENT;

  // The handle with more uses survives, and b on a tie. Just one use moves per call: with 3 uses
  // of a and 1 of b, a ends with 4 and b is freed.
  int32_t survivor = ha->m_useCount > hb->m_useCount ? a : b;
  int32_t removed = survivor == a ? b : a;
  // Only uses move: a locked block whose last use would go away keeps its
  // memory by surviving instead; when both are such blocks they stay apart.
  const auto wouldFreeLocked = [this](int32_t i) {
    return m_table[i].m_useCount == 1 && m_table[i].m_lockCount > 0;
  };
  if (wouldFreeLocked(removed)) {
    if (wouldFreeLocked(survivor)) return RAVZ_MV_ERR_DIFFERENT;
    // Example: a has 3 uses, b has 1 and is locked. Removing b would free the locked block, so b
    // survives instead and both end with 2 uses.
    std::swap(survivor, removed);
  }
  AddRefHandle(survivor);
  FreeHandle(removed);
  if (remap != nullptr) remap->ReplaceOld(removed, survivor);
  return survivor;
}

bool RavZMemVirtual::IsSwappedOut(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  // Also true for a handle that has never been locked and so has not yet received a block.
  return h != nullptr && h->m_block == nullptr;
}

bool RavZMemVirtual::IsWriteLocked(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  return h != nullptr && h->m_mode == 2;
}

int16_t RavZMemVirtual::SetHandleValue(int32_t index, uint8_t value) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  if (h == nullptr) return RAVZ_MV_ERR_HANDLE;
  // Lasts until a commit into this handle or its last free, both of which set it back to 0.
  h->m_value = value;
  return 0;
}

uint8_t RavZMemVirtual::GetHandleValue(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  return h == nullptr ? 0 : h->m_value;
}

int32_t RavZMemVirtual::GetCount() {
  RAVZ_MV_GUARD();
  return m_count;
}

int32_t RavZMemVirtual::GetCapacity() {
  RAVZ_MV_GUARD();
  return m_capacity;
}

int32_t RavZMemVirtual::GetInUseCount() {
  RAVZ_MV_GUARD();
  return m_inUse;
}

int32_t RavZMemVirtual::GetDirtyCount() {
  RAVZ_MV_GUARD();
  return m_dirty;
}

int32_t RavZMemVirtual::GetHandleSlot(int32_t index) {
  RAVZ_MV_GUARD();
  RavZMemVirtualHandle* h = InUse(index);
  // -1 stands both for an index not in use and for a handle without a slot.
  return h == nullptr ? -1 : h->m_slot;
}
