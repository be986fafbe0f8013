// Swap-file I/O of the paged virtual memory.
//
// A RavZMemVirtual never touches its swap file directly: it goes through this
// small polymorphic file object, which creates, opens, reads and writes one
// file at 64-bit offsets, grows and removes it.  This class is also the
// implementation over the C runtime's stream files that a RavZMemVirtual
// embeds when its creator passes no file object of its own; other file
// objects derive from it and replace the twelve virtual operations.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "RavZ/foundation/RavZStatus.h"

// Status codes of the swap-file I/O (shared with the virtual memory).
inline constexpr int16_t RAVZ_MV_ERR_ALLOC = RAVZ_ST_ALLOC;
inline constexpr int16_t RAVZ_MV_ERR_OPEN_TWICE = RAVZ_ST_MV_OPEN_TWICE;
inline constexpr int16_t RAVZ_MV_ERR_NOT_OPEN_CLOSE = RAVZ_ST_MV_NOT_OPEN_CLOSE;
inline constexpr int16_t RAVZ_MV_ERR_OPEN = RAVZ_ST_MV_OPEN;
inline constexpr int16_t RAVZ_MV_ERR_REMOVE = RAVZ_ST_MV_REMOVE;
inline constexpr int16_t RAVZ_MV_ERR_SEEK = RAVZ_ST_MV_SEEK;
inline constexpr int16_t RAVZ_MV_ERR_WRITE = RAVZ_ST_MV_WRITE;
inline constexpr int16_t RAVZ_MV_ERR_READ = RAVZ_ST_MV_READ;
inline constexpr int16_t RAVZ_MV_ERR_NO_STREAM = RAVZ_ST_MV_NO_STREAM;
inline constexpr int16_t RAVZ_MV_ERR_STAT = RAVZ_ST_STAT;
inline constexpr int16_t RAVZ_MV_ERR_SIZE_MISMATCH = RAVZ_ST_MV_SIZE_MISMATCH;
inline constexpr int16_t RAVZ_MV_ERR_SET_SIZE = RAVZ_ST_SET_SIZE;
inline constexpr int16_t RAVZ_MV_ERR_EXISTS = RAVZ_ST_MV_EXISTS;

class RavZMemVirtualFileIO {
 public:
  // Offset or size meaning "the current position" (Read, Write) or "the
  // file's own size" (Open).
  static constexpr int64_t kCurrent = -1;
  // Piece size of CopyTo.
  static constexpr size_t kCopyPiece = 16384;

  RavZMemVirtualFileIO() = default;
  RavZMemVirtualFileIO(const RavZMemVirtualFileIO&) = delete;
  RavZMemVirtualFileIO& operator=(const RavZMemVirtualFileIO&) = delete;

  // Slot 0: closes an open stream.
  virtual ~RavZMemVirtualFileIO();
  // Slot 1: creates a new file (never over an existing one) of the given size.
  virtual int16_t Create(const char* path, int64_t size);
  // Slot 2: opens an existing file; size kCurrent takes the file's size.
  virtual int16_t Open(const char* path, int64_t size);
  // Slot 3: deletes the file at the path.
  virtual int16_t Remove(const char* path);
  // Slot 4: copies the open file to a new file at the path.
  virtual int16_t CopyTo(const char* path);
  // Slot 5.
  virtual int16_t Close();
  // Slots 6 and 7: n bytes at the offset (kCurrent: the current position).
  virtual int16_t Read(void* buffer, size_t n, int64_t offset);
  virtual int16_t Write(const void* buffer, size_t n, int64_t offset);
  // Slot 8.
  virtual int16_t Flush();
  // Slot 9: grows the file to the size; a smaller size is refused.
  virtual int16_t SetSize(int64_t size);
  // Slot 10: closes and opens the same path again.
  virtual int16_t Reopen();
  // Slot 11: the size the object believes the file has.
  virtual int64_t GetSize();

  bool IsOpen() const { return m_stream != nullptr; }
  const std::string& GetPath() const { return m_path; }

 protected:
  // Taken by derived file objects around size changes; the operations of
  // this class run under their RavZMemVirtual's lock and do not take it.
  RavZSemaphoreXSpin m_lock;

 private:
  // Positions the stream before a transfer.  stdio needs a seek between a
  // write and a following read (and the other way round) even when the
  // position does not change.
  int16_t Position(int64_t offset, bool forWrite);

  FILE* m_stream = nullptr;
  std::string m_path;
  int64_t m_size = 0;
  // 0 nothing yet, 1 last transfer was a read, 2 a write.
  int m_lastOp = 0;
};
