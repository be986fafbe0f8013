// A section: one pool of tile memory (a RavZMemVirtual with its swap file)
// with the list of the Tccbs whose tiles live in it.  It creates, copies and
// destroys those Tccbs, wraps every memory-object call under its own lock
// and offers the memory-pressure operations of the host.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZListElement.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"

class RavZMemVirtual;
class RavZMemVirtualPool;
class RavZTccb;
class RavZDupPointerMap;
class RavZFileFormat;
class RavZProgress;

using RavZTccbBlobDecode = int16_t (*)(RavZTccb* tccb, const void* data, int32_t size, int32_t left, int32_t top,
                                       int32_t flag);
using RavZTccbBlobEncode = int16_t (*)(RavZTccb* tccb, void** data, int32_t* size, void* layerInfo);

// One candidate tile of a merge run.
struct _RAVZTCCBSECTION_OPTIMIZE_TMP_BUFF {
  int32_t x;
  int32_t y;
  int32_t handle;
};

class RavZTccbSection : private RavZListElement {
 public:
  RavZTccbSection(RavZMemVirtual* vm, RavZMemVirtualPool* pool);
  ~RavZTccbSection() override;
  RavZTccbSection(const RavZTccbSection&) = delete;
  RavZTccbSection& operator=(const RavZTccbSection&) = delete;

  virtual RavZTccb* NewTccb(int32_t id, const char* name);

  int16_t SetNames(const char* name, const char* basePath);
  int16_t SetTcsPath(const char* basePath);
  int16_t SetCodecCallbacks(RavZTccbBlobDecode decode, RavZTccbBlobEncode encode);
  const std::string& GetName() const noexcept { return m_name; }
  const std::string& GetTcsPath() const noexcept { return m_tcsPath; }

  // Tccbs.
  RavZTccb* CreateTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength, int32_t index, int32_t id,
                       const char* name, int32_t fillHandle);
  // The same with a fill block of its own.
  RavZTccb* CreateTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength, int32_t index, int32_t id,
                       const char* name);
  int32_t GetTccbCount();
  RavZTccb* GetTccb(int32_t index);
  int16_t ReleaseTccb(RavZTccb* tccb);
  // ReleaseTccb telling whether the Tccb was destroyed: a Tccb that a
  // container still holds is only emptied and unlinked (its last container
  // deletes it).
  int16_t ReleaseTccbEx(RavZTccb* tccb, bool* destroyed);
  int16_t ReleaseAll();
  RavZTccb* DupTccb(RavZTccb* source, int32_t index, int32_t id, const char* name);
  RavZTccb* CopyTccbRect(const RavZRect& rect, RavZTccb* source, bool clearOutside, int32_t index, int32_t id,
                         const char* name);
  int16_t OptimizeTccb(RavZTccb* a, RavZTccb* b, const RavZRect* rectA, bool collect, bool includePagedOut,
                       const RavZRect* rectB, RavZDupPointerMap* map);

  // The Tccb payload of the chunk file (RavZTccbPayload.cpp).  WriteTccb
  // writes one payload at the file's position (type 0, 1, 2: raw,
  // compressed or blob-and-alpha lines; any other: compressed tiles, blocks
  // seen before through the map stored as back references); 1 when
  // cancelled.  ReadTccb reads one into a new Tccb of this section, null on
  // any failure or cancel.  One map serves one file and this section while
  // the Tccbs written or read with it live unchanged.
  int16_t WriteTccb(RavZTccb* tccb, RavZFileFormat* file, int32_t type, RavZProgress* progress, void* layerInfo,
                    RavZDupPointerMap* map);
  RavZTccb* ReadTccb(RavZFileFormat* file, uint8_t mergeMode, int32_t index, int32_t id, const char* name,
                     RavZProgress* progress, RavZDupPointerMap* map);
  // The Tccb's fill (the bytes of one tile), compressed as a block record or
  // raw; -10403 when the block cannot be pinned.
  int16_t WriteFillBlock(RavZTccb* tccb, RavZFileFormat* file, bool compressed);

  // Block services, each one memory-object call under the section lock.
  int32_t GetBlockSize();
  int32_t AllocBlock();
  int32_t AddRefBlock(int32_t handle);
  int16_t FreeBlock(int32_t handle);
  unsigned char* LockBlock(int32_t handle);
  unsigned char* LockBlockForWrite(int32_t handle, bool noCopy);
  int16_t UnlockBlock(int32_t handle);
  int16_t UnlockBlockWrite(int32_t* handle, unsigned char* address, bool commit);
  bool HasMemory() const noexcept { return m_vm != nullptr; }
  RavZMemVirtual* GetMemory() const noexcept { return m_vm; }
  uint8_t GetBlockValue(int32_t handle);
  int16_t SetBlockValue(int32_t handle, uint8_t value);

  // Memory pressure.
  int16_t PurgeByCallbacks();
  int32_t WriteBack(int32_t n);
  int32_t Prefetch(int32_t n);
  int16_t Reserve(int32_t n);
  int16_t ReserveRect(const RavZRect& r, int32_t bytesPerPixel);
  int16_t Maintain();
  int32_t GetUsedHandleCount();
  int32_t GetDirtyBlockCount();
  int32_t GetPoolBlockCount();
  int32_t GetPoolMaxBlockCount();
  // Blocks the pool has handed out (to every section of the pool).
  int32_t GetPoolUsedBlockCount();
  // The pool's prefer-clean flag: when on, the block allocator takes blocks
  // without pending changes first.
  void SetPoolCleanFirst(bool on);
  bool GetPoolCleanFirst();

  void Lock() { m_lock.Lock(__LINE__, __FILE__); }
  void Unlock() { m_lock.Unlock(); }

 private:
  friend class RavZTccbManager;

  RavZListElement* AsElement() noexcept { return this; }
  static RavZTccbSection* FromElement(RavZListElement* e) noexcept { return static_cast<RavZTccbSection*>(e); }
  // Links t at index (the end for index < 0 or index = count).
  void LinkAt(RavZTccb* t, int32_t index);
  // The list element of a listed Tccb, or null.
  RavZListElement* FindListed(const RavZTccb* tccb);
  // Unlinks a listed Tccb under its own lock and destroys or empties it;
  // runs under the section lock.
  int16_t ReleaseListed(RavZTccb* tccb, bool* destroyed);
  // Destroys a Tccb that is not listed (a half-made copy).
  static void DestroyUnlisted(RavZTccb* t);
  // A new Tccb made by copy(new, source) from source (the last Tccb when
  // null), listed at index; null on any failure.
  template <class CopyFn>
  RavZTccb* MakeCopy(RavZTccb* source, int32_t index, int32_t id, const char* name, CopyFn copy);
  void MergeCandidates(RavZTccb* a, _RAVZTCCBSECTION_OPTIMIZE_TMP_BUFF* list, int64_t n, bool includePagedOut,
                       RavZDupPointerMap* map);
  int16_t MergeCandidateBuckets(RavZTccb* a, _RAVZTCCBSECTION_OPTIMIZE_TMP_BUFF* list, int64_t n,
                                bool includePagedOut, RavZDupPointerMap* map);

  RavZMemVirtual* m_vm;
  RavZMemVirtualPool* m_pool;
  RavZListMT m_tccbs;
  bool m_ownsCacheFile = false;
  std::string m_name;
  RavZSemaphoreXSpin m_lock;
  RavZTccbBlobDecode m_decode = nullptr;
  RavZTccbBlobEncode m_encode = nullptr;
  std::string m_tcsPath;
};
