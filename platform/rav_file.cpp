// POSIX implementation of the file layer.
#include "platform/rav_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/rav_codepage.h"
#include "platform/rav_memory.h"
#include "platform/rav_path.h"
#include "platform/rav_thread.h"
#include "platform/rav_threadstart.h"

namespace {

// Carries out Windows-style file, mapping, search and path calls on POSIX descriptors. A handle is
// a pointer to a heap record that starts with a magic number, and a checking cast turns it back
// into that record. Failures are reported through the thread's last error. Plain reads and writes
// run on the caller's thread, while overlapped reads go into a queue served by one worker per
// handle, shared under the handle's mutex. Closing a file stops that worker before the descriptor
// is released.
constexpr uint32_t kFileMagic = 0x52464C45;  // 'RFLE'
// Different values let CloseHandle tell the record kinds apart. The magic must stay the first
// field in all three records, because the casts read it before they know which kind they were
// given.
constexpr uint32_t kFindMagic = 0x5246444E;  // 'RFDN'
constexpr uint32_t kMappingMagic = 0x52464D50;  // 'RFMP'

// One queued or finished overlapped read.
struct OverlappedRequest {
  // The address of the caller's record identifies the request. The worker writes the outcome into
  // it, so it must stay alive until the read completes, and so must the buffer.
  OVERLAPPED* overlapped = nullptr;
  void* buffer = nullptr;
  DWORD count = 0;
  uint64_t offset = 0;
  // Takes effect while the request is still queued; a read the worker has already begun runs to
  // its end.
  bool cancelled = false;
  bool done = false;
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
};

// An open file, freed by CloseHandle. The descriptor and the flags are set before the handle is
// handed out and stay fixed, so the worker reads them without the lock; the request list, the
// queue and the stop flag need the mutex.
struct FileHandle {
  uint32_t magic = kFileMagic;
  int fd = -1;
  bool overlapped = false;
  // False for pipes, sockets and character devices. Their offsets are ignored and plain read and
  // write are used, since positioned calls fail on them.
  bool seekable = true;
  // Path to unlink once the descriptor is closed; empty means the file stays.
  std::string deleteOnClose;

  // Overlapped reads: the requests in submission order, served one at a time
  // by the worker thread (started with the first request).
  std::mutex mutex;
  // Serves both directions: the worker waits here for work and collectors wait here for a finished
  // request. That is why wake-ups use notify_all.
  std::condition_variable cond;
  // Owns the requests. A finished one stays until its result is collected, its record is reused or
  // the handle is closed.
  std::list<std::unique_ptr<OverlappedRequest>> requests;
  // Borrowed pointers to the requests the worker has not taken yet; the list above keeps them
  // alive.
  std::deque<OverlappedRequest*> queue;
  std::thread worker;
  bool stopping = false;
};

// A running directory search. The folder is kept beside the pattern because readdir gives bare
// names, while stat needs the whole path.
struct FindHandle {
  uint32_t magic = kFindMagic;
  DIR* dir = nullptr;
  std::string directory;  // with trailing '/'
  std::string pattern;
};

struct MappingHandle {
  uint32_t magic = kMappingMagic;
  int fd = -1;  // a duplicate: the mapping outlives the file handle
  uint64_t size = 0;
  bool writable = false;
};

// Views made by MapViewOfFile: address -> length.
std::mutex g_viewsMutex;
// munmap needs the length, but UnmapViewOfFile is given just the address, so the length is
// remembered here.
std::map<uintptr_t, size_t> g_views;

// Null and INVALID_HANDLE_VALUE are turned away before the magic is read. Any other value is
// dereferenced, so it must point to a live record made by this layer.
MappingHandle* AsMapping(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* m = static_cast<MappingHandle*>(h);
  return m->magic == kMappingMagic ? m : nullptr;
}

FileHandle* AsFile(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = static_cast<FileHandle*>(h);
  return f->magic == kFileMagic ? f : nullptr;
}

FindHandle* AsFind(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = static_cast<FindHandle*>(h);
  return f->magic == kFindMagic ? f : nullptr;
}

// Lets a failing call set the error and return in one statement. In functions that answer a DWORD,
// the FALSE becomes 0.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno() {
  RavPlatformSetLastErrorFromErrno();
  return FALSE;
}

// Windows tells a missing file from a missing folder on the way to it.
DWORD NotFoundError(const char* path) {
  std::string p(path);
  size_t slash = p.find_last_of('/');
  // A bare name lies in the current folder and "/name" in the root, so the file itself must be
  // what is missing. For "/a/b.txt" the folder "/a" is tested below.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  if (::stat(p.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

DWORD ErrorForPath(int err, const char* path) {
  if (err == ENOENT) return NotFoundError(path);
  return RavPlatformErrorFromErrno(err);
}

// Reads until count bytes, the end of the data, or an error; -1 on error.
int64_t ReadFully(int fd, void* buffer, size_t count, int64_t offset) {
  size_t done = 0;
  auto* out = static_cast<char*>(buffer);
  while (done < count) {
    // A negative offset selects the descriptor's own position, which read advances; pread leaves
    // that position alone. If 10 bytes are wanted at offset 100 and 4 arrive, the next turn asks
    // for 6 at 104.
    ssize_t n = offset >= 0 ? ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done))
                            : ::read(fd, out + done, count - done);
    if (n < 0) {
      // A signal interrupted the call before any data moved, so the same range is tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

// Mirrors ReadFully, except that stopping short counts as an error: the answer is either count or
// -1. After -1, part of the data may already be in the file.
int64_t WriteFully(int fd, const void* buffer, size_t count, int64_t offset) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = offset >= 0 ? ::pwrite(fd, in + done, count - done, static_cast<off_t>(offset + done))
                            : ::write(fd, in + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      // A write that makes no progress would loop forever. It is turned into an error, with errno
      // set because callers read it after -1.
      errno = ENOSPC;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

uint64_t OverlappedOffset(const OVERLAPPED* ov) {
  // The high word is widened before the shift, or its bits would be lost. OffsetHigh 1 with Offset
  // 16 gives 4294967312.
  return (static_cast<uint64_t>(ov->OffsetHigh) << 32) | ov->Offset;
}

// Body of the worker thread. Cancelled requests pass through it too, so that their records are
// completed and waiting threads released; it ends when the handle is stopping and the queue is
// empty.
void WorkerLoop(FileHandle* f) {
  std::unique_lock<std::mutex> lock(f->mutex);
  for (;;) {
    f->cond.wait(lock, [f] { return f->stopping || !f->queue.empty(); });
    if (f->queue.empty()) return;  // stopping and nothing left
    OverlappedRequest* r = f->queue.front();
    f->queue.pop_front();
    if (!r->cancelled) {
      // Unlocked during the read so that other threads can queue, cancel or collect meanwhile. The
      // request stays valid, because list entries are erased only once they are done.
      lock.unlock();
      int64_t n;
      // Such an offset does not fit a signed file offset. It is treated as lying past the end,
      // which gives ERROR_HANDLE_EOF below when bytes were asked for.
      if (r->offset > static_cast<uint64_t>(INT64_MAX)) {
        n = 0;
      } else {
        n = ReadFully(f->fd, r->buffer, r->count, f->seekable ? static_cast<int64_t>(r->offset) : -1);
      }
      // Saved before the mutex is taken again, since locking may change errno.
      int err = errno;
      lock.lock();
      if (n < 0) {
        r->error = RavPlatformErrorFromErrno(err);
      } else if (n == 0 && r->count > 0) {
        r->error = ERROR_HANDLE_EOF;
      } else {
        r->bytes = static_cast<DWORD>(n);
      }
    } else {
      r->error = ERROR_OPERATION_ABORTED;
    }
    r->done = true;
    r->overlapped->InternalHigh = r->bytes;
    // The status is stored last and with release order. A thread that sees it change through
    // HasOverlappedIoCompleted therefore also sees the byte count and the buffer contents.
    __atomic_store_n(&r->overlapped->Internal, static_cast<uintptr_t>(r->error), __ATOMIC_RELEASE);
    // Signalled after the record is filled in, so a thread woken by the event finds the outcome
    // there.
    if (r->overlapped->hEvent) r->overlapped->hEvent->Set();
    f->cond.notify_all();
  }
}

// Returns FALSE even when the read was queued; ERROR_IO_PENDING is the answer that tells the
// caller it is under way.
BOOL StartOverlappedRead(FileHandle* f, void* buffer, DWORD count, OVERLAPPED* ov) {
  std::unique_ptr<OverlappedRequest> request(new (std::nothrow) OverlappedRequest());
  if (!request) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  request->overlapped = ov;
  request->buffer = buffer;
  request->count = count;
  request->offset = OverlappedOffset(ov);
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    // A worker that cannot be started fails the read, saying why (no
    // memory for its stack, or a limit on threads); nothing has changed yet.
    if (!f->worker.joinable()) {
      try {
        // The new thread first blocks on the mutex held here, so it cannot look at the queue
        // before the request is in it.
        f->worker = std::thread(WorkerLoop, f);
      } catch (const std::system_error& e) {
        return Fail(RavPlatformThreadRefusal(e.code().value()));
      }
    }
    // A record reused before its previous result was collected: drop the
    // finished request so that the record names one request only.
    for (auto it = f->requests.begin(); it != f->requests.end(); ++it) {
      if ((*it)->overlapped == ov && (*it)->done) {
        f->requests.erase(it);
        break;
      }
    }
    // Marked pending and the event reset before the request is queued, all under the lock. Done
    // later, this could wipe out a result the worker had already delivered.
    ov->Internal = STATUS_PENDING;
    ov->InternalHigh = 0;
    if (ov->hEvent) ov->hEvent->Reset();
    // The raw pointer is taken before the move below. Moving the unique_ptr leaves the request at
    // the same address, so the queue entry remains good.
    f->queue.push_back(request.get());
    f->requests.push_back(std::move(request));
  }
  f->cond.notify_all();
  return Fail(ERROR_IO_PENDING);
}

// The first conversion only measures, counting the terminator; the last resize drops it, so "ab"
// measures 3 and ends with length 2. An empty result means either empty input or a failed
// conversion, and callers look at the first character to tell which.
std::string WideToUtf8(const wchar_t* path) {
  int n = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path, -1, out.data(), n, nullptr, nullptr);
  out.resize(static_cast<size_t>(n - 1));
  return out;
}

FILETIME FromTimespec(const timespec& ts) { return RavPlatformFileTimeFromUnix(ts.tv_sec, ts.tv_nsec); }

DWORD AttributesFromStat(const char* path, const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  // Asks whether this process may write, not just what the mode bits say, so the same file can be
  // read-only for one user and normal for another.
  if (::access(path, W_OK) != 0) return FILE_ATTRIBUTE_READONLY;
  return FILE_ATTRIBUTE_NORMAL;
}

// Copies text with the length convention of the path queries.
DWORD CopyOut(const std::string& text, DWORD bufferLength, char* buffer) {
  if (text.size() >= UINT32_MAX) return Fail(ERROR_FILENAME_EXCED_RANGE);
  DWORD needed = static_cast<DWORD>(text.size()) + 1;
  // The size returned on this path includes the terminator, the one on success does not. "/tmp/"
  // needs 6: a buffer of 5 gets 6 back and stays untouched, a buffer of 6 gets 5. An answer below
  // the buffer length thus means the text was copied.
  if (buffer == nullptr || bufferLength < needed) return needed;
  std::memcpy(buffer, text.c_str(), needed);
  return needed - 1;
}

// Changes A to Z alone, so the bytes of multi-byte UTF-8 characters compare exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool FillFindData(const FindHandle* f, const char* name, WIN32_FIND_DATAA* data) {
  size_t len = std::strlen(name);
  // Longer names are left out of the search rather than cut short, since a cut name could not be
  // opened.
  if (len >= MAX_PATH) return false;
  struct stat st {};
  std::string full = f->directory + name;
  // stat follows links; the lstat fallback keeps a link with a missing target in the results. If
  // both fail, for example because the entry has just been removed, it is skipped.
  if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) return false;
  std::memset(data, 0, sizeof(*data));
  data->dwFileAttributes = AttributesFromStat(full.c_str(), st);
  // struct stat has no creation time, so the time of the last status change is reported instead.
  data->ftCreationTime = FromTimespec(st.st_ctim);
  data->ftLastAccessTime = FromTimespec(st.st_atim);
  data->ftLastWriteTime = FromTimespec(st.st_mtim);
  // Folders report size 0. For files the 64-bit size is split into two 32-bit halves.
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(data->cFileName, name, len + 1);
  return true;
}

// Next directory entry matching the pattern; false at the end.
bool NextMatch(FindHandle* f, WIN32_FIND_DATAA* data) {
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(f->dir);
    if (e == nullptr) return false;
    // A matching entry that cannot be described does not end the search; the loop moves on to the
    // next one.
    if (RavPlatformWildcardMatch(f->pattern.c_str(), e->d_name) && FillFindData(f, e->d_name, data)) return true;
  }
}

}  // namespace

// --- open and close ----------------------------------------------------------

HANDLE CreateFileA(const char* path, DWORD access, DWORD, SECURITY_ATTRIBUTES*, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (path == nullptr || *path == '\0') {
    SetLastError(path == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  bool wantRead = (access & GENERIC_READ) != 0;
  bool wantWrite = (access & GENERIC_WRITE) != 0;
  // Keeps the descriptor from leaking into programs started with exec.
  int flags = O_CLOEXEC;
  // With neither access bit set the file is opened for reading, so even a caller that just wants
  // its size or times needs read permission.
  flags |= wantWrite ? (wantRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) flags |= O_DSYNC;
  // Applies when the file is created, and the umask still removes bits from it. A read-only new
  // file can be written through this handle, because permissions are checked at open.
  mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;

  int fd = -1;
  DWORD successError = ERROR_SUCCESS;
  switch (disposition) {
    case CREATE_NEW:
      fd = ::open(path, flags | O_CREAT | O_EXCL, mode);
      // Handled here because the general errno mapping would answer ERROR_ALREADY_EXISTS instead
      // of ERROR_FILE_EXISTS.
      if (fd < 0 && errno == EEXIST) {
        SetLastError(ERROR_FILE_EXISTS);
        return INVALID_HANDLE_VALUE;
      }
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Try to create first, so that the answer can say whether the file was
      // there; retry when another process removes or creates it in between.
      for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = ::open(path, flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0 || errno != EEXIST) break;
        // No O_CREAT here: if the file vanished since the first open, this fails with ENOENT and
        // the loop goes back to creating it.
        fd = ::open(path, flags | (disposition == CREATE_ALWAYS ? O_TRUNC : 0));
        // The call still succeeds; the last error is how the caller learns that the file was
        // already there.
        if (fd >= 0) successError = ERROR_ALREADY_EXISTS;
        else if (errno != ENOENT) break;
      }
      break;
    case OPEN_EXISTING:
      fd = ::open(path, flags);
      break;
    case TRUNCATE_EXISTING:
      if (!wantWrite) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
      }
      fd = ::open(path, flags | O_TRUNC);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
  }
  if (fd < 0) {
    SetLastError(ErrorForPath(errno, path));
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // POSIX allows a folder to be opened for reading, so folders have to be turned away after the
  // open.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  // Both calls are read-ahead hints to the kernel; their result is ignored because the file works
  // without them.
  if (flagsAndAttributes & FILE_FLAG_SEQUENTIAL_SCAN) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  if (flagsAndAttributes & FILE_FLAG_RANDOM_ACCESS) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);

  auto* f = new FileHandle;
  f->fd = fd;
  f->overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  f->seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  if (flagsAndAttributes & FILE_FLAG_DELETE_ON_CLOSE) f->deleteOnClose = path;
  // Set on success as well, so that no stale error from an earlier call remains.
  SetLastError(successError);
  return f;
}

// Wraps a descriptor opened elsewhere. The handle gets its own duplicate, so the caller still has
// to close fd. Both share one file position, and a seek or plain read through one moves the other.
HANDLE RavPlatformFileFromDescriptor(int fd, DWORD flagsAndAttributes) {
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_HANDLE_VALUE;
  }
  if (S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    RavPlatformSetLastErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new FileHandle;
  f->fd = own;
  f->overlapped = (flagsAndAttributes & FILE_FLAG_OVERLAPPED) != 0;
  f->seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
  SetLastError(ERROR_SUCCESS);
  return f;
}

// Converts the path to UTF-8 and hands over to CreateFileA. An empty conversion is an invalid name
// if the path had characters, otherwise an empty path.
HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string narrow = WideToUtf8(path);
  if (narrow.empty()) {
    SetLastError(*path ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(narrow.c_str(), access, shareMode, security, disposition, flagsAndAttributes, templateFile);
}

// Accepts all three kinds of record. For a file, the order is to cancel the queued reads, join the
// worker, close the descriptor, unlink the path if asked, then free the record.
BOOL CloseHandle(HANDLE handle) {
  if (FindHandle* find = AsFind(handle)) return FindClose(find);
  if (MappingHandle* m = AsMapping(handle)) {
    ::close(m->fd);
    m->magic = 0;
    delete m;
    return TRUE;
  }
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  {
    std::lock_guard<std::mutex> lock(f->mutex);
    // The requests stay in the queue, so the worker still completes their records with
    // ERROR_OPERATION_ABORTED before it leaves.
    for (OverlappedRequest* r : f->queue) r->cancelled = true;
    f->stopping = true;
  }
  f->cond.notify_all();
  // Waits for a read already in progress. Closing first would let the descriptor number be reused
  // while the worker still reads from it.
  if (f->worker.joinable()) f->worker.join();
  int rc = ::close(f->fd);
  if (!f->deleteOnClose.empty()) ::unlink(f->deleteOnClose.c_str());
  f->magic = 0;
  delete f;
  return rc == 0 ? TRUE : FailErrno();
}

// --- reading and writing -------------------------------------------------------

BOOL ReadFile(HANDLE handle, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
  FileHandle* f = AsFile(handle);
  // Cleared before anything can fail, so a caller never picks up an old count.
  if (read) *read = 0;
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && count > 0) return Fail(ERROR_INVALID_USER_BUFFER);
  // A queued read leaves *read at 0; its count comes from GetOverlappedResult. A record passed
  // with a handle not opened for overlapped work merely supplies the offset for the synchronous
  // read below.
  if (overlapped && f->overlapped) return StartOverlappedRead(f, buffer, count, overlapped);

  int64_t n;
  if (overlapped) {
    // Positioned synchronous read; the file pointer follows it.
    uint64_t offset = OverlappedOffset(overlapped);
    if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    n = ReadFully(f->fd, buffer, count, f->seekable ? static_cast<int64_t>(offset) : -1);
    if (n < 0) return FailErrno();
    // pread does not move the file pointer, so it is placed behind the bytes just read: 4 bytes
    // read at offset 100 leave it at 104.
    if (f->seekable) ::lseek(f->fd, static_cast<off_t>(offset + static_cast<uint64_t>(n)), SEEK_SET);
    overlapped->Internal = (n == 0 && count > 0) ? ERROR_HANDLE_EOF : ERROR_SUCCESS;
    overlapped->InternalHigh = static_cast<uintptr_t>(n);
    if (overlapped->hEvent) overlapped->hEvent->Set();
    // End of file is an error when a record is given; a plain read at the end returns TRUE with a
    // count of 0.
    if (n == 0 && count > 0) return Fail(ERROR_HANDLE_EOF);
  } else {
    n = ReadFully(f->fd, buffer, count, -1);
    if (n < 0) return FailErrno();
  }
  if (read) *read = static_cast<DWORD>(n);
  return TRUE;
}

// Writes finish before the call returns, even on a handle opened for overlapped work; the worker
// handles reads only.
BOOL WriteFile(HANDLE handle, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
  FileHandle* f = AsFile(handle);
  if (written) *written = 0;
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (buffer == nullptr && count > 0) return Fail(ERROR_INVALID_USER_BUFFER);
  int64_t n;
  if (overlapped) {
    uint64_t offset = OverlappedOffset(overlapped);
    if (offset > static_cast<uint64_t>(INT64_MAX)) return Fail(ERROR_INVALID_PARAMETER);
    n = WriteFully(f->fd, buffer, count, f->seekable ? static_cast<int64_t>(offset) : -1);
    // The record is filled in on failure too. GetOverlappedResult finds no request for a write and
    // takes its answer from here.
    overlapped->Internal = n < 0 ? RavPlatformErrorFromErrno(errno) : ERROR_SUCCESS;
    overlapped->InternalHigh = n < 0 ? 0 : static_cast<uintptr_t>(n);
    if (overlapped->hEvent) overlapped->hEvent->Set();
  } else {
    n = WriteFully(f->fd, buffer, count, -1);
  }
  if (n < 0) return FailErrno();
  if (written) *written = static_cast<DWORD>(n);
  return TRUE;
}

// Waits for or polls one overlapped read, then frees its request. A record with no request but a
// finished status is answered from the record itself.
BOOL GetOverlappedResult(HANDLE handle, OVERLAPPED* overlapped, DWORD* transferred, BOOL wait) {
  FileHandle* f = AsFile(handle);
  if (transferred) *transferred = 0;
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!overlapped) return Fail(ERROR_INVALID_PARAMETER);
  std::unique_lock<std::mutex> lock(f->mutex);
  auto it = f->requests.begin();
  while (it != f->requests.end() && (*it)->overlapped != overlapped) ++it;
  if (it != f->requests.end()) {
    OverlappedRequest* r = it->get();
    if (!r->done) {
      // The request stays listed, so the caller can ask again later.
      if (!wait) return Fail(ERROR_IO_INCOMPLETE);
      // Waiting releases the mutex, which the worker needs to finish. List iterators survive the
      // insertion and removal of other requests, so the position found above still holds.
      f->cond.wait(lock, [r] { return r->done; });
    }
    // The outcome has already been copied to the caller's record, so a second call for the same
    // record gives the same answer.
    f->requests.erase(it);
  } else if (overlapped->Internal == STATUS_PENDING) {
    // Never started on this handle.
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // The record holds the outcome (also when it was collected before).
  if (transferred) *transferred = static_cast<DWORD>(overlapped->InternalHigh);
  DWORD error = static_cast<DWORD>(overlapped->Internal);
  if (error != ERROR_SUCCESS) return Fail(error);
  return TRUE;
}

// Polls without a handle or lock; the acquire load pairs with the worker's release store.
BOOL HasOverlappedIoCompleted(const OVERLAPPED* overlapped) {
  return __atomic_load_n(&overlapped->Internal, __ATOMIC_ACQUIRE) != STATUS_PENDING ? TRUE : FALSE;
}

// Marks the queued reads and returns at once. The worker completes them with
// ERROR_OPERATION_ABORTED when it reaches them, so their records and buffers must be kept until
// then.
BOOL CancelIo(HANDLE handle) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  std::lock_guard<std::mutex> lock(f->mutex);
  for (OverlappedRequest* r : f->queue) r->cancelled = true;
  return TRUE;
}

// --- position and size -----------------------------------------------------------

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* newPosition, DWORD origin) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // The target is worked out here instead of giving the origin to lseek, so that overflow and a
  // position before the start get their own error codes and leave the pointer where it was.
  int64_t base;
  if (origin == FILE_BEGIN) {
    base = 0;
  } else if (origin == FILE_CURRENT) {
    off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
    if (cur < 0) return FailErrno();
    base = cur;
  } else if (origin == FILE_END) {
    struct stat st {};
    if (::fstat(f->fd, &st) != 0) return FailErrno();
    base = st.st_size;
  } else {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  int64_t target;
  if (__builtin_add_overflow(base, distance.QuadPart, &target)) return Fail(ERROR_INVALID_PARAMETER);
  if (target < 0) return Fail(ERROR_NEGATIVE_SEEK);
  // A target past the end is accepted for a regular file; the file does not grow until something
  // is written there.
  if (::lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) return FailErrno();
  if (newPosition) newPosition->QuadPart = target;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD origin) {
  // The low word is read differently in the two cases: a distance of -1 steps back one byte
  // without a high word, but with a high word of 0 it means 4294967295 forward.
  LARGE_INTEGER d;
  // Without a high word the distance is a signed 32-bit value; with one, the
  // two words form a signed 64-bit distance.
  d.QuadPart = distanceHigh ? static_cast<LONGLONG>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                    static_cast<uint32_t>(distance))
                            : distance;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(handle, d, &pos, origin)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) {
    *distanceHigh = pos.u.HighPart;
  } else if (pos.QuadPart > static_cast<LONGLONG>(UINT32_MAX)) {
    // Position moved but cannot be told in 32 bits.
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // INVALID_SET_FILE_POINTER is also a possible low word of a real position. The cleared error
  // lets the caller tell success from failure.
  SetLastError(ERROR_SUCCESS);
  return pos.u.LowPart;
}

BOOL GetFileSizeEx(HANDLE handle, LARGE_INTEGER* size) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!size) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return FailErrno();
  size->QuadPart = st.st_size;
  return TRUE;
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) return INVALID_FILE_SIZE;
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size.u.HighPart);
  // A file of 4294967295 bytes has the same low word as INVALID_FILE_SIZE, so the error is cleared
  // to mark this as success.
  SetLastError(ERROR_SUCCESS);
  return size.u.LowPart;
}

// Makes the current position the new end: a 100-byte file positioned at 40 is cut to 40 bytes, and
// one positioned at 150 grows to 150 with zeros.
BOOL SetEndOfFile(HANDLE handle) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  off_t cur = ::lseek(f->fd, 0, SEEK_CUR);
  if (cur < 0 || ::ftruncate(f->fd, cur) != 0) return FailErrno();
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  // fsync gives EINVAL for descriptors that cannot be synced, such as pipes; there is nothing to
  // flush, so this counts as success.
  if (::fsync(f->fd) != 0 && errno != EINVAL) return FailErrno();
  return TRUE;
}

BOOL GetFileTime(HANDLE handle, FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) return FailErrno();
  if (creation) *creation = FromTimespec(st.st_ctim);
  if (lastAccess) *lastAccess = FromTimespec(st.st_atim);
  if (lastWrite) *lastWrite = FromTimespec(st.st_mtim);
  return TRUE;
}

// The creation time argument is ignored, as futimens can set just the access and write times.
BOOL SetFileTime(HANDLE handle, const FILETIME*, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  FileHandle* f = AsFile(handle);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  timespec times[2];
  // Leaves that time unchanged and makes tv_sec irrelevant, so a null pointer from the caller
  // means "keep it".
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  int64_t s, ns;
  if (lastAccess) {
    RavPlatformFileTimeToUnix(*lastAccess, &s, &ns);
    times[0].tv_sec = static_cast<time_t>(s);
    times[0].tv_nsec = static_cast<long>(ns);
  }
  if (lastWrite) {
    RavPlatformFileTimeToUnix(*lastWrite, &s, &ns);
    times[1].tv_sec = static_cast<time_t>(s);
    times[1].tv_nsec = static_cast<long>(ns);
  }
  if (::futimens(f->fd, times) != 0) return FailErrno();
  return TRUE;
}

// --- file mappings ---------------------------------------------------------------

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name) {
  // Failures here answer null, not the INVALID_HANDLE_VALUE that CreateFileA uses.
  FileHandle* f = AsFile(file);
  if (!f) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  if (protect != PAGE_READONLY && protect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  struct stat st {};
  if (::fstat(f->fd, &st) != 0) {
    RavPlatformSetLastErrorFromErrno();
    return nullptr;
  }
  uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  // A size of zero asks for the whole file. If the file is empty too, there is nothing to map and
  // the call fails.
  if (size == 0) size = fileSize;
  if (size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  if (size > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (size > fileSize) {
    if (protect != PAGE_READWRITE) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // Pages wholly past the end of a file raise SIGBUS when touched, so the file is grown to the
    // mapping's size first. That needs a writable mapping.
    if (::ftruncate(f->fd, static_cast<off_t>(size)) != 0) {
      RavPlatformSetLastErrorFromErrno();
      return nullptr;
    }
  }
  int fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    RavPlatformSetLastErrorFromErrno();
    return nullptr;
  }
  auto* m = new MappingHandle;
  m->fd = fd;
  m->size = size;
  m->writable = protect == PAGE_READWRITE;
  SetLastError(ERROR_SUCCESS);
  return m;
}

void* MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  MappingHandle* m = AsMapping(mapping);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  // Checked up front to give a specific error; mmap would also refuse an offset that is not on a
  // page boundary.
  if (offset % RavPlatformAllocationGranularity() != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  bool write = (access & FILE_MAP_WRITE) != 0;
  // Write wins when both bits are set. A copy view is allowed on a read-only mapping, because its
  // changes stay in private pages.
  bool copy = (access & FILE_MAP_COPY) != 0 && !write;
  if (offset >= m->size || (write && !m->writable)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (bytes == 0) bytes = static_cast<SIZE_T>(m->size - offset);
  // Compared by subtraction, since offset + bytes could overflow. The offset is already known to
  // be below the size, so the difference is positive.
  if (bytes > m->size - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  int prot = PROT_READ | ((write || copy) ? PROT_WRITE : 0);
  void* p = ::mmap(nullptr, bytes, prot, copy ? MAP_PRIVATE : MAP_SHARED, m->fd, static_cast<off_t>(offset));
  if (p == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_viewsMutex);
  // The view does not depend on the mapping handle any more: the kernel keeps the file mapped
  // after the descriptor is closed.
  g_views[reinterpret_cast<uintptr_t>(p)] = bytes;
  return p;
}

BOOL UnmapViewOfFile(const void* view) {
  // Held across both munmap and erase. Otherwise another thread could be given the freed address
  // and record its view, and the erase would then remove the new entry.
  std::lock_guard<std::mutex> lock(g_viewsMutex);
  auto it = g_views.find(reinterpret_cast<uintptr_t>(view));
  // The exact start address is needed; a pointer into the middle of a view is not found.
  if (it == g_views.end()) return Fail(ERROR_INVALID_ADDRESS);
  ::munmap(const_cast<void*>(view), it->second);
  g_views.erase(it);
  return TRUE;
}

FILETIME RavPlatformFileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kEpochDelta = 11644473600LL;  // seconds from 1601 to 1970
  // Counts 100-nanosecond ticks since 1601. Unix time 0 gives 116444736000000000, and 150
  // nanoseconds add one tick, the rest being dropped.
  int64_t ticks = (seconds + kEpochDelta) * 10000000LL + nanoseconds / 100;
  // Times before 1601 cannot be stored in the unsigned format and become 0.
  if (ticks < 0) ticks = 0;
  FILETIME t;
  t.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  t.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return t;
}

// The ticks are divided before the epoch is shifted, so the nanoseconds stay between 0 and
// 999999900 even for times before 1970. Zero ticks give -11644473600 seconds.
void RavPlatformFileTimeToUnix(const FILETIME& time, int64_t* seconds, int64_t* nanoseconds) {
  constexpr int64_t kEpochDelta = 11644473600LL;
  uint64_t ticks = (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  *seconds = static_cast<int64_t>(ticks / 10000000u) - kEpochDelta;
  *nanoseconds = static_cast<int64_t>(ticks % 10000000u) * 100;
}

// --- names -----------------------------------------------------------------------

DWORD GetFileAttributesA(const char* path) {
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  struct stat st {};
  if (::stat(path, &st) != 0) {
    SetLastError(ErrorForPath(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  // stat has followed any link, so the attributes describe its target.
  return AttributesFromStat(path, st);
}

DWORD GetFileAttributesW(const wchar_t* path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string narrow = WideToUtf8(path);
  if (narrow.empty()) {
    SetLastError(*path ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesA(narrow.c_str());
}

BOOL SetFileAttributesA(const char* path, DWORD attributes) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (::stat(path, &st) != 0) return Fail(ErrorForPath(errno, path));
  // Folders are left as they are and success is reported, since removing write permission from a
  // folder would stop files being created or deleted in it.
  if (S_ISDIR(st.st_mode)) return TRUE;
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    // Takes write permission from everyone: 0644 becomes 0444.
    mode &= static_cast<mode_t>(~0222);
  } else {
    // The umask can be read only by setting it, so it is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // Gives back the write bits the umask allows, and the owner's in any case. With umask 022,
    // 0444 becomes 0644.
    mode |= static_cast<mode_t>(0222 & ~mask) | S_IWUSR;
  }
  if (::chmod(path, mode) != 0) return FailErrno();
  return TRUE;
}

BOOL DeleteFileA(const char* path) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  // lstat does not follow links, so a link to a folder can be deleted while the folder itself is
  // refused.
  if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (::unlink(path) != 0) return Fail(ErrorForPath(errno, path));
  return TRUE;
}

namespace {

// Moves a regular file to another file system: copies bytes, permissions and
// times, then removes the source.  A failed copy leaves no target behind.
BOOL CopyAcrossFileSystems(const char* from, const char* to, bool replace) {
  struct stat st {};
  if (::stat(from, &st) != 0) return Fail(ErrorForPath(errno, from));
  // Folders and special files cannot be moved by copying bytes, so they report the different
  // device instead.
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_NOT_SAME_DEVICE);
  const int in = ::open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return Fail(ErrorForPath(errno, from));
  // O_EXCL makes the open itself refuse an existing target when replacing is not allowed, which
  // leaves no gap between test and creation.
  const int out = ::open(to, O_WRONLY | O_CREAT | O_CLOEXEC | (replace ? O_TRUNC : O_EXCL), st.st_mode & 07777);
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return Fail(e == EEXIST ? ERROR_ALREADY_EXISTS : ErrorForPath(e, to));
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may accept fewer bytes than offered, so the rest of the block is sent before more is
    // read.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) ok = false;
      else done += w;
    }
    if (!ok) break;
  }
  const int copyError = errno;
  if (ok) {
    // Set after the last write, because writing would change the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(out, times);
  }
  ::close(in);
  // Some file systems report a failed write only at close, so the source must not be removed
  // before this has succeeded.
  if (::close(out) != 0) ok = false;
  if (!ok) {
    ::unlink(to);
    return Fail(ErrorForPath(copyError, to));
  }
  // The source goes last. If it cannot be removed, the call fails with the complete copy still in
  // place.
  if (::unlink(from) != 0) return FailErrno();
  return TRUE;
}

}  // namespace

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  if (from == nullptr || to == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  struct stat st {};
  if (::lstat(from, &st) != 0) return Fail(ErrorForPath(errno, from));
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  if (!replace) {
    // Tests and renames in one atomic step, so a target that appears at the last moment is not
    // overwritten.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return TRUE;
    if (errno == EEXIST) return Fail(ERROR_ALREADY_EXISTS);
    if (errno == EXDEV) return CopyAcrossFileSystems(from, to, false);
    if (errno != EINVAL && errno != ENOSYS) return Fail(ErrorForPath(errno, to));
    // File system without the no-replace rename: test, then rename.
    if (::lstat(to, &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
  }
  // Replaces an existing target. It is also reached without the replace flag, once the fallback
  // test above has found no target.
  if (::rename(from, to) != 0) {
    if (errno == EXDEV) return CopyAcrossFileSystems(from, to, replace);
    return Fail(ErrorForPath(errno, to));
  }
  return TRUE;
}

BOOL MoveFileA(const char* from, const char* to) { return MoveFileExA(from, to, 0); }

BOOL CreateDirectoryA(const char* path, SECURITY_ATTRIBUTES*) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (::mkdir(path, 0777) != 0) {
    // For mkdir, ENOENT means that a parent folder is missing, so the path error is right without
    // a further test.
    if (errno == ENOENT) return Fail(ERROR_PATH_NOT_FOUND);
    return FailErrno();
  }
  return TRUE;
}

BOOL RemoveDirectoryA(const char* path) {
  if (path == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (::rmdir(path) != 0) {
    if (errno == ENOTDIR) return Fail(ERROR_DIRECTORY);
    return Fail(ErrorForPath(errno, path));
  }
  return TRUE;
}

// --- directory search --------------------------------------------------------------

bool RavPlatformWildcardMatch(const char* pattern, const char* name) {
  // By Windows custom this pattern matches names without a dot as well, which the loop below would
  // reject.
  if (std::strcmp(pattern, "*.*") == 0) return true;
  // Iterative match with one back-track point for the last '*'.
  const char* p = pattern;
  const char* n = name;
  const char* star = nullptr;
  const char* resume = nullptr;
  // For "a*c" and "abcc" the star first takes nothing, then "b"; "c" matches but a letter is left
  // over, so the star grows to "bc" and the last "c" ends the match. The '?' stands for one byte,
  // not one character.
  while (*n) {
    if (*p == '*') {
      star = p++;
      resume = n;
    } else if (*p == '?' || (*p && FoldAscii(*p) == FoldAscii(*n))) {
      ++p;
      ++n;
    } else if (star) {
      // On a mismatch the latest star swallows one more byte and matching resumes behind it.
      // Earlier stars need no second try.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  // The name is used up; what remains of the pattern after trailing stars must be empty.
  return *p == '\0';
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr || *pattern == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string text(pattern);
  size_t slash = text.find_last_of('/');
  std::string directory = slash == std::string::npos ? std::string("./") : text.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
  if (name.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : RavPlatformErrorFromErrno(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto* f = new FindHandle;
  f->dir = dir;
  f->directory = directory;
  f->pattern = name;
  // The first match is delivered together with the handle, so FindNextFileA continues from the
  // second. Without a match the handle is closed again.
  if (!NextMatch(f, data)) {
    FindClose(f);
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return f;
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  FindHandle* f = AsFind(find);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  if (!NextMatch(f, data)) return Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

// Also reached through CloseHandle, so a search may be ended with either call.
BOOL FindClose(HANDLE find) {
  FindHandle* f = AsFind(find);
  if (!f) return Fail(ERROR_INVALID_HANDLE);
  ::closedir(f->dir);
  f->magic = 0;
  delete f;
  return TRUE;
}

// --- folders and disks ---------------------------------------------------------------

BOOL GetDiskFreeSpaceExA(const char* directory, ULARGE_INTEGER* freeToCaller, ULARGE_INTEGER* total,
                         ULARGE_INTEGER* totalFree) {
  struct statvfs vfs {};
  const char* dir = (directory && *directory) ? directory : ".";
  if (::statvfs(dir, &vfs) != 0) return Fail(ErrorForPath(errno, dir));
  // The block counts are in units of f_frsize; f_bsize is used when that is zero. With a unit of
  // 4096, 1000 blocks are 4096000 bytes.
  uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  // f_bavail leaves out blocks reserved for privileged users, while f_bfree below includes them,
  // so the caller's share can be smaller than the total free space.
  if (freeToCaller) freeToCaller->QuadPart = static_cast<uint64_t>(vfs.f_bavail) * unit;
  if (total) total->QuadPart = static_cast<uint64_t>(vfs.f_blocks) * unit;
  if (totalFree) totalFree->QuadPart = static_cast<uint64_t>(vfs.f_bfree) * unit;
  return TRUE;
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
  const char* env = std::getenv("TMPDIR");
  std::string path = (env && *env) ? env : "/tmp";
  // The answer ends in a slash, so a file name can be appended directly.
  if (path.back() != '/') path += '/';
  return CopyOut(path, bufferLength, buffer);
}

DWORD GetCurrentDirectoryA(DWORD bufferLength, char* buffer) {
  std::vector<char> cwd(PATH_MAX + 1);
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    RavPlatformSetLastErrorFromErrno();
    // Zero marks failure; a successful answer is never zero, because a path has at least one
    // character.
    return 0;
  }
  return CopyOut(std::string(cwd.data()), bufferLength, buffer);
}

DWORD GetFullPathNameA(const char* path, DWORD bufferLength, char* buffer, char** filePart) {
  if (filePart) *filePart = nullptr;
  if (path == nullptr || *path == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string result;
  if (!RavPlatformLexicalFullPath(path, &result)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  DWORD n = CopyOut(result, bufferLength, buffer);
  // n below the buffer length means the text was copied. For "/a/b.txt" the last slash is at 2, so
  // the file part starts at buffer + 3; a path ending in a slash has none and keeps the null set
  // above.
  if (filePart && buffer && n > 0 && n < bufferLength && result.back() != '/')
    *filePart = buffer + result.rfind('/') + 1;
  return n;
}
