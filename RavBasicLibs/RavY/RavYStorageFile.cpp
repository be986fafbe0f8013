/*
 * Reads and writes one regular file, serving reads from cached blocks that stand in the places
 * current, prefetch, previous and kept. Read holds m_storageLock and runs ReadBlocks, which copies
 * the pieces FindBytes locates at the file position. On a miss FindBytes moves the blocks along
 * and has StartAsyncRead fill a new one by mapping, a thread-service job, an overlapped read or a
 * plain read, as Open and the switches decide. Prefetch then tries to start the block likely to be
 * wanted next. StartAsyncRead moves the shared position, so FindBytes and Prefetch put it back.
 * Write goes straight to the descriptor and drops the cached blocks it overlaps.
 */
#include "RavY/RavYStorageFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavY/RavYThreadService.h"
#include "RavY/RavZRangeList.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZMarkedText.h"
#include "RavZ/foundation/RavZWideTextBuffer.h"
#include "platform/rav_codepage.h"
#include "platform/rav_thread.h"

namespace {

constexpr const char* kRavYStorageFileSource = "RavYStorageFile";
// Overlapped reads refused for lack of resources are tried again every
// 10 ms, this many times at most.
constexpr int kPendingRetries = 100;
constexpr int64_t kPredictMinimum = 4096;

// Plain reads of storages without asynchronous reads share this lock.
RavZSemaphoreXSpin& PlainReadLock() {
  static RavZSemaphoreXSpin lock;
  return lock;
}

RavYPerformanceProfiler* IssueProfiler() {
  // Never destroyed: the process-wide profiler list may outlive statics.
  static auto* profiler =
      new RavYPerformanceProfiler("RavYStorageFile::StartAsyncRead() : ReadFile() 非同期 I/O 発行時間");
  return profiler;
}

bool OnMainThread() { return RavZSemaphoreXThreadId() == RavZSemaphoreXMainThreadId(); }

// Views start at multiples of the reported granularity; it must be a
// multiple of the page size for mmap.
DWORD ViewGranularity() {
  // A page size that does not divide the constant is used in its place, since mmap refuses a file
  // offset that is not a multiple of the page size.
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return RavYStorageFile::kAllocationGranularity;
  if (RavYStorageFile::kAllocationGranularity % static_cast<DWORD>(page) != 0) return static_cast<DWORD>(page);
  return RavYStorageFile::kAllocationGranularity;
}

// Writes all bytes at offset; the bytes written (fewer on an error).
int64_t WriteAt(int fd, const void* buffer, int64_t count, int64_t offset) {
  const auto* in = static_cast<const BYTE*>(buffer);
  int64_t done = 0;
  while (done < count) {
    // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped. It leaves
    // the descriptor's own file offset alone; m_position is the position that counts.
    const ssize_t n = ::pwrite(fd, in + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Without this a write that takes nothing and reports no error would loop forever.
    if (n == 0) break;
    done += n;
  }
  return done;
}

}  // namespace

RavYStorageFile::RavYStorageFile(const char* path) : RavZStorageFile(path) { ResetState(); }

RavYStorageFile::~RavYStorageFile() { Close(); }

// The state of a storage that was never opened. In the read and block ranges -1 means nothing
// recorded yet, because 0 is a valid position.
void RavYStorageFile::ResetState() {
  m_mappingSwitch = true;
  m_asyncSwitch = false;
  m_threadServiceSwitch = false;
  m_open = false;
  m_size = 0;
  m_position = 0;
  m_mode = 0;
  m_fd = -1;
  m_overlappedHandle = INVALID_HANDLE_VALUE;
  m_mapped = false;
  m_granularity = 1;
  m_readBehind = 0;
  m_readAhead = 0;
  m_prefetchSize = 0;
  m_prefetchHits = 0;
  m_prefetchUses = 0;
  m_lowestRead = -1;
  m_highestRead = -1;
  m_lowestBlock = -1;
  m_highestBlock = -1;
  m_sizesByHand = false;
  m_analysisOn = false;
}

// The mapping switch takes effect at the next Open, which turns it into m_mapped. StartAsyncRead
// and Prefetch look at the asynchronous switch on each call.
void RavYStorageFile::SetReadMethods(bool mapping, bool asynchronous, bool threadService) {
  m_mappingSwitch = mapping;
  m_asyncSwitch = asynchronous;
  m_threadServiceSwitch = threadService;
}

// The path specification comes first and the storage's system path second. A specification with a
// lead mark is decoded from the byte after the mark; if that fails the result is empty, which Open
// and Exists treat as no file.
std::string RavYStorageFile::ResolvePath() const {
  std::string text;
  if (m_pathSpec.IsValid()) {
    const char* p = m_pathSpec.GetPathA();
    if (p != nullptr) text = p;
  }
  if (text.empty()) return GetSystemPath();
  if (!RavZTextHasLeadMark(text.c_str())) return text;
  RavZString decoded;
  if (RavZMarkedTextToText(decoded, text.c_str() + 1, true, static_cast<int>(CP_UTF8)) != 0) return std::string();
  const char* out = static_cast<const char*>(decoded);
  return out != nullptr ? std::string(out) : std::string();
}

void RavYStorageFile::SetDefaultBlockSizes() {
  // Sizes set through SetReadBlockSizes outlast Close and the next Open; ResetState is what gives
  // the defaults back their say.
  if (m_sizesByHand) return;
  m_readBehind = 0;
  m_readAhead = m_mapped ? 1048576 : 131072;
  m_prefetchSize = m_readAhead;
}

// ---------------------------------------------------------------------------
// Open and close

int16_t RavYStorageFile::Open(int32_t mode, bool createNew) {
  RavZSemaphoreXSpinCountedLock guard(&m_storageLock, __LINE__, kRavYStorageFileSource);
  // Mode 1 reads, mode 2 reads and writes, and mode 3 writes only. An open storage must be closed
  // before it can be opened again.
  if (m_open || mode < 1 || mode > 3) return -1;
  m_granularity = ViewGranularity();
  const std::string path = ResolvePath();
  if (path.empty()) return -1;

  bool overlapped = false;
  // O_NONBLOCK keeps a FIFO or device from blocking the open; only regular
  // files are accepted below, where the flag has no effect.
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (mode == 1) {
    if (m_threadServiceSwitch) {
      RavZObjContainer<RavZThreadService> service;
      service = RavZThreadServiceGlobal();
      // Without a global thread service the switch is cleared, so asynchronous reads fall back to
      // overlapped ones. It stays cleared until SetReadMethods sets it again.
      m_threadServiceSwitch = service.GetObject() != nullptr;
      if (m_threadServiceSwitch) service->SetClassLimit(RAVZ_JOB_CLASS_SERIAL, 2);
    }
    overlapped = m_asyncSwitch && !m_threadServiceSwitch;
    flags |= O_RDONLY;
  } else if (mode == 3) {
    // Either a new file or an existing one emptied: never both.
    flags |= O_WRONLY | (createNew ? O_CREAT | O_EXCL : O_TRUNC);
  } else {
    flags |= O_RDWR | (createNew ? O_CREAT | O_EXCL : 0);
  }
  const int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) return -1;
  struct stat st {};
  // The check uses the descriptor rather than the path, so it judges the very file that was
  // opened. Mode 3 is exempt from the size limit because its file starts out empty.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      (mode != 3 && st.st_size > RAVZ_STG_MAX)) {
    // Files of 2 GiB or more cannot be positioned in 32 bits.
    ::close(fd);
    return -1;
  }
  if (mode == 1 && !overlapped) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (overlapped) {
    m_overlappedHandle = RavPlatformFileFromDescriptor(fd, FILE_FLAG_OVERLAPPED);
    if (m_overlappedHandle == INVALID_HANDLE_VALUE) {
      ::close(fd);
      return -1;
    }
  }
  m_fd = fd;
  // The size is kept here from now on: Write raises it, and reads are cut to it without asking the
  // system again.
  m_size = mode == 3 ? 0 : static_cast<LONG>(st.st_size);
  m_mode = mode;
  m_position = 0;
  m_open = true;
  if (mode == 1) {
    // An empty file has nothing to map.
    m_mapped = m_mappingSwitch && m_size > 0;
    // Modes 2 and 3 leave the block sizes as they stand, 0 after ResetState, so by default they
    // read no more than was asked.
    SetDefaultBlockSizes();
  }
  if (m_analysisOn) m_analizer.SetFileSize(m_size);
  RavZOpenFileCount().Increment();
  return 0;
}

int16_t RavYStorageFile::Close() {
  RavZSemaphoreXSpinCountedLock guard(&m_storageLock, __LINE__, kRavYStorageFileSource);
  if (!m_open) return -1;
  // Blocks are cancelled and let go before the handle and descriptor are closed, because reads
  // still under way use them.
  for (Place place : {kCurrent, kPrefetch, kPrevious, kKept}) {
    RavZObjContainer<RavYStorageFileAsyncRead>* c = PlaceContainer(place);
    if (RavYStorageFileAsyncRead* block = c->GetObject()) block->Cancel();
    c->SetObject(nullptr);
  }
  m_mapped = false;
  if (m_overlappedHandle != INVALID_HANDLE_VALUE) {
    CloseHandle(m_overlappedHandle);
    m_overlappedHandle = INVALID_HANDLE_VALUE;
  }
  int16_t answer = -1;
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
    RavZOpenFileCount().Decrement();
    answer = 0;
  }
  // Cleared before the pattern is attached again: EnableReadAnalysis, called from SetReadAnalizer,
  // then changes just the flag, and analysis is still on for the next Open.
  m_open = false;
  if (answer == 0 && m_analysisOn) {
    m_analizer.StopRecording(false);
    // Attaching the pattern again merges this file's records into it.
    if (m_pattern) SetReadAnalizer(m_pattern);
  }
  return answer;
}

bool RavYStorageFile::Exists() {
  if (m_open) return true;
  const std::string path = ResolvePath();
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// ---------------------------------------------------------------------------
// Storage slots

int16_t RavYStorageFile::GetStorageType() { return RAVZ_STG_KIND_WIN32; }

// Works in 64 bits, so position plus offset cannot overflow before the range check. With a size of
// 1000, an offset of -100 from the end gives 900. A refused seek leaves the position as it was.
// Mode 1 may go as far as the end of the file, the other modes beyond it up to RAVZ_STG_MAX.
int16_t RavYStorageFile::Seek(LONG offset, LONG origin) {
  if (!m_open) return RAVZ_STG_NOT_OPEN;
  int64_t target = offset;
  if (origin == RAVZ_SEEK_END) {  // adds the offset, as lseek (docs/kept-behaviours.md)
    target = static_cast<int64_t>(m_size) + offset;
  } else if (origin == RAVZ_SEEK_CUR) {
    target = static_cast<int64_t>(GetPosition()) + offset;
  }
  if (target < 0 || target > RAVZ_STG_MAX || (m_mode == 1 && target > m_size)) return RAVZ_STG_NOT_OPEN;
  m_position = static_cast<LONG>(target);
  return RAVZ_STG_OK;
}

LONG RavYStorageFile::GetPosition() { return m_open ? m_position : -1; }

int16_t RavYStorageFile::SetSize(LONG) { return RAVZ_STG_SIZE_NOT_SET; }

LONG RavYStorageFile::GetSize() { return m_open ? m_size : -1; }

// The count goes in as the bytes wanted and comes back as the bytes written. If 4096 are asked and
// the disk takes 1000, count becomes 1000, the position moves by 1000 and the answer is
// RAVZ_STG_SHORT_WRITE.
int16_t RavYStorageFile::Write(const void* src, LONG& count) {
  RavZSemaphoreXSpinCountedLock guard(&m_storageLock, __LINE__, kRavYStorageFileSource);
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  if (!m_open || m_mode == 1 || (count > 0 && src == nullptr) ||
      static_cast<int64_t>(m_position) + count > RAVZ_STG_MAX) {
    count = 0;
    return RAVZ_STG_SHORT_WRITE;
  }
  if (count == 0) return RAVZ_STG_OK;
  const int64_t start = m_position;
  const int64_t written = WriteAt(m_fd, src, count, start);
  // Cached blocks holding the old bytes of the range would serve them to
  // the next read.
  if (written > 0) DropBlocksOverlapping(start, start + written);
  m_position = static_cast<LONG>(start + written);
  // Overwriting inside the file leaves the size alone; it grows when the write ends beyond it.
  m_size = std::max(m_size, m_position);
  const bool whole = written == count;
  count = static_cast<LONG>(written);
  return whole ? RAVZ_STG_OK : RAVZ_STG_SHORT_WRITE;
}

void RavYStorageFile::DropBlocksOverlapping(int64_t start, int64_t end) {
  for (Place place : {kCurrent, kPrefetch, kPrevious, kKept}) {
    RavZObjContainer<RavYStorageFileAsyncRead>* c = PlaceContainer(place);
    const RavYStorageFileAsyncRead* block = c->GetObject();
    // Both ranges exclude their end, so a block of 0 to 4096 survives a write of 4096 to 8192.
    if (block && block->GetOffset() < end && start < block->GetEnd()) c->SetObject(nullptr);
  }
}

int16_t RavYStorageFile::Read(void* dst, LONG& count) {
  RavZSemaphoreXSpinCountedLock guard(&m_storageLock, __LINE__, kRavYStorageFileSource);
  return ReadBlocks(dst, count);
}

// Negative read-behind and read-ahead sizes count as 0 in FindBytes, and a prefetch size of 0 or
// less makes Prefetch fetch nothing.
int16_t RavYStorageFile::SetReadBlockSizes(LONG readBehind, LONG readAhead, LONG prefetchSize) {
  m_readBehind = readBehind;
  m_readAhead = readAhead;
  m_prefetchSize = prefetchSize;
  m_sizesByHand = true;
  return RAVZ_STG_OK;
}

void RavYStorageFile::GetReadBlockSizes(LONG* readBehind, LONG* readAhead, LONG* prefetchSize) const {
  if (readBehind) *readBehind = m_readBehind;
  if (readAhead) *readAhead = m_readAhead;
  if (prefetchSize) *prefetchSize = m_prefetchSize;
}

int16_t RavYStorageFile::ResetReadRange() {
  m_lowestRead = -1;
  m_highestRead = -1;
  m_lowestBlock = -1;
  m_highestBlock = -1;
  return RAVZ_STG_OK;
}

// The highest values are the positions of last bytes, not ends: a single read of 100 bytes at 900
// gives 900 and 999. The block values cover what was asked of StartAsyncRead, read-ahead included.
int16_t RavYStorageFile::GetReadRange(LONG* lowestRead, LONG* highestRead, LONG* lowestBlock, LONG* highestBlock) {
  if (lowestRead) *lowestRead = m_lowestRead;
  if (highestRead) *highestRead = m_highestRead;
  if (lowestBlock) *lowestBlock = m_lowestBlock;
  if (highestBlock) *highestBlock = m_highestBlock;
  return RAVZ_STG_OK;
}

// The first pattern is simply attached. Replacing one stops the recording, merges this file's
// records into the old pattern, takes over the new one's block size and then resumes if analysis
// was on. Close passes the attached pattern itself to get the merge.
int16_t RavYStorageFile::SetReadAnalizer(RavZObjContainer<RavZFileReadAnalizer> analizer) {
  if (!m_pattern) {
    m_pattern = analizer;
    // This file's records are merged into the pattern at close, which needs
    // equal block sizes.
    const RavZFileReadAnalizer* pattern = m_pattern.GetObject();
    if (pattern && pattern->GetBlockSize() != m_analizer.GetBlockSize()) {
      m_analizer.SetBlockSize(pattern->GetBlockSize());
    }
    return RAVZ_STG_OK;
  }
  const bool wasOn = m_analysisOn;
  int16_t status = EnableReadAnalysis(false);
  if (status != 0) return status;
  m_pattern->Merge(&m_analizer);
  const RavZFileReadAnalizer* next = analizer.GetObject();
  // The merge comes first, while the block size still matches the old pattern. Detaching with an
  // empty container goes back to 65536.
  m_analizer.SetBlockSize(next ? next->GetBlockSize() : 65536);
  if (wasOn) {
    status = EnableReadAnalysis(true);
    if (status != 0) return status;
  }
  m_pattern = analizer;
  return RAVZ_STG_OK;
}

int16_t RavYStorageFile::EnableReadAnalysis(bool on) {
  m_analysisOn = on;
  // On a closed file just the wish is noted; Open starts the recording once the size is known.
  if (!m_open) return RAVZ_STG_OK;
  const int16_t status = on ? m_analizer.SetFileSize(m_size) : m_analizer.StopRecording(false);
  return status < 0 ? status : RAVZ_STG_OK;
}

// ---------------------------------------------------------------------------
// File-side slots

int16_t RavYStorageFile::Seek(LONG offset, RavZFileOrigin origin) {
  switch (origin) {
    case RAVZ_FILE_BEGIN:
      return Seek(offset, RAVZ_SEEK_SET);
    case RAVZ_FILE_END:
      return Seek(offset, RAVZ_SEEK_END);
    case RAVZ_FILE_CURRENT:
      return Seek(offset, RAVZ_SEEK_CUR);
  }
  return -1;
}

int16_t RavYStorageFile::Tell(LONG* position) {
  const LONG p = GetPosition();
  if (p < 0) return -1;
  if (position) *position = p;
  return 0;
}

// ---------------------------------------------------------------------------
// Blocks

RavZObjContainer<RavYStorageFileAsyncRead>* RavYStorageFile::PlaceContainer(Place place) {
  switch (place) {
    case kCurrent:
      return &m_current;
    case kPrefetch:
      return &m_prefetch;
    case kPrevious:
      return &m_previous;
    case kKept:
      break;
  }
  return &m_kept;
}

// Answers a copy of the container taken under the lock, so a later move of the blocks does not
// change which block the caller holds.
RavZObjContainer<RavYStorageFileAsyncRead> RavYStorageFile::GetBlock(Place place) {
  RavZSemaphoreXSpinCountedLock guard(&m_storageLock, __LINE__, kRavYStorageFileSource);
  return *PlaceContainer(place);
}

// Narrows a range to the bounds of what no cached block covers. Asked for 1000 to 133000 with a
// block of 0 to 65536, it gives start 65536 and length 67464. A covered stretch in the middle is
// read again, since the bounds span it. A fully covered range gives 0 and 0.
void RavYStorageFile::TrimToUncovered(LONG& start, LONG& length) {
  const int64_t a = start;
  const int64_t b = std::clamp<int64_t>(a + length, INT32_MIN, INT32_MAX);
  RavZRangeList<LONG> uncovered(static_cast<LONG>(a), static_cast<LONG>(b));
  for (Place place : {kCurrent, kPrefetch, kPrevious, kKept}) {
    const RavYStorageFileAsyncRead* block = PlaceContainer(place)->GetObject();
    if (block) uncovered.Subtract(block->GetOffset(), static_cast<LONG>(std::min<int64_t>(block->GetEnd(), INT32_MAX)));
  }
  if (uncovered.GetCount() == 0) {
    start = 0;
    length = 0;
    return;
  }
  LONG lo = 0;
  LONG hi = 0;
  uncovered.GetBounds(&lo, &hi);
  start = lo;
  length = hi - lo;
}

// Reads the whole block before returning, one read at a time under the given lock. Anything but
// the full length is a failure, which also covers a missing buffer, as n then stays -1.
RavYStorageFileAsyncRead* RavYStorageFile::ReadPlain(LONG start, LONG length, RavZSemaphoreXSpin* lock) {
  BYTE* data = nullptr;
  auto* block = new (std::nothrow) RavYStorageFileAsyncRead(RavYStorageFileAsyncRead::kPlain, start, length, &data);
  if (!block) return nullptr;
  int64_t n = -1;
  if (data) {
    RavZSemaphoreXSpinCountedLock guard(lock, __LINE__, kRavYStorageFileSource);
    n = RavYStorageFileAsyncRead::ReadAt(m_fd, data, length, start);
  }
  if (n != length) {
    delete block;
    return nullptr;
  }
  return block;
}

RavYStorageFileAsyncRead* RavYStorageFile::StartJob(LONG start, LONG length) {
  BYTE* data = nullptr;
  auto* block = new (std::nothrow) RavYStorageFileAsyncRead(RavYStorageFileAsyncRead::kJob, start, length, &data);
  if (!block) return nullptr;
  if (!data) {
    delete block;
    return nullptr;
  }
  // The descriptor must be set before the call is queued, because a worker may start it at once.
  block->SetJob(m_fd, this);
  // The main thread's jobs run ahead of other threads' in their class.
  const int32_t priority = OnMainThread() ? -1 : 0;
  if (RavYThreadServiceAddCall(block->GetJobContainer(), &RavYStorageFileAsyncRead::JobEntry, block, 0,
                               RAVZ_JOB_CLASS_SERIAL, priority, -1) != 0) {
    // The job was not queued, so the block still belongs to this method.
    delete block;
    return nullptr;
  }
  return block;
}

RavYStorageFileAsyncRead* RavYStorageFile::StartOverlapped(LONG start, LONG length) {
  BYTE* data = nullptr;
  auto* block =
      new (std::nothrow) RavYStorageFileAsyncRead(RavYStorageFileAsyncRead::kOverlapped, start, length, &data);
  if (!block) return nullptr;
  if (!data) {
    delete block;
    return nullptr;
  }
  OVERLAPPED* ov = block->GetOverlapped();
  *ov = OVERLAPPED{};
  // The high half of the offset stays 0, as Open refuses readable files too large for 32-bit
  // positions.
  ov->Offset = static_cast<DWORD>(start);
  // No event: the platform's request record carries the completion and is
  // freed when the result is collected.
  ov->hEvent = nullptr;
  for (int retry = 0;; ++retry) {
    RavYPerformanceScope scope;
    if (RavYIsProfilingOn()) scope.Begin(IssueProfiler());
    const BOOL ok = ReadFile(m_overlappedHandle, data, static_cast<DWORD>(length), nullptr, ov);
    // The error is fetched before Stop, whose own calls could overwrite it. The time measured is
    // that of issuing the read, not of finishing it.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    scope.Stop();
    // A read that finished at once and one still pending are both successes; the block collects
    // the result later.
    if (ok || error == ERROR_IO_PENDING) {
      block->SetOverlappedHandle(m_overlappedHandle);
      return block;
    }
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_INVALID_USER_BUFFER) {
      RavZDebugAssert(0, kRavYStorageFileSource, 1896,
                      "RavYStorageFile::StartAsyncRead() : 非同期ファイル I/O の発行に失敗しました。"
                      "非同期ファイル I/O が大量にペンディングされている可能性があります。",
                      0);
      // Retries 0 to 99 sleep and go round again, so after 101 attempts and about one second of
      // waiting the read is given up.
      if (retry < kPendingRetries) {
        Sleep(10);
        continue;
      }
    } else {
      RavZDebugAssert(0, kRavYStorageFileSource, 1900,
                      "RavYStorageFile::StartAsyncRead() : 非同期ファイル I/O で、 ReadFile() が予期しないエラーを返しました。",
                      0);
    }
    delete block;
    return nullptr;
  }
}

int16_t RavYStorageFile::StartAsyncRead(RavZObjContainer<RavYStorageFileAsyncRead>& target, LONG length, LONG start,
                                        bool prefetch) {
  // A negative start stands for the current position. The range must lie wholly within the file;
  // FindBytes and Prefetch cut it to the size beforehand.
  if (start < 0) start = m_position;
  if (length < 1 || start < 0 || static_cast<int64_t>(start) + length > m_size) return -1;
  if (!m_open || m_fd < 0) return -1;
  if (m_lowestBlock == -1 || m_lowestBlock > start) m_lowestBlock = start;
  const LONG last = static_cast<LONG>(static_cast<int64_t>(start) + length - 1);
  if (last > m_highestBlock) m_highestBlock = last;

  RavYStorageFileAsyncRead* block = nullptr;
  if (m_mapped) {
    // With a granularity of 65536, a block of 1000 bytes at 70000 is mapped from 65536 with length
    // 5464, the 4464 extra bytes lying in front.
    const LONG viewOffset = static_cast<LONG>(static_cast<uint32_t>(start) / m_granularity * m_granularity);
    const LONG viewLength = length + (start - viewOffset);
    void* view = ::mmap(nullptr, static_cast<size_t>(viewLength), PROT_READ, MAP_SHARED, m_fd, viewOffset);
    if (view != MAP_FAILED) {
      block = new (std::nothrow) RavYStorageFileAsyncRead(view, viewOffset, viewLength);
      // No block took over the view, so it is unmapped here.
      if (!block) ::munmap(view, static_cast<size_t>(viewLength));
    }
    // Start moves down as length grows, so their sum, which sets the position below, is still the
    // end that was asked for.
    start = viewOffset;
    length = viewLength;
  } else if (m_asyncSwitch && m_threadServiceSwitch) {
    // The main thread reads its own blocks at once rather than wait for a
    // worker.
    block = OnMainThread() && !prefetch ? ReadPlain(start, length, &m_workerLock) : StartJob(start, length);
  } else if (m_asyncSwitch) {
    // Without the platform handle (modes 2 and 3) the read is positioned
    // and synchronous, as an overlapped read of a plain handle is.
    block = m_overlappedHandle != INVALID_HANDLE_VALUE ? StartOverlapped(start, length)
                                                       : ReadPlain(start, length, &m_workerLock);
  } else {
    block = ReadPlain(start, length, &PlainReadLock());
  }
  if (!block) return -1;
  target.SetObject(block);
  m_position = static_cast<LONG>(static_cast<int64_t>(start) + length);
  return 0;
}

void RavYStorageFile::Prefetch() {
  if (!m_asyncSwitch) return;
  // Fewer than about three in four prefetched blocks used: stop for good.
  if (static_cast<int64_t>(m_prefetchHits) + 3 <= (3 * static_cast<int64_t>(m_prefetchUses)) / 4) {
    m_prefetchHits = 0;
    m_prefetchUses = 65535;
    m_prefetchSize = 0;
    return;
  }
  const RavYStorageFileAsyncRead* current = m_current.GetObject();
  // The default guess is sequential reading: the next block starts where the current one ends. A
  // pattern that predicts a usable second range replaces it.
  int64_t start = current ? current->GetEnd() : m_position;
  int64_t length = std::min<int64_t>(static_cast<int64_t>(m_size) - start, m_prefetchSize);
  if (m_pattern && m_prefetchSize > 0) {
    int64_t secondStart = -1;
    int64_t secondLength = 0;
    m_pattern->Predict(current ? current->GetOffset() : 0, current ? current->GetLength() : 1, nullptr, nullptr,
                       &secondStart, &secondLength, kPredictMinimum, m_prefetchSize);
    if (secondStart >= 0 && secondStart < m_size && secondLength > 0) {
      start = secondStart;
      length = std::min<int64_t>(secondLength, static_cast<int64_t>(m_size) - secondStart);
    }
  }
  if (length <= 0 || start < 0) return;
  // The old block leaves its place before the trimming, so that it does not count as coverage. It
  // returns if the other blocks already hold the whole range, and otherwise gives way to the new
  // one.
  RavZObjContainer<RavYStorageFileAsyncRead> aside(m_prefetch);
  m_prefetch.SetObject(nullptr);
  LONG s = static_cast<LONG>(start);
  LONG l = static_cast<LONG>(length);
  TrimToUncovered(s, l);
  if (l > 0) {
    // A prefetch must not be noticed by the caller, so the position that StartAsyncRead moves is
    // restored.
    const LONG saved = m_position;
    StartAsyncRead(m_prefetch, l, s, true);
    m_position = saved;
  } else {
    m_prefetch = aside;
  }
}

// Answers a pointer into a cached block, with in available the number of bytes usable there, which
// may be fewer than count. The pointer is good while the block keeps its place, so ReadBlocks
// copies at once. Null means the bytes could not be had.
const BYTE* RavYStorageFile::FindBytes(LONG position, LONG count, LONG* available) {
  const BYTE* p = nullptr;
  // A hit in one of these blocks moves nothing and starts no prefetch.
  for (RavZObjContainer<RavYStorageFileAsyncRead>* c : {&m_current, &m_previous, &m_kept}) {
    if (RavYStorageFileAsyncRead* block = c->GetObject()) {
      p = block->GetData(position, count, available, nullptr);
      if (p) return p;
    }
  }
  bool prefetchUsed = false;
  if (RavYStorageFileAsyncRead* block = m_prefetch.GetObject()) {
    p = block->GetData(position, count, available, &prefetchUsed);
    if (p) {
      // The blocks move one place on: the prefetched block becomes current.
      RavZObjContainer<RavYStorageFileAsyncRead> aside;
      const RavYStorageFileAsyncRead* previous = m_previous.GetObject();
      // A block that starts near the beginning of the file is kept aside instead of being pushed
      // out by later reads. Any other previous block goes to the prefetch place, where it can
      // still serve reads until Prefetch replaces it.
      if (previous && previous->GetOffset() <= kKeepLimit) {
        m_kept = m_previous;
      } else {
        aside = m_previous;
      }
      m_previous = m_current;
      m_current = m_prefetch;
      m_prefetch = aside;
      ++m_prefetchHits;
      ++m_prefetchUses;
      Prefetch();
      return p;
    }
  }

  // A new block: the request with the read-behind and read-ahead, or the
  // range a learned pattern predicts for it.
  const int64_t behind = std::max<LONG>(m_readBehind, 0);
  const int64_t ahead = std::max<LONG>(m_readAhead, 0);
  // With no read-behind and a read-ahead of 131072, 500 bytes at 1000 make a block of 1000 to
  // 132572, cut to the file size.
  int64_t start = std::max<int64_t>(0, position - behind);
  int64_t end = std::min<int64_t>(m_size, static_cast<int64_t>(position) + count + ahead);
  if (m_pattern) {
    int64_t predictedStart = -1;
    int64_t predictedLength = 0;
    m_pattern->Predict(position, count, &predictedStart, &predictedLength, nullptr, nullptr, kPredictMinimum,
                       count + ahead + behind);
    // Only a range holding the requested position is taken.
    const int64_t predictedEnd = std::min<int64_t>(m_size, predictedStart + predictedLength);
    if (predictedStart >= 0 && predictedStart <= position && predictedEnd > position) {
      start = predictedStart;
      end = predictedEnd;
    }
  }
  // The blocks move before the new read, so TrimToUncovered sees what is still cached, and the
  // place for the new block is empty.
  const RavYStorageFileAsyncRead* previous = m_previous.GetObject();
  if (previous && previous->GetOffset() <= kKeepLimit) {
    m_kept = m_previous;
  } else {
    m_prefetch = m_previous;
  }
  m_previous = m_current;
  m_current.SetObject(nullptr);
  if (end <= start) return nullptr;

  LONG s = static_cast<LONG>(start);
  LONG l = static_cast<LONG>(end - start);
  TrimToUncovered(s, l);
  if (l <= 0) return nullptr;
  // The read moves the position to the block's end; the bytes are looked up
  // at the requested position.
  const LONG saved = m_position;
  const int16_t status = StartAsyncRead(m_current, l, s, false);
  m_position = saved;
  // After a failed read the current place stays empty; the older blocks have already moved.
  if (status != 0) return nullptr;
  RavYStorageFileAsyncRead* block = m_current.GetObject();
  p = block ? block->GetData(position, count, available, nullptr) : nullptr;
  if (m_prefetch) {
    // A block in the prefetch place that did not serve this request counts as a use, and as a hit
    // only if GetData marked it used. Prefetch weighs these two counts when it decides whether to
    // go on.
    ++m_prefetchUses;
    if (prefetchUsed) ++m_prefetchHits;
  }
  // Prefetch leaves m_current alone, so p stays good.
  Prefetch();
  return p;
}

// The count comes back as the bytes copied. With a size of 1000, 200 bytes asked at 900 give 100
// and RAVZ_STG_END_OF_DATA, while a read at 1000 gives 0 and RAVZ_STG_SHORT_READ. Read holds the
// storage lock around it.
int16_t RavYStorageFile::ReadBlocks(void* dst, LONG& count) {
  if (count == 0) return RAVZ_STG_OK;
  if (count < 0 || dst == nullptr) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  int16_t status = RAVZ_STG_OK;
  int64_t want = count;
  if (static_cast<int64_t>(m_position) + want > m_size) {
    want = static_cast<int64_t>(m_size) - m_position;
    status = RAVZ_STG_END_OF_DATA;
  }
  if (m_lowestRead == -1 || m_lowestRead > m_position) m_lowestRead = m_position;
  if (want <= 0) {
    count = 0;
    return RAVZ_STG_SHORT_READ;
  }
  const LONG last = static_cast<LONG>(m_position + want - 1);
  if (last > m_highestRead) m_highestRead = last;
  if (m_analysisOn && m_analizer.IsActive()) m_analizer.RecordRead(m_position, want);

  auto* out = static_cast<BYTE*>(dst);
  int64_t done = 0;
  // A request may span blocks: 1000 bytes at 65000, with a block ending at 65536, take 536 bytes
  // from it and 464 from the next.
  while (done < want) {
    LONG available = 0;
    const BYTE* p = FindBytes(m_position, static_cast<LONG>(want - done), &available);
    if (p == nullptr || available <= 0) {
      // Bytes copied before the failure are still counted and the position stays behind them, so a
      // caller can go on from there.
      status = RAVZ_STG_SHORT_READ;
      break;
    }
    std::memcpy(out + done, p, static_cast<size_t>(available));
    done += available;
    m_position += available;
  }
  count = static_cast<LONG>(done);
  if (done == 0) return RAVZ_STG_SHORT_READ;
  return status;
}
