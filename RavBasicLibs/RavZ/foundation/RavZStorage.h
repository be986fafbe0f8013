// Abstract random-access byte storage and the storages over memory.
//
// Every byte the engine reads or writes goes through RavZStorage: files, a
// caller's COM stream and memory blocks.  Positions and sizes are signed 32-bit
// (a storage holds at most 2^31 - 1 bytes); all arithmetic on them is done in
// 64 bits and clamped back, so no caller-supplied offset or count can wrap.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZStatus.h"
#include "platform/rav_types.h"

class RavZString;
class RavZCacheManKey;
class RavZFileReadAnalizer;  // read-pattern analyser; declared only here

// Status codes shared by all storages.
constexpr int16_t RAVZ_STG_OK = 0;
constexpr int16_t RAVZ_STG_FAIL = -1;
constexpr int16_t RAVZ_STG_COPY_REFUSED = 1;
constexpr int16_t RAVZ_STG_POSITION = RAVZ_ST_POSITION;
constexpr int16_t RAVZ_STG_UNSUPPORTED = RAVZ_ST_UNSUPPORTED;
constexpr int16_t RAVZ_STG_SHORT_WRITE = RAVZ_ST_SHORT_WRITE;
constexpr int16_t RAVZ_STG_SHORT_READ = RAVZ_ST_SHORT_READ;
constexpr int16_t RAVZ_STG_SIZE_NOT_SET = RAVZ_ST_SIZE_NOT_SET;
constexpr int16_t RAVZ_STG_NOT_OPEN = RAVZ_ST_NOT_OPEN;
constexpr int16_t RAVZ_STG_END_OF_DATA = RAVZ_ST_END_OF_DATA;

// Seek origins.
//
// RAVZ_SEEK_END has two rules, kept because callers and stored offsets rely
// on each (pinned by the storage tests; docs/kept-behaviours.md):
//   size - offset (a positive offset counts back): the base RavZStorage, the
//     memory view RavZStorageMemBrowse and the owned block RavZMemoryStorage;
//   size + offset (as lseek): the memory sink RavZStorageMemoryWrite, the
//     C-runtime file RavZStorageFile, the Win32 file RavYStorageFile and the
//     stream storage RavYStorageIStream.
// Code that seeks from the end through a RavZStorage of unknown kind should
// seek from the start to GetSize() - n instead.
constexpr LONG RAVZ_SEEK_SET = 1;
constexpr LONG RAVZ_SEEK_END = 2;
constexpr LONG RAVZ_SEEK_CUR = 3;

// Capability bits.
constexpr BYTE RAVZ_STG_CAN_READ = 0x01;
constexpr BYTE RAVZ_STG_CAN_WRITE = 0x02;
constexpr BYTE RAVZ_STG_CAN_SEEK = 0x20;
constexpr BYTE RAVZ_STG_CAN_RESIZE = 0x40;
constexpr BYTE RAVZ_STG_KNOWS_SIZE = 0x80;

// Kind codes.
constexpr int16_t RAVZ_STG_KIND_BASE = 0;
constexpr int16_t RAVZ_STG_KIND_FILE = 3;
constexpr int16_t RAVZ_STG_KIND_MEMBROWSE = 6;
constexpr int16_t RAVZ_STG_KIND_MEMORY = 7;
constexpr int16_t RAVZ_STG_KIND_MEMWRITE = 8;
constexpr int16_t RAVZ_STG_KIND_WIN32 = 20;

constexpr LONG RAVZ_STG_MAX = 0x7FFFFFFF;

// Clamps a 64-bit offset into [lo, hi].
inline LONG RavZStorageClamp(int64_t v, int64_t lo, int64_t hi) {
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<LONG>(v);
}

class RavZStorage : public RavZObjContents {
 public:
  RavZStorage() = default;
  ~RavZStorage() override = default;

  // Slots in their fixed order (slot 0 CanDelete and slot 1 the destructor come
  // from the object base).
  virtual int16_t GetStorageType();
  virtual int16_t Seek(LONG offset, LONG origin);
  virtual LONG GetPosition();
  virtual int16_t SetSize(LONG size);
  virtual LONG GetSize();
  virtual int16_t Write(const void* src, LONG& count);
  virtual int16_t Read(void* dst, LONG& count);
  virtual int16_t Flush();
  virtual int16_t CopyFrom(RavZStorage* source, LONG chunk);
  virtual BYTE GetCapabilities();
  virtual int16_t GetPathName(RavZString& name);
  virtual void* GetDirectPointer(LONG* available);
  virtual int16_t GetCacheManKey(RavZCacheManKey* key);
  virtual int16_t SetReadBlockSizes(LONG first, LONG second, LONG third);
  virtual int16_t ResetReadRange();
  virtual int16_t GetReadRange(LONG* a, LONG* b, LONG* c, LONG* d);
  virtual int16_t SetReadAnalizer(RavZObjContainer<RavZFileReadAnalizer> analizer);
  virtual int16_t EnableReadAnalysis(bool on);

  // Byte helpers: status of the Read or Write passed through unchanged.
  int16_t ReadByte(BYTE& value);
  int16_t WriteByte(BYTE value);

  // Block helpers: -1 where the operation succeeded but moved fewer bytes.
  static int16_t ReadData(RavZStorage* storage, void* dst, LONG count);
  static int16_t WriteData(RavZStorage* storage, const void* src, LONG count);
  static int16_t SeekTo(RavZStorage* storage, LONG offset, LONG origin);
  static int16_t WriteString(RavZStorage* storage, const char* text);
  static int16_t WriteLine(RavZStorage* storage, const char* text);

 protected:
  LONG m_position = 0;
  LONG m_size = 0;
};

// Empty helper base of many engine classes; carries the range copy.
class RavZStorageTools {
 public:
  static int16_t CopyStorage(RavZStorage* source, RavZStorage* dest, LONG count, LONG chunk);
};

// Read-only view of a caller's memory block (never owned).
class RavZStorageMemBrowse : public RavZStorage {
 public:
  RavZStorageMemBrowse(const void* block, LONG size);
  ~RavZStorageMemBrowse() override = default;

  int16_t GetStorageType() override;
  int16_t SetSize(LONG size) override;
  int16_t Read(void* dst, LONG& count) override;
  BYTE GetCapabilities() override;
  int16_t GetCacheManKey(RavZCacheManKey* key) override;

  virtual int16_t Attach(void* block, LONG size);
  virtual void* GetBlock();

  // Stores a copy of the key's two states (zeros for none).
  void SetCacheManKey(const RavZCacheManKey* key);

 protected:
  BYTE* m_block = nullptr;
  uint32_t m_keyFirst = 0;
  uint32_t m_keySecond = 0;
};

// A block that starts as a view of the caller's bytes and becomes the owner
// of a copy at its first SetSize.
class RavZStorageMemory : public RavZStorageMemBrowse {
 public:
  RavZStorageMemory(void* block, LONG size);
  ~RavZStorageMemory() override;

  int16_t GetStorageType() override;
  int16_t SetSize(LONG size) override;
  int16_t Write(const void* src, LONG& count) override;
  BYTE GetCapabilities() override;

 protected:
  bool m_owned = false;
};

// Fixed caller's block, readable and writable, never grown.
class RavZMemoryStorage : public RavZStorage {
 public:
  RavZMemoryStorage(void* block, LONG size);

  int16_t Write(const void* src, LONG& count) override;
  int16_t Read(void* dst, LONG& count) override;

  virtual int16_t Attach(void* block, LONG size);
  virtual void* GetBlock();

 protected:
  BYTE* m_block = nullptr;
};

// Growable memory sink, grown in 153,600-byte steps.
class RavZStorageMemoryWrite : public RavZStorage {
 public:
  static constexpr LONG kStep = 153600;

  RavZStorageMemoryWrite() = default;
  ~RavZStorageMemoryWrite() override;
  RavZStorageMemoryWrite(const RavZStorageMemoryWrite&) = delete;
  RavZStorageMemoryWrite& operator=(const RavZStorageMemoryWrite&) = delete;

  int16_t GetStorageType() override;
  int16_t Seek(LONG offset, LONG origin) override;
  LONG GetPosition() override;
  int16_t SetSize(LONG size) override;
  LONG GetSize() override;
  int16_t Write(const void* src, LONG& count) override;
  int16_t Read(void* dst, LONG& count) override;
  void* GetDirectPointer(LONG* available) override;

  void SetInitialCapacity(LONG bytes) { m_initialCapacity = bytes; }
  void Compact();
  LONG GetCapacity() const { return m_capacity; }

 private:
  bool Grow(int64_t needed, bool zero);

  BYTE* m_buffer = nullptr;
  LONG m_capacity = 0;
  LONG m_length = 0;
  LONG m_writePosition = 0;
  LONG m_steps = 0;
  LONG m_initialCapacity = kStep;
};
