/*
 * Fills one block of a file and hands out pointers into it. ReadAt does the plain positioned read,
 * which ReadNow runs for a job. Requests for bytes go through GetData, which checks the range and
 * then calls WaitRead; that settles the block once through Settle and remembers the outcome.
 * Cancel and ReleaseResources use the same wait to finish a read still under way.
 */
#include "RavY/RavYStorageFileAsyncRead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "RavY/RavYStorageFile.h"
#include "RavY/RavYThreadService.h"
#include "RavZ/foundation/RavZDebug.h"

namespace {

constexpr const char* kRavYStorageFileAsyncReadSource = "RavYStorageFileAsyncRead";

}  // namespace

int64_t RavYStorageFileAsyncRead::ReadAt(int fd, void* buffer, int64_t count, int64_t offset) {
  // A count of 0 passes these tests and returns 0 without touching the file.
  if (fd < 0 || buffer == nullptr || count < 0 || offset < 0) return -1;
  auto* out = static_cast<BYTE*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero from pread means the end of the file, so a short total is returned, not an error:
    // asking 100 bytes at 950 of a 1000-byte file gives 50. Callers that need every byte must
    // compare the result with their count.
    if (n == 0) break;
    done += n;
  }
  return done;
}

RavYStorageFileAsyncRead::RavYStorageFileAsyncRead(void* view, LONG offset, LONG length)
    : m_view(view), m_offset(offset), m_length(length), m_settled(true), m_kind(kMapped) {}

RavYStorageFileAsyncRead::RavYStorageFileAsyncRead(Kind kind, LONG offset, LONG length, BYTE** data)
    : m_offset(offset), m_length(length), m_kind(kind) {
  BYTE* p = length > 0 ? m_buffer.Alloc(length, true) : nullptr;
  if (data) *data = p;
  // A plain block is filled by its maker before anyone can look into it.
  m_settled = kind == kPlain || kind == kMapped;
}

RavYStorageFileAsyncRead::~RavYStorageFileAsyncRead() {
  // Must come first: a running job still uses m_owner and m_buffer in ReadNow, so neither may go
  // before the wait is over.
  ReleaseResources();
  m_owner = nullptr;
  m_job.SetObject(nullptr);
}

void RavYStorageFileAsyncRead::ReleaseResources() {
  if (m_view) {
    ::munmap(m_view, static_cast<size_t>(m_length));
    // Cleared because CanDelete and the destructor both come through here; the second pass must
    // not unmap again.
    m_view = nullptr;
  }
  if (IsPending()) WaitRead(true);
}

bool RavYStorageFileAsyncRead::IsPending() const {
  if (m_settled) return false;
  return (m_kind == kJob && m_job) || (m_kind == kOverlapped && m_handle != nullptr);
}

bool RavYStorageFileAsyncRead::CanDelete() {
  ReleaseResources();
  return true;
}

void RavYStorageFileAsyncRead::Settle(bool ok) {
  m_settled = true;
  m_failed = !ok;
}

int16_t RavYStorageFileAsyncRead::WaitRead(bool cancelIfQueued) {
  // A settled block answers from memory. A withdrawn job therefore returns 1 once and -1 on later
  // calls.
  if (m_settled) return m_failed ? -1 : 0;
  if (m_kind == kJob) {
    if (!m_job) {
      Settle(false);
      return -1;
    }
    if (cancelIfQueued && RavYThreadServiceCancelJob(m_job) == 0) {
      // Withdrawn from the queue: the job never runs.
      m_job.SetObject(nullptr);
      m_fd = -1;
      Settle(false);
      return 1;
    }
    int16_t result = -1;
    // Two results count: whether the service could deliver the job's result, and what ReadNow
    // itself returned. Both must be 0.
    const int16_t status = m_job->GetResult(&result);
    m_job.SetObject(nullptr);
    m_fd = -1;
    Settle(status == 0 && result == 0);
    return m_failed ? -1 : 0;
  }
  if (m_kind == kOverlapped) {
    if (m_handle == nullptr) {
      Settle(false);
      return -1;
    }
    DWORD got = 0;
    const BOOL ok = GetOverlappedResult(m_handle, &m_overlapped, &got, TRUE);
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    m_handle = nullptr;
    if (ok && got == static_cast<DWORD>(m_length)) {
      Settle(true);
      return 0;
    }
    // A read that ended early (the file shrank under us) leaves part of the
    // buffer unwritten: it fails rather than serve those bytes.
    if (!ok && error == ERROR_IO_INCOMPLETE) {
      RavZDebugAssert(0, kRavYStorageFileAsyncReadSource, 483,
                      "RavYStorageFileAsyncRead::WaitRead() : GetOverlappedResult() が ERROR_IO_INCOMPLETE を返しました",
                      0);
    } else if (!ok && error != ERROR_OPERATION_ABORTED && error != ERROR_HANDLE_EOF) {
      RavZDebugTrace("RavYStorageFileAsyncRead::WaitRead() : GetOverlappedResult() でエラーが発生しました。GetLastError()=%u\n",
                     static_cast<unsigned>(error));
    }
    Settle(false);
    return -1;
  }
  return m_failed ? -1 : 0;
}

void RavYStorageFileAsyncRead::Cancel() {
  // Aborting comes before the wait, which would otherwise last until the platform completes the
  // read by itself.
  if (m_kind == kOverlapped && !m_settled && m_handle != nullptr) CancelIo(m_handle);
  if (IsPending()) WaitRead(true);
  // The storage is closing: whatever the read gave, the block serves
  // nothing more.
  Settle(false);
}

int16_t RavYStorageFileAsyncRead::ReadNow() {
  // Set before the checks, so ReadStarted is true even for a read that fails at once.
  m_readStarted.store(true, std::memory_order_release);
  BYTE* data = m_buffer.GetData();
  if (m_owner == nullptr || m_fd < 0 || data == nullptr) return -1;
  int64_t n;
  {
    // Held for the whole ReadAt loop, so job reads of one storage run one after another.
    RavZSemaphoreXSpinCountedLock guard(&m_owner->m_workerLock, __LINE__, kRavYStorageFileAsyncReadSource);
    n = ReadAt(m_fd, data, m_length, m_offset);
  }
  return n == m_length ? 0 : -1;
}

int16_t RavYStorageFileAsyncRead::JobEntry(void* block, int32_t) {
  return block ? static_cast<RavYStorageFileAsyncRead*>(block)->ReadNow() : static_cast<int16_t>(-1);
}

// For a block at offset 1000 of length 500, position 1400 and count 200 give available = 100;
// without available the same request returns null. The range is tested before WaitRead, so a block
// that cannot answer costs no waiting.
const BYTE* RavYStorageFileAsyncRead::GetData(int64_t position, int64_t count, LONG* available, bool* usedBefore) {
  if (usedBefore) *usedBefore = m_used;
  if (position < 0) position = m_offset;
  if (count < 0) count = m_length;
  const int64_t end = GetEnd();
  if (available) {
    if (position < m_offset) return nullptr;
    if (position + count <= end) {
      *available = static_cast<LONG>(count);
    } else if (position < end) {
      *available = static_cast<LONG>(end - position);
    } else {
      *available = 0;
      return nullptr;
    }
  } else if (position < m_offset || position + count > end) {
    return nullptr;
  }
  const BYTE* base = m_kind == kMapped ? static_cast<const BYTE*>(m_view) : m_buffer.GetData();
  // Mapped blocks pass through here too: after Cancel they are marked failed and give null.
  if (WaitRead(false) != 0 || base == nullptr) {
    if (available) *available = 0;
    return nullptr;
  }
  m_used = true;
  return base + (position - m_offset);
}
