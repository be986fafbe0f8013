// Minimal file objects of the image codecs and quick raw readers: a plain
// file (RavZBGFio), a read-only mapped view of a whole file
// (RavZBGFioMemMap1), and the front object that opens a file for reading in
// one of the two ways and forwards to it (RavZBGFioMemMap).
//
// A read without destination hands back a pointer to the bytes instead of
// copying: into the mapped view itself, or into a block the plain object
// owns until its next such read.
//
// Seek origins here are 0 from the start, 2 from the end and any other value
// from the current position.  Sizes and positions are unsigned 32-bit: a
// mapped file of 4 GiB or more is refused at opening.
#pragma once

#include <cstdint>

#include "platform/rav_types.h"

class RavZBGFioBase {
 public:
  RavZBGFioBase() = default;
  RavZBGFioBase(const RavZBGFioBase&) = delete;
  RavZBGFioBase& operator=(const RavZBGFioBase&) = delete;
  virtual ~RavZBGFioBase() = default;

  // Copies up to n bytes to dst; with dst null, stores a pointer to the
  // bytes into *out (when given).  Answers the bytes read, 0 on failure.
  virtual uint32_t Read(void* dst, uint32_t n, const void** out) = 0;
  // Bytes written, 0 on failure.
  virtual uint32_t Write(const void* src, uint32_t n) = 0;
  // 0 or -1.
  virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
  // Size in bytes, 0 when unknown.
  virtual uint32_t GetSize() = 0;
  virtual bool IsMapped() { return false; }
  virtual uint32_t Tell() = 0;
};

// Plain file over a file handle; one system read per call, no buffering.
class RavZBGFio : public RavZBGFioBase {
 public:
  RavZBGFio() = default;
  ~RavZBGFio() override;

  // 0, or -1 when the file cannot be opened.
  int32_t OpenRead(const char* path);
  // Creates or truncates the file for reading and writing; 0 or -1.
  int32_t OpenWrite(const char* path);
  int32_t Close();
  bool IsOpen() const { return m_handle != kClosed(); }

  // Without destination the previous block is freed and a new one of at
  // most the bytes left in the file is read; it stays valid until the next
  // read without destination or the destructor.
  uint32_t Read(void* dst, uint32_t n, const void** out) override;
  uint32_t Write(const void* src, uint32_t n) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;

 private:
  static HANDLE kClosed();
  void FreeReadBlock();

  HANDLE m_handle = kClosed();
  uint8_t* m_readBlock = nullptr;
};

class RavZBGFioMem : public RavZBGFioBase {};

// Read-only view of a whole file.  Reads never pass the end: a read of more
// than the bytes left delivers the bytes left.
class RavZBGFioMemMap1 : public RavZBGFioMem {
 public:
  RavZBGFioMemMap1() = default;
  ~RavZBGFioMemMap1() override;

  // 0, or -1 when the file cannot be opened, is empty, is 4 GiB or larger,
  // or cannot be mapped.  The position starts at 0.
  int32_t OpenMapped(const char* path);
  void CloseMapped();
  bool IsOpen() const { return m_open; }

  uint32_t Read(void* dst, uint32_t n, const void** out) override;
  // The view is read-only: answers 0 and writes nothing.
  uint32_t Write(const void* src, uint32_t n) override;
  // The new position is computed in unsigned 32 bits; a result at or past
  // the size leaves the position at the size and answers -1.
  int32_t Seek(int32_t offset, int32_t origin) override;
  uint32_t GetSize() override { return m_size; }
  bool IsMapped() override { return true; }
  uint32_t Tell() override { return m_position; }

 private:
  const uint8_t* m_view = nullptr;
  uint32_t m_size = 0;
  uint32_t m_position = 0;
  HANDLE m_file = nullptr;
  HANDLE m_mapping = nullptr;
  bool m_open = false;
  bool m_mapped = false;
};

// Front object: opens a file for reading, mapped while the process-wide
// switch is on (always), plainly otherwise, and forwards every call.
class RavZBGFioMemMap : public RavZBGFioBase {
 public:
  RavZBGFioMemMap() = default;
  ~RavZBGFioMemMap() override;

  // -1 while an object is held or when opening fails.
  int32_t Open(const char* path);
  // -1 when nothing is held.
  int32_t Close();
  bool IsOpen() const;

  // With nothing held: Read and Write answer 0, Seek -1, GetSize and Tell 0.
  uint32_t Read(void* dst, uint32_t n, const void** out) override;
  uint32_t Write(const void* src, uint32_t n) override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  uint32_t GetSize() override;
  uint32_t Tell() override;

 private:
  RavZBGFioBase* Held() const;

  RavZBGFio* m_plain = nullptr;
  RavZBGFioMemMap1* m_mapped = nullptr;
};

// The process-wide choice of the mapped way; on from the start.
bool RavZBGFioUseMapping();
