// One cached block of a RavYStorageFile: a range of the file read by one of
// four methods.
//
//   mapped      a read-only view of the file, there at once
//   plain       read on the calling thread, there at once
//   job         read by a worker of the process-wide thread service
//   overlapped  read by the platform's overlapped reads
//
// A job or overlapped block settles on its first wait (a lookup of bytes,
// a cancel, or its last release); a block whose read failed never serves
// bytes.  The buffer is never freed while a worker or the platform may
// still write into it: the last release waits for a pending read first.
#pragma once

#include <atomic>
#include <cstdint>

#include "RavZ/foundation/RavZBufferAligned.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZThreadService.h"
#include "platform/rav_file.h"
#include "platform/rav_types.h"

class RavYStorageFile;

class RavYStorageFileAsyncRead : public RavZObjContents {
 public:
  enum Kind : uint8_t { kMapped, kPlain, kJob, kOverlapped };

  // A mapped view of length bytes at the file offset (the block unmaps it).
  RavYStorageFileAsyncRead(void* view, LONG offset, LONG length);
  // A buffered block of length bytes; *data receives the buffer (null when
  // it could not be had).  Job blocks read through fd under the owner's
  // worker lock; overlapped blocks through the platform handle.
  RavYStorageFileAsyncRead(Kind kind, LONG offset, LONG length, BYTE** data);
  ~RavYStorageFileAsyncRead() override;
  RavYStorageFileAsyncRead(const RavYStorageFileAsyncRead&) = delete;
  RavYStorageFileAsyncRead& operator=(const RavYStorageFileAsyncRead&) = delete;

  // Unmaps a view and waits for (or withdraws) a pending read; true.
  bool CanDelete() override;

  // A pointer to the byte at position inside the block, once its read has
  // settled successfully; null when the block does not answer.  A negative
  // position means the block's start, a negative count its length.  With
  // available, the block answers for a position inside it and available
  // receives the bytes it holds of [position, position + count); without,
  // it answers only when it holds the whole range.  usedBefore receives
  // whether bytes were taken from the block before.
  const BYTE* GetData(int64_t position, int64_t count, LONG* available, bool* usedBefore);
  // 0 when the bytes are there; 1 when a queued job was withdrawn (with
  // cancelIfQueued); -1 when the read failed.
  int16_t WaitRead(bool cancelIfQueued);
  // The storage's close: a queued job is withdrawn (a running one waited
  // for), queued overlapped reads of the handle are aborted.  The block
  // serves no bytes afterwards.
  void Cancel();
  // The job's read, on a worker thread: 0 when every byte was read, else -1.
  int16_t ReadNow();
  static int16_t JobEntry(void* block, int32_t argument);
  // pread until count bytes, the end of the file or an error: the bytes
  // read, or -1 on an error.
  static int64_t ReadAt(int fd, void* buffer, int64_t count, int64_t offset);

  // Set-up by the storage before the read is started.
  void SetJob(int fd, RavYStorageFile* owner) {
    m_fd = fd;
    m_owner = owner;
  }
  RavZThreadServiceJobContainer* GetJobContainer() { return &m_job; }
  OVERLAPPED* GetOverlapped() { return &m_overlapped; }
  void SetOverlappedHandle(HANDLE handle) { m_handle = handle; }

  Kind GetKind() const { return m_kind; }
  LONG GetOffset() const { return m_offset; }
  LONG GetLength() const { return m_length; }
  int64_t GetEnd() const { return static_cast<int64_t>(m_offset) + m_length; }
  bool IsSettled() const { return m_settled; }
  bool HasFailed() const { return m_failed; }
  // Whether a worker ever started this block's read.
  bool ReadStarted() const { return m_readStarted.load(std::memory_order_acquire); }

 private:
  void Settle(bool ok);
  bool IsPending() const;
  // Unmaps the view; waits for or withdraws a pending read.
  void ReleaseResources();

  void* m_view = nullptr;
  RavZBufferINT8U m_buffer;
  LONG m_offset = 0;
  LONG m_length = 0;
  OVERLAPPED m_overlapped{};
  HANDLE m_handle = nullptr;  // a pending overlapped read's handle
  int m_fd = -1;              // a pending job's descriptor
  bool m_settled = false;
  bool m_failed = false;
  RavZThreadServiceJobContainer m_job;
  RavYStorageFile* m_owner = nullptr;
  bool m_used = false;
  Kind m_kind;
  std::atomic<bool> m_readStarted{false};
};
