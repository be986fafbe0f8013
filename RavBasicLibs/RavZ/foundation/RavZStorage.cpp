/*
 * Provides default behaviour for byte storages, copy helpers on top of it, and storages over
 * memory blocks. Seek places a position inside the size, and the memory storages' Read and Write
 * then start there, cut the by-reference count to what was moved and advance. Callers therefore
 * need both the status and the count. CopyFrom and the static helpers go through the virtual
 * calls, so they work on derived storages without knowing their kind. Fixed blocks stop a transfer
 * at their end, while the growing sink enlarges its buffer and keeps its own position and length.
 */
#include "RavZ/foundation/RavZStorage.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "RavZ/foundation/RavZByteReader.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "RavZ/foundation/RavZDebug.h"

// ---------------------------------------------------------------------------
// RavZStorage: the base behaviour of every slot.

int16_t RavZStorage::GetStorageType() { return RAVZ_STG_KIND_BASE; }

// Out-of-range targets are clamped and still return OK, so a caller learns the real position only
// from GetPosition. With size 100 and position 10, origin END with offset 30 gives 70, and origin
// CUR with offset -20 gives -10, stored as 0.
int16_t RavZStorage::Seek(LONG offset, LONG origin) {
  int64_t target;
  switch (origin) {
    case RAVZ_SEEK_SET:
      target = offset;
      break;
    case RAVZ_SEEK_END:  // counts back from the end in this family (docs/kept-behaviours.md)
      target = static_cast<int64_t>(GetSize()) - offset;
      break;
    case RAVZ_SEEK_CUR:
      target = static_cast<int64_t>(m_position) + offset;
      break;
    // An unknown origin keeps the current position, which is still clamped below.
    default:
      target = m_position;
      break;
  }
  m_position = RavZStorageClamp(target, 0, GetSize());
  return RAVZ_STG_OK;
}

LONG RavZStorage::GetPosition() { return m_position; }

int16_t RavZStorage::SetSize(LONG size) {
  if (size < 0) return RAVZ_STG_SIZE_NOT_SET;  // a negative size would pull positions below 0
  const LONG old = GetSize();
  m_size = size;
  // After a shrink, seeking to the old position clamps it: position 80 with a new size of 50
  // becomes 50.
  if (old > size) Seek(m_position, RAVZ_SEEK_SET);
  return RAVZ_STG_OK;
}

LONG RavZStorage::GetSize() { return m_size; }

int16_t RavZStorage::Write(const void*, LONG&) { return RAVZ_STG_UNSUPPORTED; }

int16_t RavZStorage::Read(void*, LONG& count) {
  // Zeroing the count tells a caller that looks only at the count that nothing arrived.
  count = 0;
  return RAVZ_STG_UNSUPPORTED;
}

int16_t RavZStorage::Flush() { return RAVZ_STG_OK; }

// Copies the whole source, from its start, over this storage from its start, then puts both
// positions back. A chunk of 0 or less means one block of the full source size.
int16_t RavZStorage::CopyFrom(RavZStorage* source, LONG chunk) {
  // The masks come to 0xA1 for the source and 0x62 for this storage. A RavZStorageMemBrowse
  // reports 0xA1, so it can be a source but is refused as a target.
  constexpr BYTE need_src = RAVZ_STG_CAN_READ | RAVZ_STG_CAN_SEEK | RAVZ_STG_KNOWS_SIZE;
  constexpr BYTE need_own = RAVZ_STG_CAN_WRITE | RAVZ_STG_CAN_SEEK | RAVZ_STG_CAN_RESIZE;
  if (source == nullptr || (source->GetCapabilities() & need_src) != need_src ||
      (GetCapabilities() & need_own) != need_own) {
    return RAVZ_STG_COPY_REFUSED;
  }
  const LONG n = source->GetSize();
  // An empty source returns before SetSize, so this storage keeps its size and bytes.
  if (n <= 0) return RAVZ_STG_OK;
  if (n != GetSize()) {
    const int16_t st = SetSize(n);
    if (st != RAVZ_STG_OK) return st;
  }
  const LONG src_pos = source->GetPosition();
  int16_t st = source->Seek(0, RAVZ_SEEK_SET);
  if (st != RAVZ_STG_OK) {
    source->Seek(src_pos, RAVZ_SEEK_SET);
    return st;
  }
  // Saved after SetSize, so this is the position as the resize left it, not the one the caller had
  // before.
  const LONG own_pos = GetPosition();
  st = Seek(0, RAVZ_SEEK_SET);
  if (st != RAVZ_STG_OK) {
    Seek(own_pos, RAVZ_SEEK_SET);
    source->Seek(src_pos, RAVZ_SEEK_SET);
    return st;
  }
  if (chunk <= 0) chunk = n;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(chunk)]);
  int16_t result = RAVZ_STG_OK;
  if (!buffer) {
    result = RAVZ_STG_COPY_REFUSED;
  } else {
    int64_t copied = 0;
    // Starting with got equal to chunk lets the loop begin; afterwards a read shorter than chunk
    // ends it. For 10 bytes in chunks of 4 the reads bring 4, 4 and 2.
    LONG got = chunk;
    while (copied < n && got == chunk) {
      got = chunk;
      const int16_t rs = source->Read(buffer.get(), got);
      // A failing status that still delivered bytes is not an error here: RavZMemoryStorage
      // returns RAVZ_STG_SHORT_READ with a partial last block, and that block must still be
      // written.
      if (rs != RAVZ_STG_OK && got <= 0) {
        result = rs;
        break;
      }
      if (got <= 0) break;
      LONG put = got;
      const int16_t ws = Write(buffer.get(), put);
      if (ws != RAVZ_STG_OK) {
        result = ws;
        break;
      }
      // Counts what Write says it stored, so a target that takes less than it was given cannot
      // pass as a full copy.
      copied += put;
    }
    if (copied == n) {
      result = RAVZ_STG_OK;
    } else if (result == RAVZ_STG_OK) {
      result = RAVZ_STG_FAIL;  // the source delivered fewer bytes than its size
    }
  }
  // Both positions are restored even after a failed copy. The copy's own error is returned ahead
  // of any restore error.
  const int16_t own_restore = Seek(own_pos, RAVZ_SEEK_SET);
  const int16_t src_restore = source->Seek(src_pos, RAVZ_SEEK_SET);
  if (result != RAVZ_STG_OK) return result;
  if (own_restore != RAVZ_STG_OK) return own_restore;
  return src_restore;
}

// All five capability bits: 0x01 + 0x02 + 0x20 + 0x40 + 0x80. RavZMemoryStorage inherits this
// value.
BYTE RavZStorage::GetCapabilities() { return 0xE3; }

int16_t RavZStorage::GetPathName(RavZString&) { return RAVZ_STG_FAIL; }

void* RavZStorage::GetDirectPointer(LONG* available) {
  if (available != nullptr) *available = 0;
  return nullptr;
}

int16_t RavZStorage::GetCacheManKey(RavZCacheManKey*) {
  RavZDebugTrace(
      "%s",
      "RavZStorage::GetCacheManKey() "
      "\xE3\x82\x92\xE6\xB4\xBE\xE7\x94\x9F\xE3\x81\x97\xE3\x81\xA6\xE3\x82\xB3\xE3\x83\xBC"
      "\xE3\x83\x87\xE3\x82\xA3\xE3\x83\xB3\xE3\x82\xB0\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F"
      "\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84\xE3\x80\x82\n");
  return RAVZ_STG_FAIL;
}

int16_t RavZStorage::SetReadBlockSizes(LONG, LONG, LONG) { return RAVZ_STG_FAIL; }
int16_t RavZStorage::ResetReadRange() { return RAVZ_STG_FAIL; }
// The four output pointers are left unwritten, so callers must test the status before using them.
int16_t RavZStorage::GetReadRange(LONG*, LONG*, LONG*, LONG*) { return RAVZ_STG_FAIL; }

int16_t RavZStorage::SetReadAnalizer(RavZObjContainer<RavZFileReadAnalizer>) {
  // The by-value container is released when this returns.
  return RAVZ_STG_FAIL;
}

int16_t RavZStorage::EnableReadAnalysis(bool) { return RAVZ_STG_FAIL; }

// The count is dropped, so the end of the data shows only in the status: RAVZ_STG_END_OF_DATA from
// a RavZStorageMemBrowse, RAVZ_STG_SHORT_READ from a RavZMemoryStorage.
int16_t RavZStorage::ReadByte(BYTE& value) {
  LONG n = 1;
  return Read(&value, n);
}

int16_t RavZStorage::WriteByte(BYTE value) {
  LONG n = 1;
  return Write(&value, n);
}

// All-or-nothing in status only: bytes that did arrive stay in dst and the position has moved. On
// a 10-byte RavZStorageMemBrowse at position 8, asking for 4 makes Read return OK with 2, which
// becomes RAVZ_STG_FAIL here.
int16_t RavZStorage::ReadData(RavZStorage* storage, void* dst, LONG count) {
  if (storage == nullptr) return RAVZ_STG_FAIL;
  LONG n = count;
  const int16_t st = storage->Read(dst, n);
  if (st != RAVZ_STG_OK) return st;
  return n == count ? RAVZ_STG_OK : RAVZ_STG_FAIL;
}

int16_t RavZStorage::WriteData(RavZStorage* storage, const void* src, LONG count) {
  if (storage == nullptr) return RAVZ_STG_FAIL;
  LONG n = count;
  const int16_t st = storage->Write(src, n);
  if (st != RAVZ_STG_OK) return st;
  return n == count ? RAVZ_STG_OK : RAVZ_STG_FAIL;
}

int16_t RavZStorage::SeekTo(RavZStorage* storage, LONG offset, LONG origin) {
  if (storage == nullptr) return RAVZ_STG_FAIL;
  return storage->Seek(offset, origin);
}

// Writes the characters without the terminating zero. Null or empty text succeeds without a Write
// call.
int16_t RavZStorage::WriteString(RavZStorage* storage, const char* text) {
  if (storage == nullptr) return RAVZ_STG_FAIL;
  if (text == nullptr || text[0] == '\0') return RAVZ_STG_OK;
  const size_t len = std::strlen(text);
  // Checked before the cast to LONG, which could not hold a longer length.
  if (len > static_cast<size_t>(RAVZ_STG_MAX)) return RAVZ_STG_FAIL;
  return WriteData(storage, text, static_cast<LONG>(len));
}

// Null text still writes the line end. Text and line end are separate writes, so a failure in the
// second leaves the text already stored.
int16_t RavZStorage::WriteLine(RavZStorage* storage, const char* text) {
  if (storage == nullptr) return RAVZ_STG_FAIL;
  if (text != nullptr) {
    const int16_t st = WriteString(storage, text);
    if (st != RAVZ_STG_OK) return st;
  }
  return WriteData(storage, "\r\n", 2);
}

// ---------------------------------------------------------------------------
// RavZStorageTools

int16_t RavZStorageTools::CopyStorage(RavZStorage* source, RavZStorage* dest, LONG count, LONG chunk) {
  // Works from the current position of both storages and restores neither. If a later block fails,
  // the earlier ones stay written.
  if (source == nullptr || dest == nullptr || count < 1) return RAVZ_STG_FAIL;
  if (chunk <= 0) chunk = count;  // a chunk of nothing would never progress
  const LONG size = chunk < count ? chunk : count;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(size)]);
  if (!buffer) return RAVZ_STG_FAIL;
  LONG remaining = count;
  while (remaining > 0) {
    // The last block shrinks to what is left, since ReadData fails on a short read: count 10 with
    // chunk 4 moves 4, 4 and 2.
    const LONG b = size < remaining ? size : remaining;
    int16_t st = RavZStorage::ReadData(source, buffer.get(), b);
    if (st != RAVZ_STG_OK) return st;
    st = RavZStorage::WriteData(dest, buffer.get(), b);
    if (st != RAVZ_STG_OK) return st;
    remaining -= b;
  }
  return RAVZ_STG_OK;
}

// ---------------------------------------------------------------------------
// Memory storages.  Every copy checks its range against the block first.

namespace {

// Bytes that a transfer of count at pos may move inside [0, size): the count
// is cut at the end; a position outside the block moves nothing.
LONG RavZStorageAvailable(LONG pos, LONG size, LONG count) {
  // For size 10, position 8 and count 5 the room is 2, so 2 is returned; position 10 returns 0.
  if (pos < 0 || pos >= size || count <= 0) return 0;
  const int64_t room = static_cast<int64_t>(size) - pos;
  return count < room ? count : static_cast<LONG>(room);
}

}  // namespace

// The const is cast away because RavZStorageMemory shares this pointer and writes through it; this
// class itself only reads. A null block or a size below 1 gives an empty view.
RavZStorageMemBrowse::RavZStorageMemBrowse(const void* block, LONG size)
    : m_block(static_cast<BYTE*>(const_cast<void*>(block))) {
  // Must be the base version, since this class's own SetSize refuses every call.
  RavZStorage::SetSize(block != nullptr && size > 0 ? size : 0);
}

int16_t RavZStorageMemBrowse::GetStorageType() { return RAVZ_STG_KIND_MEMBROWSE; }

int16_t RavZStorageMemBrowse::SetSize(LONG) { return RAVZ_STG_SIZE_NOT_SET; }

int16_t RavZStorageMemBrowse::Read(void* dst, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  // Tested before the count is cut, so at the end even a request for 0 bytes returns
  // RAVZ_STG_END_OF_DATA. A request that is merely cut short returns OK with the smaller count.
  if (m_position >= m_size) {
    count = 0;
    return RAVZ_STG_END_OF_DATA;
  }
  count = RavZStorageAvailable(m_position, m_size, count);
  if (!RavZByteView(m_block, static_cast<uint64_t>(m_size)).copyAt(static_cast<uint64_t>(m_position), dst,
                                                                  static_cast<uint64_t>(count))) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  RavZStorage::Seek(count, RAVZ_SEEK_CUR);
  return RAVZ_STG_OK;
}

// Read, seek and known size, without the write and resize bits.
BYTE RavZStorageMemBrowse::GetCapabilities() { return 0xA1; }

int16_t RavZStorageMemBrowse::GetCacheManKey(RavZCacheManKey* key) {
  // Two zero states mean that no key was stored; one non-zero state is enough to count as a key.
  if (key != nullptr && (m_keyFirst != 0 || m_keySecond != 0)) {
    key->m_first.m_state = m_keyFirst;
    key->m_second.m_state = m_keySecond;
    return RAVZ_STG_OK;
  }
  return RavZStorage::GetCacheManKey(key);
}

// Takes no ownership and does not free the previous block. The position survives unless the new
// size is smaller: position 40 stays at 40 for a 60-byte block and becomes 30 for a 30-byte one.
int16_t RavZStorageMemBrowse::Attach(void* block, LONG size) {
  m_block = static_cast<BYTE*>(block);
  return RavZStorage::SetSize(block != nullptr && size > 0 ? size : 0);
}

void* RavZStorageMemBrowse::GetBlock() { return m_block; }

void RavZStorageMemBrowse::SetCacheManKey(const RavZCacheManKey* key) {
  m_keyFirst = key != nullptr ? key->m_first.m_state : 0;
  m_keySecond = key != nullptr ? key->m_second.m_state : 0;
}

// Ownership starts as false, so until the first SetSize a Write changes the caller's own bytes.
RavZStorageMemory::RavZStorageMemory(void* block, LONG size) : RavZStorageMemBrowse(block, size) {}

RavZStorageMemory::~RavZStorageMemory() {
  if (m_owned) {
    m_owned = false;
    std::free(m_block);
    m_block = nullptr;
    m_size = 0;
    m_position = 0;
  }
}

int16_t RavZStorageMemory::GetStorageType() { return RAVZ_STG_KIND_MEMORY; }

BYTE RavZStorageMemory::GetCapabilities() { return 0xE3; }

// Allocates a new zeroed block even for an unchanged size, so pointers from GetBlock must be
// fetched again afterwards. Growing from 60 to 100 keeps 60 bytes and adds 40 zeros; size 0 leaves
// no block. If allocation fails, the old block stays in place.
int16_t RavZStorageMemory::SetSize(LONG size) {
  if (size < 0) return RAVZ_STG_SIZE_NOT_SET;
  BYTE* fresh = nullptr;
  if (size > 0) {
    fresh = static_cast<BYTE*>(std::calloc(static_cast<size_t>(size), 1));
    if (fresh == nullptr) return RAVZ_STG_SIZE_NOT_SET;
    const LONG keep = size < m_size ? size : m_size;
    if (m_block != nullptr && keep > 0) std::memcpy(fresh, m_block, static_cast<size_t>(keep));
  }
  // Freed only after the copy above has read from it. A caller's block is never freed, just
  // replaced.
  if (m_owned) {
    m_owned = false;
    std::free(m_block);
    // Setting the size to 0 also clamps the position to 0, so resizing an owned block rewinds it.
    // The first SetSize skips this branch and keeps the position as far as the new size allows.
    RavZStorageMemBrowse::Attach(nullptr, 0);
  }
  RavZStorageMemBrowse::Attach(fresh, size);
  m_owned = fresh != nullptr;
  return RAVZ_STG_OK;
}

int16_t RavZStorageMemory::Write(const void* src, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  if (m_position >= m_size) {
    count = 0;
    return RAVZ_STG_END_OF_DATA;
  }
  // Writing never enlarges the block; bytes past the end are dropped and the status stays OK, so
  // the count must be checked.
  count = RavZStorageAvailable(m_position, m_size, count);
  if (count > 0) std::memcpy(m_block + m_position, src, static_cast<size_t>(count));
  RavZStorage::Seek(count, RAVZ_SEEK_CUR);
  return RAVZ_STG_OK;
}

RavZMemoryStorage::RavZMemoryStorage(void* block, LONG size) : m_block(static_cast<BYTE*>(block)) {
  RavZStorage::SetSize(size);
}

int16_t RavZMemoryStorage::Write(const void* src, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  // A null block counts as size 0 here, whatever size was set, so nothing is copied through it.
  const LONG size = m_block != nullptr ? m_size : 0;
  const LONG n = RavZStorageAvailable(m_position, size, count);
  // Compared before count is overwritten. In a 10-byte block at position 8, writing 4 stores 2 and
  // returns RAVZ_STG_SHORT_WRITE; at the end it stores 0 with the same status.
  const int16_t st = n < count ? RAVZ_STG_SHORT_WRITE : RAVZ_STG_OK;
  count = n;
  if (n > 0) std::memcpy(m_block + m_position, src, static_cast<size_t>(n));
  m_position += n;
  return st;
}

int16_t RavZMemoryStorage::Read(void* dst, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  const LONG size = m_block != nullptr ? m_size : 0;
  const LONG n = RavZStorageAvailable(m_position, size, count);
  const int16_t st = n < count ? RAVZ_STG_SHORT_READ : RAVZ_STG_OK;
  count = n;
  if (n > 0 && !RavZByteView(m_block, static_cast<uint64_t>(size))
                    .copyAt(static_cast<uint64_t>(m_position), dst, static_cast<uint64_t>(n))) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  m_position += n;
  return st;
}

int16_t RavZMemoryStorage::Attach(void* block, LONG size) {
  m_block = static_cast<BYTE*>(block);
  return SetSize(size);
}

void* RavZMemoryStorage::GetBlock() { return m_block; }

// ---------------------------------------------------------------------------
// RavZStorageMemoryWrite

RavZStorageMemoryWrite::~RavZStorageMemoryWrite() {
  // A non-zero m_steps marks a buffer allocated here; each allocation sets it to at least 1.
  if (m_steps != 0) std::free(m_buffer);
}

int16_t RavZStorageMemoryWrite::GetStorageType() { return RAVZ_STG_KIND_MEMWRITE; }

// This class tracks m_writePosition and m_length instead of the base fields, so code using it must
// go through the virtual getters.
LONG RavZStorageMemoryWrite::GetPosition() { return m_writePosition; }

LONG RavZStorageMemoryWrite::GetSize() { return m_length; }

// Unlike the base, it reports a target outside the data with RAVZ_STG_POSITION, yet still moves to
// the nearer end. With length 100, origin END and offset -30 give 70, while offset 30 gives 100
// and that status.
int16_t RavZStorageMemoryWrite::Seek(LONG offset, LONG origin) {
  int64_t target;
  switch (origin) {
    case RAVZ_SEEK_SET:
      target = offset;
      break;
    case RAVZ_SEEK_END:  // the sink adds the offset to its length (docs/kept-behaviours.md)
      target = static_cast<int64_t>(m_length) + offset;
      break;
    case RAVZ_SEEK_CUR:
      target = static_cast<int64_t>(m_writePosition) + offset;
      break;
    default:
      return RAVZ_STG_OK;
  }
  if (target < 0) {
    m_writePosition = 0;
    return RAVZ_STG_POSITION;
  }
  if (target > m_length) {
    m_writePosition = m_length;
    return RAVZ_STG_POSITION;
  }
  m_writePosition = static_cast<LONG>(target);
  return RAVZ_STG_OK;
}

// Replaces the buffer by one of whole steps holding at least `needed` bytes,
// keeping the old contents (and zeroing the rest when asked).
bool RavZStorageMemoryWrite::Grow(int64_t needed, bool zero) {
  int64_t steps = (needed + kStep - 1) / kStep;
  if (steps < 1) steps = 1;
  int64_t bytes = steps * kStep;
  // Above 13,981 steps (2,147,481,600 bytes) the next whole step would pass the limit, so the
  // capacity is capped there. The check below then rejects what still does not fit.
  if (bytes > RAVZ_STG_MAX) bytes = RAVZ_STG_MAX;
  if (bytes < needed) return false;
  BYTE* fresh = static_cast<BYTE*>(zero ? std::calloc(static_cast<size_t>(bytes), 1)
                                        : std::malloc(static_cast<size_t>(bytes)));
  // The old buffer is untouched so far, so a failed growth loses no data.
  if (fresh == nullptr) return false;
  if (m_buffer != nullptr) {
    const LONG keep = m_capacity < bytes ? m_capacity : static_cast<LONG>(bytes);
    if (keep > 0) std::memcpy(fresh, m_buffer, static_cast<size_t>(keep));
    if (m_steps != 0) std::free(m_buffer);
  }
  m_buffer = fresh;
  m_capacity = static_cast<LONG>(bytes);
  m_steps = static_cast<LONG>(steps);
  return true;
}

int16_t RavZStorageMemoryWrite::Write(const void* src, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  const int64_t end = static_cast<int64_t>(m_writePosition) + count;
  if (end > RAVZ_STG_MAX) {  // a storage holds at most 2^31 - 1 bytes
    count = 0;
    return RAVZ_STG_SHORT_WRITE;
  }
  if (m_buffer == nullptr) {
    int64_t steps = (static_cast<int64_t>(count) + kStep - 1) / kStep;
    if (steps < 1) steps = 1;
    // The initial capacity matters only for this first allocation and may be below count. With
    // 1,000 set and 5,000 to write, 1,000 bytes are allocated and Grow then replaces them by
    // 153,600.
    const int64_t first = m_initialCapacity > 0 ? m_initialCapacity : steps * kStep;
    if (first > RAVZ_STG_MAX) {
      count = 0;
      return RAVZ_STG_SHORT_WRITE;
    }
    m_buffer = static_cast<BYTE*>(std::malloc(static_cast<size_t>(first)));
    if (m_buffer == nullptr) {
      count = 0;
      return RAVZ_STG_SHORT_WRITE;
    }
    m_capacity = static_cast<LONG>(first);
    m_steps = static_cast<LONG>(steps);
  }
  if (end > m_capacity && !Grow(end, false)) {
    count = 0;
    return RAVZ_STG_SHORT_WRITE;
  }
  if (count > 0) std::memcpy(m_buffer + m_writePosition, src, static_cast<size_t>(count));
  m_writePosition = static_cast<LONG>(end);
  // Overwriting inside the data leaves the length alone: length 100, position 20 and 30 bytes
  // written give position 50 and length 100.
  if (m_writePosition > m_length) m_length = m_writePosition;
  return RAVZ_STG_OK;
}

int16_t RavZStorageMemoryWrite::SetSize(LONG size) {
  if (size < 0) return RAVZ_STG_SIZE_NOT_SET;
  // Growing reallocates even when the capacity would do, because spare bytes from malloc are not
  // zeroed and the added range must read as zeros. Unlike in Grow, an exact multiple gets an extra
  // step: 153,600 gives 307,200.
  if (size > m_length) {
    // Whole steps above the size: (n / step + 1) steps, zeroed, old bytes kept.
    const int64_t bytes = (static_cast<int64_t>(size) / kStep + 1) * kStep;
    const int64_t alloc = bytes > RAVZ_STG_MAX ? RAVZ_STG_MAX : bytes;
    BYTE* fresh = static_cast<BYTE*>(std::calloc(static_cast<size_t>(alloc), 1));
    if (fresh == nullptr) return RAVZ_STG_SIZE_NOT_SET;
    if (m_buffer != nullptr && m_length > 0) std::memcpy(fresh, m_buffer, static_cast<size_t>(m_length));
    if (m_steps != 0) std::free(m_buffer);
    m_buffer = fresh;
    m_capacity = static_cast<LONG>(alloc);
    m_steps = static_cast<LONG>(bytes / kStep);
  }
  // A shrink changes only the length; buffer, capacity and position stay.
  m_length = size;
  return RAVZ_STG_OK;
}

int16_t RavZStorageMemoryWrite::Read(void* dst, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  // The position can lie above the length after a shrink, hence the comparison with >= rather than
  // ==.
  if (m_writePosition >= m_length) {
    count = 0;
    return RAVZ_STG_END_OF_DATA;
  }
  if (m_buffer == nullptr) {
    count = 0;
    return RAVZ_STG_OK;
  }
  count = RavZStorageAvailable(m_writePosition, m_length, count);
  if (!RavZByteView(m_buffer, static_cast<uint64_t>(m_length))
           .copyAt(static_cast<uint64_t>(m_writePosition), dst, static_cast<uint64_t>(count))) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  m_writePosition += count;
  return RAVZ_STG_OK;
}

void* RavZStorageMemoryWrite::GetDirectPointer(LONG* available) {
  // Filled in before the null test, so the count is set even when no pointer is returned. The
  // pointer holds only until Write, SetSize or Compact replaces the buffer.
  if (available != nullptr) {
    *available = m_length > m_writePosition ? m_length - m_writePosition : 0;
  }
  if (m_buffer == nullptr) return nullptr;
  return m_buffer + m_writePosition;
}

// Trims the capacity to the length, for example from 153,600 to 1,000. A later write past that end
// goes through Grow and returns to whole steps.
void RavZStorageMemoryWrite::Compact() {
  if (m_steps == 0 || m_length <= 0 || m_length == m_capacity) return;
  BYTE* fresh = static_cast<BYTE*>(std::malloc(static_cast<size_t>(m_length)));
  if (fresh == nullptr) return;  // keeps the larger buffer
  std::memcpy(fresh, m_buffer, static_cast<size_t>(m_length));
  std::free(m_buffer);
  m_buffer = fresh;
  // m_steps stays non-zero on purpose of ownership: the trimmed buffer must still be freed by the
  // destructor.
  m_capacity = m_length;
}
