/*
 * Keeps a list of Tccbs that take their pixel blocks from one shared virtual memory and its pool.
 * New and copied Tccbs are filled first and linked only when that succeeded; releasing unlinks one
 * and deletes it, or just empties it while a container still holds it. The block services pass
 * handles on to the virtual memory under the section's lock. Where a Tccb's own lock is needed
 * too, it comes first, and a release gives the section up while it waits for it. OptimizeTccb
 * makes equal tiles share one block.
 */
#include "RavZ/tccb/RavZTccbSection.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZMemVirtual.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"
#include "RavZ/tccb/RavZDupPointerMap.h"
#include "RavZ/tccb/RavZTccb.h"

// The guard lives to the end of its scope. The lock counts the holds of its thread, so guarded
// methods may call one another, as SetNames calls SetTcsPath.
#define RAVZ_SECTION_GUARD() RavZSemaphoreXSpinCountedLock sectionGuard(&m_lock, __LINE__, "RavZTccbSection")

namespace {

using Candidate = _RAVZTCCBSECTION_OPTIMIZE_TMP_BUFF;

// Has to stay a power of two, because the checksum is reduced with the mask kBucketCount - 1.
constexpr int32_t kBucketCount = 2048;
// Below this each pair is compared directly: 29 candidates make at most 29 * 28 / 2 = 406
// comparisons.
constexpr int64_t kBucketThreshold = 30;

}  // namespace

RavZTccbSection::RavZTccbSection(RavZMemVirtual* vm, RavZMemVirtualPool* pool) : m_vm(vm), m_pool(pool) {}

RavZTccbSection::~RavZTccbSection() {
  // Runs only after SetNames and when ReleaseAll has not been called since. m_vm is cleared
  // afterwards, because releasing Tccbs gives blocks back through it.
  if (m_ownsCacheFile) ReleaseAll();
  m_vm = nullptr;
}

RavZTccb* RavZTccbSection::NewTccb(int32_t id, const char* name) {
  return new (std::nothrow) RavZTccb(this, id, name);
}

int16_t RavZTccbSection::SetNames(const char* name, const char* basePath) {
  RAVZ_SECTION_GUARD();
  m_name = name != nullptr ? name : "";
  SetTcsPath(basePath);
  m_ownsCacheFile = true;
  return 0;
}

int16_t RavZTccbSection::SetTcsPath(const char* basePath) {
  RAVZ_SECTION_GUARD();
  m_tcsPath = std::string(basePath != nullptr ? basePath : "") + ".tcs";
  return 0;
}

int16_t RavZTccbSection::SetCodecCallbacks(RavZTccbBlobDecode decode, RavZTccbBlobEncode encode) {
  RAVZ_SECTION_GUARD();
  m_decode = decode;
  m_encode = encode;
  return 0;
}

void RavZTccbSection::LinkAt(RavZTccb* t, int32_t index) {
  if (index < 0 || index >= m_tccbs.GetCount()) {
    m_tccbs.AddTail(t->AsElement());
  } else {
    m_tccbs.InsertAt(t->AsElement(), index);
  }
}

void RavZTccbSection::DestroyUnlisted(RavZTccb* t) { delete t; }

template <class CopyFn>
RavZTccb* RavZTccbSection::MakeCopy(RavZTccb* source, int32_t index, int32_t id, const char* name, CopyFn copy) {
  // The new Tccb is linked only after copy succeeded, so a half-made one is never seen in the
  // list. A null source stands for the last Tccb listed.
  RAVZ_SECTION_GUARD();
  if (index >= 0 && index > m_tccbs.GetCount()) return nullptr;
  if (source == nullptr) source = GetTccb(-1);
  if (source == nullptr || source->GetSection() != this) return nullptr;
  if (id < 1 || name == nullptr) {
    id = source->GetId();
    name = source->GetName();
  }
  RavZTccb* t = NewTccb(id, name);
  if (t == nullptr) return nullptr;
  if (copy(t, source) != 0) {
    DestroyUnlisted(t);
    return nullptr;
  }
  LinkAt(t, index);
  return t;
}

RavZTccb* RavZTccbSection::CreateTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength,
                                      int32_t index, int32_t id, const char* name, int32_t fillHandle) {
  RAVZ_SECTION_GUARD();
  if (index >= 0 && index > m_tccbs.GetCount()) return nullptr;
  RavZTccb* t = NewTccb(id, name);
  if (t == nullptr) return nullptr;
  // ReadTccb passes a block that is already in use as fillHandle to share it; the overload below
  // passes -1 for a fill made from the pattern alone.
  if (t->Init(bytesPerPixel, pattern, patternLength, fillHandle) != 0) {
    DestroyUnlisted(t);
    return nullptr;
  }
  LinkAt(t, index);
  return t;
}

RavZTccb* RavZTccbSection::CreateTccb(int32_t bytesPerPixel, const void* pattern, int32_t patternLength,
                                      int32_t index, int32_t id, const char* name) {
  return CreateTccb(bytesPerPixel, pattern, patternLength, index, id, name, -1);
}

int32_t RavZTccbSection::GetTccbCount() {
  RAVZ_SECTION_GUARD();
  return m_tccbs.GetCount();
}

RavZTccb* RavZTccbSection::GetTccb(int32_t index) {
  RAVZ_SECTION_GUARD();
  const int32_t n = m_tccbs.GetCount();
  // Any negative index means the last Tccb, so a null result comes only from an empty list or an
  // index past the end.
  if (n == 0 || index >= n) return nullptr;
  if (index < 0) index = n - 1;
  return RavZTccb::FromElement(m_tccbs.GetAt(index));
}

int16_t RavZTccbSection::ReleaseTccb(RavZTccb* tccb) { return ReleaseTccbEx(tccb, nullptr); }

int16_t RavZTccbSection::ReleaseTccbEx(RavZTccb* tccb, bool* destroyed) {
  if (destroyed != nullptr) *destroyed = false;
  if (tccb == nullptr) return RAVZ_TCCB_ERR_NOT_LISTED;
  RAVZ_SECTION_GUARD();
  return ReleaseListed(tccb, destroyed);
}

RavZListElement* RavZTccbSection::FindListed(const RavZTccb* tccb) {
  // Found by comparing the listed Tccbs, so that a Tccb released before is
  // never dereferenced.
  for (int32_t i = m_tccbs.GetCount() - 1; i >= 0; --i) {
    RavZListElement* candidate = m_tccbs.GetAt(i);
    if (RavZTccb::FromElement(candidate) == tccb) return candidate;
  }
  return nullptr;
}

// Needs the section's lock held on entry and holds it again on return, but may let it go in
// between. Callers must therefore not keep list positions across the call.
int16_t RavZTccbSection::ReleaseListed(RavZTccb* tccb, bool* destroyed) {
  // The Tccb's own lock is taken before it is emptied, so that a holder
  // working inside it (under that lock) finishes first.  Locks are taken
  // Tccb first, section second: while the Tccb is busy the section is let
  // go entirely (the holder may be waiting for it) and the Tccb looked up
  // again afterwards, since it may have been released meanwhile.
  RavZListElement* e = nullptr;
  for (;;) {
    e = FindListed(tccb);
    if (e == nullptr) return RAVZ_TCCB_ERR_NOT_LISTED;
    if (tccb->m_tccbLock.TryLock(__LINE__, "RavZTccb")) break;
    // All nested holds have to go, as a single one left would keep the other thread out: with a
    // depth of 2 the lock is released twice and taken twice again.
    const int32_t depth = m_lock.m_recursion;
    for (int32_t i = 0; i < depth; ++i) m_lock.Unlock();
    SwitchToThread();
    for (int32_t i = 0; i < depth; ++i) m_lock.Lock(__LINE__, "RavZTccbSection");
  }
  // Off the list first, so no other thread can look it up once the section's lock is free.
  m_tccbs.Remove(e);
  tccb->m_lock.Lock();
  const bool held = tccb->m_refCount > 0;
  tccb->m_lock.Unlock();
  if (held) {
    // A container still holds it: give its blocks back now and leave the
    // empty object to its last container.
    tccb->Detach();
    tccb->m_tccbLock.Unlock();
    return 0;
  }
  if (destroyed != nullptr) *destroyed = true;
  // Unlocked before the deletion because the lock is a member of the object.
  tccb->m_tccbLock.Unlock();
  delete tccb;
  return 0;
}

int16_t RavZTccbSection::ReleaseAll() {
  RAVZ_SECTION_GUARD();
  const int32_t n = m_tccbs.GetCount();
  for (int32_t i = 0; i < n; ++i) {
    // Always the head, since each release shortens the list. The count taken before the loop
    // bounds the work even if another thread adds Tccbs while ReleaseListed has let the lock go.
    RavZListElement* e = m_tccbs.GetAt(0);
    if (e == nullptr) break;
    ReleaseListed(RavZTccb::FromElement(e), nullptr);
  }
  // The file goes last, after the Tccbs have given back their blocks; clearing the flag keeps the
  // destructor from doing this again.
  if (!m_tcsPath.empty()) std::remove(m_tcsPath.c_str());
  m_ownsCacheFile = false;
  return 0;
}

RavZTccb* RavZTccbSection::DupTccb(RavZTccb* source, int32_t index, int32_t id, const char* name) {
  return MakeCopy(source, index, id, name, [](RavZTccb* t, RavZTccb* s) { return t->Dup(s); });
}

RavZTccb* RavZTccbSection::CopyTccbRect(const RavZRect& rect, RavZTccb* source, bool clearOutside, int32_t index,
                                        int32_t id, const char* name) {
  return MakeCopy(source, index, id, name,
                  [&rect, clearOutside](RavZTccb* t, RavZTccb* s) { return t->DupRect(s, rect, clearOutside); });
}

// --- block services --------------------------------------------------------

int32_t RavZTccbSection::GetBlockSize() {
  RAVZ_SECTION_GUARD();
  return m_pool != nullptr ? m_pool->GetBlockSize() : 0;
}

int32_t RavZTccbSection::AllocBlock() {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->NewHandle() : RAVZ_MV_ERR_NO_HANDLE;
}

int32_t RavZTccbSection::AddRefBlock(int32_t handle) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->AddRefHandle(handle) : RAVZ_MV_ERR_HANDLE;
}

int16_t RavZTccbSection::FreeBlock(int32_t handle) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->FreeHandle(handle) : RAVZ_MV_ERR_HANDLE;
}

unsigned char* RavZTccbSection::LockBlock(int32_t handle) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->LockHandle(handle) : nullptr;
}

unsigned char* RavZTccbSection::LockBlockForWrite(int32_t handle, bool noCopy) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->LockHandleForWrite(handle, noCopy) : nullptr;
}

int16_t RavZTccbSection::UnlockBlock(int32_t handle) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->UnlockHandle(handle) : RAVZ_MV_ERR_HANDLE;
}

int16_t RavZTccbSection::UnlockBlockWrite(int32_t* handle, unsigned char* address, bool commit) {
  RAVZ_SECTION_GUARD();
  // The handle is passed by address because the unlock may store another one in it.
  return m_vm != nullptr ? m_vm->UnlockHandleForWrite(handle, address, commit) : RAVZ_MV_ERR_HANDLE;
}

uint8_t RavZTccbSection::GetBlockValue(int32_t handle) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->GetHandleValue(handle) : 0;
}

int16_t RavZTccbSection::SetBlockValue(int32_t handle, uint8_t value) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->SetHandleValue(handle, value) : RAVZ_MV_ERR_HANDLE;
}

// --- memory pressure -------------------------------------------------------

int16_t RavZTccbSection::PurgeByCallbacks() {
  // Asks the Tccbs that have a callback in rising order of m_serial until one returns 0, and
  // returns 0 then, 1 when none did. Serials 5, 2 and 9 are asked as 2, 5, 9.
  RAVZ_SECTION_GUARD();
  uint32_t threshold = 0;
  for (;;) {
    RavZTccb* pick = nullptr;
    // The list is scanned anew for each pick, because a callback may have released Tccbs or added
    // some; threshold remembers how far the order has come.
    const int32_t n = m_tccbs.GetCount();
    for (int32_t i = 0; i < n; ++i) {
      RavZTccb* t = RavZTccb::FromElement(m_tccbs.GetAt(i));
      if (t->m_releaseCallback == nullptr || t->m_serial < threshold) continue;
      if (pick == nullptr || t->m_serial < pick->m_serial) pick = t;
    }
    if (pick == nullptr) return 1;
    // Copied before the call, since pick may be gone after it.
    const uint32_t serial = pick->m_serial;
    if (pick->m_releaseCallback(pick->m_releaseUser, pick) == 0) return 0;
    // Adding 1 to the largest serial would wrap threshold to 0 and start the round again.
    if (serial == std::numeric_limits<uint32_t>::max()) return 1;
    threshold = serial + 1;
  }
}

int32_t RavZTccbSection::WriteBack(int32_t n) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->FlushDirty(n) : 0;
}

int32_t RavZTccbSection::Prefetch(int32_t n) {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->Prefetch(n) : 0;
}

int16_t RavZTccbSection::Reserve(int32_t n) {
  RAVZ_SECTION_GUARD();
  // Allocates nothing. With room for 100 blocks, 80 of them dirty, a request for 30 finds only 20
  // and switches the pool to clean-first; nothing here switches it back.
  const int32_t total = std::max(GetPoolBlockCount(), GetPoolMaxBlockCount());
  const int32_t dirty = GetDirtyBlockCount();
  if (m_pool != nullptr && static_cast<int64_t>(total) - dirty < n) m_pool->SetCleanFirst(true);
  return 0;
}

int16_t RavZTccbSection::ReserveRect(const RavZRect& r, int32_t bytesPerPixel) {
  const int32_t bs = GetBlockSize();
  if (bs <= 0) return 0;
  // This is a pixel count despite its name. Dividing first keeps the products small: 64 x 65
  // pixels at 4 bytes with 4096-byte blocks give 4160 / 4096 * 4 + 64 * 4 / 4096 = 4 + 0 blocks.
  const int64_t bytes = (static_cast<int64_t>(r.right) - r.left) * (static_cast<int64_t>(r.bottom) - r.top);
  const int64_t n = bytes > 0 ? bytes / bs * bytesPerPixel + (bytes % bs) * bytesPerPixel / bs : 0;
  return Reserve(static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max())));
}

int16_t RavZTccbSection::Maintain() { return m_vm != nullptr ? m_vm->Maintain() : -1; }

int32_t RavZTccbSection::GetUsedHandleCount() {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->GetInUseCount() : 0;
}

int32_t RavZTccbSection::GetDirtyBlockCount() {
  RAVZ_SECTION_GUARD();
  return m_vm != nullptr ? m_vm->GetDirtyCount() : 0;
}

int32_t RavZTccbSection::GetPoolBlockCount() {
  RAVZ_SECTION_GUARD();
  return m_pool != nullptr ? m_pool->GetBlockCount() : 0;
}

int32_t RavZTccbSection::GetPoolMaxBlockCount() {
  RAVZ_SECTION_GUARD();
  return m_pool != nullptr ? m_pool->GetMaxBlockCount() : 0;
}

int32_t RavZTccbSection::GetPoolUsedBlockCount() {
  RAVZ_SECTION_GUARD();
  return m_pool != nullptr ? m_pool->GetUsedBlocks() : 0;
}

void RavZTccbSection::SetPoolCleanFirst(bool on) {
  RAVZ_SECTION_GUARD();
  if (m_pool != nullptr) m_pool->SetCleanFirst(on);
}

bool RavZTccbSection::GetPoolCleanFirst() {
  RAVZ_SECTION_GUARD();
  return m_pool != nullptr && m_pool->GetCleanFirst();
}

// --- tile merging ----------------------------------------------------------

namespace {

// Merges the blocks of two table entries.  A write lock's unlock rewrites the
// entry it locked and gives up one use of the handle it locked, so a handle
// under a write lock keeps its entries and uses: it is left out.
int32_t MergeTableEntries(RavZMemVirtual* vm, int32_t v, int32_t w, bool include, RavZDupPointerMap* map) {
  if (vm->IsWriteLocked(v) || vm->IsWriteLocked(w)) return RAVZ_MV_ERR_DIFFERENT;
  return vm->MergeIfEqual(v, w, include, map);
}

// Merges the blocks of two candidates; on success both records and both
// table entries take the survivor.
bool MergePair(RavZMemVirtual* vm, RavZTccbBlock& table, Candidate& p, Candidate& q, bool include,
               RavZDupPointerMap* map) {
  // m is the handle that survives, or negative when the two could not be merged, as when one is
  // write-locked. Only the side that lost its handle has its table entry and record changed.
  const int32_t m = MergeTableEntries(vm, p.handle, q.handle, include, map);
  if (m < 0) return false;
  if (p.handle != m) {
    table.Set(p.x, p.y, m);
    p.handle = m;
  }
  if (q.handle != m) {
    table.Set(q.x, q.y, m);
    q.handle = m;
  }
  return true;
}

}  // namespace

void RavZTccbSection::MergeCandidates(RavZTccb* a, Candidate* list, int64_t n, bool include,
                                      RavZDupPointerMap* map) {
  RavZTccbBlock& table = a->Table();
  // MergePair updates the records in place, so a tile merged earlier in the pass is compared by
  // its new handle, and pairs already sharing a block are skipped.
  for (int64_t i = 0; i < n; ++i) {
    for (int64_t j = i + 1; j < n; ++j) {
      if (list[i].handle != list[j].handle) MergePair(m_vm, table, list[i], list[j], include, map);
    }
  }
}

int16_t RavZTccbSection::MergeCandidateBuckets(RavZTccb* a, Candidate* list, int64_t n, bool include,
                                               RavZDupPointerMap* map) {
  RavZTccbBlock& table = a->Table();
  std::unique_ptr<RavZListTemplate<Candidate>[]> buckets(new (std::nothrow) RavZListTemplate<Candidate>[kBucketCount]);
  if (!buckets) return RAVZ_TCCB_ERR_ALLOC;
  for (int64_t i = 0; i < n; ++i) {
    // Equal blocks give equal checksums and so meet in one bucket, and only tiles in the same
    // bucket are compared. The upper half is folded in before masking: 0x00010003 becomes
    // 0x00010002 and lands in bucket 2.
    const auto h = static_cast<uint32_t>(m_vm->GetChecksum(list[i].handle, true, include));
    buckets[(h ^ (h >> 16)) & (kBucketCount - 1)].AddTail(list[i]);
  }
  for (int32_t b = 0; b < kBucketCount; ++b) {
    RavZListTemplate<Candidate>& bucket = buckets[b];
    const int32_t count = bucket.GetCount();
    if (count < 2) continue;
    auto* recs = static_cast<Candidate*>(RavZDebugAllocScratch(sizeof(Candidate) * static_cast<size_t>(count)));
    if (recs == nullptr) continue;
    int32_t k = 0;
    for (RavZListElement* e = bucket.GetHeadElement(); e != nullptr && k < count; ++k) {
      recs[k] = static_cast<RavZListElementTemplate<Candidate>*>(e)->m_value;
      e = e->m_next;
    }
    // Sorting puts tiles with one handle side by side, so a comparison that failed once can be
    // skipped for the rest of the run. Handles 3, 3, 5, 5, 8 with nothing equal need three
    // comparisons instead of eight.
    std::stable_sort(recs, recs + k, [](const Candidate& x, const Candidate& y) { return x.handle < y.handle; });
    int32_t d = 0;
    while (d < k - 1) {
      bool merged = false;
      int32_t j = d + 1;
      while (j < k) {
        if (recs[j].handle == recs[d].handle) {
          ++j;
          continue;
        }
        // Saved so that the records behind j with the same block, which would fail against recs[d]
        // too, are passed over.
        const int32_t failed = recs[j].handle;
        if (MergePair(m_vm, table, recs[d], recs[j], include, map)) {
          merged = true;
          ++j;
        } else {
          ++j;
          while (j < k && recs[j].handle == failed) ++j;
        }
      }
      // After a merge the records from d on may hold changed handles and no longer stand in runs,
      // so the next record is tried singly.
      if (merged) {
        ++d;
      } else {
        const int32_t h = recs[d].handle;
        ++d;
        while (d < k - 1 && recs[d].handle == h) ++d;
      }
    }
    RavZDebugFreeScratch(recs);
  }
  return 0;
}

// Lets equal tiles share one block. With b, tiles of A are first compared with those of B at
// matching positions, and with collect the ones left unmerged are then compared among themselves.
// Without b, A's present tiles in the rectangle are compared with each other, whatever collect
// says. A Tccb of another section returns 0 with nothing done.
int16_t RavZTccbSection::OptimizeTccb(RavZTccb* a, RavZTccb* b, const RavZRect* rectA, bool collect,
                                      bool includePagedOut, const RavZRect* rectB, RavZDupPointerMap* map) {
  if (a == nullptr) return 0;
  RAVZ_SECTION_GUARD();
  if (m_vm == nullptr || a->GetSection() != this) return 0;
  RavZTccbBlock& ta = a->Table();
  RavZRect r1 = rectA != nullptr ? *rectA : a->GetValidRect();

  // Collects A's present tiles of tile rectangle t (clipped to the stored
  // ranges) that pass the filter.
  std::vector<Candidate> list;
  // Counts the stored entries in t, an upper bound for what the loops push, so push_back does not
  // have to allocate later. The exception of a failed reserve is turned into false.
  auto reserveFor = [&](const RavZRect& t) -> bool {
    int64_t n = 0;
    const int64_t y0 = std::max<int64_t>(t.top, ta.m_firstRow);
    const int64_t y1 = std::min<int64_t>(t.bottom, static_cast<int64_t>(ta.m_firstRow) + ta.m_rowCount);
    for (int64_t y = y0; y < y1; ++y) {
      const RavZTccbBlockRow& row = ta.m_rows[y - ta.m_firstRow];
      const int64_t x0 = std::max<int64_t>(t.left, row.m_firstColumn);
      const int64_t x1 = std::min<int64_t>(t.right, static_cast<int64_t>(row.m_firstColumn) + row.m_columnCount);
      if (x1 > x0) n += x1 - x0;
    }
    try {
      list.reserve(static_cast<size_t>(n));
    } catch (...) {
      return false;
    }
    return true;
  };

  if (b == nullptr) {
    if (r1.IsEmpty()) return 0;
    const RavZRect t = a->RectToTileRect(r1);
    if (!reserveFor(t)) return RAVZ_TCCB_ERR_ALLOC;
    const int64_t y0 = std::max<int64_t>(t.top, ta.m_firstRow);
    const int64_t y1 = std::min<int64_t>(t.bottom, static_cast<int64_t>(ta.m_firstRow) + ta.m_rowCount);
    for (int64_t y = y0; y < y1; ++y) {
      const RavZTccbBlockRow& row = ta.m_rows[y - ta.m_firstRow];
      const int64_t x0 = std::max<int64_t>(t.left, row.m_firstColumn);
      const int64_t x1 = std::min<int64_t>(t.right, static_cast<int64_t>(row.m_firstColumn) + row.m_columnCount);
      for (int64_t x = x0; x < x1; ++x) {
        const int32_t h = row.m_handles[x - row.m_firstColumn];
        if (h >= 0 && (includePagedOut || !m_vm->IsSwappedOut(h))) {
          list.push_back(Candidate{static_cast<int32_t>(x), static_cast<int32_t>(y), h});
        }
      }
    }
  } else {
    if (b->GetSection() != this) return 0;
    RavZTccbBlock& tb = b->Table();
    RavZRect r2 = r1;
    if (rectB != nullptr) {
      r2 = *rectB;
      // r2 is clipped to A's rectangle moved by (dx, dy), then r1 is cut to match. For r1 = (0, 0,
      // 100, 100) and rectB = (50, 20, 90, 200) the shift is (50, 20), r2 becomes (50, 20, 90,
      // 120) and r1 (0, 0, 40, 100).
      const int64_t dx = static_cast<int64_t>(r2.left) - r1.left;
      const int64_t dy = static_cast<int64_t>(r2.top) - r1.top;
      r2 = RavZRect(RavZTccbSaturate(std::max<int64_t>(r2.left, r1.left + dx)),
                    RavZTccbSaturate(std::max<int64_t>(r2.top, r1.top + dy)),
                    RavZTccbSaturate(std::min<int64_t>(r2.right, r1.right + dx)),
                    RavZTccbSaturate(std::min<int64_t>(r2.bottom, r1.bottom + dy)));
      r1 = RavZRect(RavZTccbSaturate(r2.left - dx), RavZTccbSaturate(r2.top - dy), RavZTccbSaturate(r2.right - dx),
                    RavZTccbSaturate(r2.bottom - dy));
    }
    if (!r1.IsEmpty() && !r2.IsEmpty()) {
      const RavZRect t1 = a->RectToTileRect(r1);
      const RavZRect t2 = b->RectToTileRect(r2);
      // Tiles are paired whole, by a shift in tile units: when t1 starts at column 0 and t2 at 3,
      // column 5 of A meets column 8 of B.
      const int64_t dx = static_cast<int64_t>(t2.left) - t1.left;
      const int64_t dy = static_cast<int64_t>(t2.top) - t1.top;
      if (collect && !reserveFor(t1)) return RAVZ_TCCB_ERR_ALLOC;
      const int64_t y0 = std::max<int64_t>(t1.top, ta.m_firstRow);
      const int64_t y1 = std::min<int64_t>(t1.bottom, static_cast<int64_t>(ta.m_firstRow) + ta.m_rowCount);
      for (int64_t y = y0; y < y1; ++y) {
        const RavZTccbBlockRow& row = ta.m_rows[y - ta.m_firstRow];
        const int64_t x0 = std::max<int64_t>(t1.left, row.m_firstColumn);
        const int64_t x1 = std::min<int64_t>(t1.right, static_cast<int64_t>(row.m_firstColumn) + row.m_columnCount);
        for (int64_t x = x0; x < x1; ++x) {
          const int32_t v = row.m_handles[x - row.m_firstColumn];
          const int64_t bx = x + dx;
          const int64_t by = y + dy;
          const int32_t w = (bx >= INT32_MIN && bx <= INT32_MAX && by >= INT32_MIN && by <= INT32_MAX)
                                ? tb.Lookup(static_cast<int32_t>(bx), static_cast<int32_t>(by))
                                : -1;
          if (v < 0 || w < 0 || v == w) continue;
          const int32_t m = MergeTableEntries(m_vm, v, w, includePagedOut, map);
          if (m >= 0) {
            if (m != v) ta.Set(static_cast<int32_t>(x), static_cast<int32_t>(y), m);
            if (m != w) tb.Set(static_cast<int32_t>(bx), static_cast<int32_t>(by), m);
          } else if (includePagedOut || !m_vm->IsSwappedOut(v)) {
            if (collect) list.push_back(Candidate{static_cast<int32_t>(x), static_cast<int32_t>(y), v});
          }
        }
      }
    }
    // The fills are not in the tile tables, so they are merged on their own, and both Tccbs take
    // the survivor.
    if (a->m_fillHandle >= 0 && b->m_fillHandle >= 0 && a->m_fillHandle != b->m_fillHandle) {
      const int32_t t = m_vm->MergeIfEqual(a->m_fillHandle, b->m_fillHandle, includePagedOut, map);
      if (t >= 0) {
        a->m_fillHandle = t;
        b->m_fillHandle = t;
      }
    }
    if (!collect) return 0;
  }

  const auto n = static_cast<int64_t>(list.size());
  if (n < kBucketThreshold) {
    MergeCandidates(a, list.data(), n, includePagedOut, map);
    return 0;
  }
  return MergeCandidateBuckets(a, list.data(), n, includePagedOut, map) == 0 ? 0 : RAVZ_TCCB_ERR_ALLOC;
}
