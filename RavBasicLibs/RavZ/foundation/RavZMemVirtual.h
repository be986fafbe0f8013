// Paged virtual memory of the tiled image buffers.
//
// A RavZMemVirtual is a table of fixed-size memory blocks (handles) that live
// either in the shared block pool (RavZMemVirtualPool) or, when the pool needs
// the memory elsewhere, in a swap file on disk.  A user locks a handle to get
// a pointer to its bytes and unlocks it; between locks the block may be
// written out and its memory reused, and it is read back at the next lock.
// Handles are reference counted; a write lock on a shared handle gives the
// writer a private copy (copy on write).
//
// The swap file (base + ".vm0") is a flat array of block-sized slots without
// header; slot i holds bytes i * B .. (i + 1) * B - 1.  It grows in groups of
// G slots and is kept dense: every write-back and read-back moves data to the
// lowest free slot.
//
// Locks: every operation holds the object's own lock; operations that need
// memory take the pool's lock inside it.  The pool takes a victim's lock only
// with a single attempt, so two objects evicting each other's blocks never
// wait for each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZMemVirtualBitSet.h"
#include "RavZ/foundation/RavZMemVirtualFileIO.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

class RavZMemVirtual;
class RavZMemVirtualPool;
class RavZMemVirtualRemap;

// Status codes of the virtual memory.
inline constexpr int16_t RAVZ_MV_ERR_BITSET = RAVZ_ST_MV_BITSET;
inline constexpr int16_t RAVZ_MV_ERR_HANDLE = RAVZ_ST_MV_HANDLE;
inline constexpr int16_t RAVZ_MV_ERR_NOT_DIRTY = RAVZ_ST_MV_NOT_DIRTY;
inline constexpr int16_t RAVZ_MV_ERR_LOCKED = RAVZ_ST_MV_LOCKED;
inline constexpr int16_t RAVZ_MV_ERR_NO_HANDLE = RAVZ_ST_MV_NO_HANDLE;
inline constexpr int16_t RAVZ_MV_ERR_NOT_RESIDENT = RAVZ_ST_MV_NOT_RESIDENT;
inline constexpr int16_t RAVZ_MV_ERR_DIFFERENT = RAVZ_ST_MV_DIFFERENT;

// Handle states.
inline constexpr uint8_t RAVZ_MV_EMPTY = 0;
inline constexpr uint8_t RAVZ_MV_CLEAN = 1;
inline constexpr uint8_t RAVZ_MV_DIRTY = 2;

// One handle.  Its list links put it into the pool's resident list while it
// holds a block.
class RavZMemVirtualHandle : public RavZListElement {
 public:
  int32_t m_useCount = 0;           // 0 free, n > 0 users
  unsigned char* m_block = nullptr;  // resident block, null when not resident
  RavZMemVirtual* m_owner = nullptr;
  int32_t m_checksum = 0;           // 0 not computed
  int32_t m_slot = -1;              // swap slot, -1 none
  uint16_t m_lockCount = 0;
  uint8_t m_state = RAVZ_MV_EMPTY;
  uint8_t m_mode = 0;               // 0 unlocked, 1 read, 2 write
  uint8_t m_value = 0;              // the user's own byte
};

class RavZMemVirtual : public RavZListElement {
 public:
  // Default group size where the group size given is 0 or less.
  static constexpr int32_t kDefaultGroup = 128;

  explicit RavZMemVirtual(RavZMemVirtualPool* pool);
  ~RavZMemVirtual() override;
  RavZMemVirtual(const RavZMemVirtual&) = delete;
  RavZMemVirtual& operator=(const RavZMemVirtual&) = delete;

  int16_t Create(int32_t count, const char* basePath, RavZMemVirtualFileIO* fileIO, int32_t group, int32_t capacity);
  int16_t Release();

  int32_t NewHandle();
  int32_t AddRefHandle(int32_t index);
  int16_t FreeHandle(int32_t index);
  unsigned char* LockHandle(int32_t index);
  int16_t UnlockHandle(int32_t index);
  unsigned char* LockHandleForWrite(int32_t index, bool noCopy);
  int16_t UnlockHandleForWrite(int32_t* index, unsigned char* pointer, bool commit);
  int16_t WriteBack(int32_t index);
  int16_t ReadBack(int32_t index);
  int32_t FlushDirty(int32_t n);
  int32_t Prefetch(int32_t n);
  int16_t Maintain();
  int32_t GetChecksum(int32_t index, bool compute, bool load);
  int32_t MergeIfEqual(int32_t a, int32_t b, bool load, RavZMemVirtualRemap* remap);
  bool IsSwappedOut(int32_t index);
  // True while the handle holds a write lock (in place or on a private copy).
  bool IsWriteLocked(int32_t index);
  int16_t SetHandleValue(int32_t index, uint8_t value);
  uint8_t GetHandleValue(int32_t index);

  // Counters.
  int32_t GetCount();
  int32_t GetCapacity();
  int32_t GetInUseCount();
  int32_t GetDirtyCount();
  int32_t GetGroupSize() const { return m_group; }
  const std::string& GetSwapFileName() const { return m_swapName; }
  const std::string& GetSecondFileName() const { return m_secondName; }
  // Swap slot of a handle (-1 none or bad index), for diagnosis.
  int32_t GetHandleSlot(int32_t index);

 private:
  friend class RavZMemVirtualPool;

  RavZMemVirtualHandle* InUse(int32_t index);
  int32_t EffectiveGroup() const { return m_group > 0 ? m_group : kDefaultGroup; }
  int64_t BlockSize() const;
  int16_t ReadSlot(unsigned char* buffer, int32_t slot);
  int16_t WriteSlot(const unsigned char* buffer, int32_t slot);
  int16_t ReadBackHandle(RavZMemVirtualHandle* h);
  int16_t WriteBackHandle(RavZMemVirtualHandle* h);
  int16_t TrimSwapFile(int32_t freedSlot);
  // Moves a handle's slot to the lowest free one below it; true when moved.
  bool MoveToLowestFreeSlot(RavZMemVirtualHandle* h);
  // Gives a non-resident handle a block and its contents; false (handle
  // unchanged, block returned) when no block or no contents could be had.
  bool MakeResident(RavZMemVirtualHandle* h, bool evict);
  void EndWriteLock(RavZMemVirtualHandle* h);
  bool ForgetPrivate(unsigned char* block);
  static int32_t Checksum(const unsigned char* block, int64_t size);

  RavZMemVirtualFileIO* m_fileIO = nullptr;
  RavZMemVirtualPool* m_pool;
  // Constructs the handles [m_built, upTo) of the table.
  void BuildHandles(int32_t upTo);
  // Destroys the handles built and frees the table.
  void FreeTable();

  // Room for m_capacity handles, of which only the first m_built (at least
  // m_count) are constructed: a section may grow to hundreds of thousands
  // of handles, and writing them all at creation would make the whole
  // table resident before a single block is used.
  RavZMemVirtualHandle* m_table = nullptr;
  RavZMemVirtualBitSet m_slots;
  int32_t m_count = 0;
  int32_t m_capacity = 0;
  int32_t m_built = 0;
  int32_t m_inUse = 0;
  int32_t m_nextFree = 0;
  int32_t m_dirty = 0;
  RavZMemVirtualFileIO m_embeddedFileIO;
  int32_t m_flushCursor = 0;
  int32_t m_prefetchCursor = 0;
  int32_t m_group = 0;
  RavZSemaphoreXSpin m_lock;
  std::string m_swapName;
  std::string m_secondName;
  // Private copies handed out by write locks on shared handles.
  std::vector<unsigned char*> m_private;
};
