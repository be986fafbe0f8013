/*
 * Keeps one open descriptor with its size and current position, and moves bytes with pread and
 * pwrite, so the kernel's own file offset plays no part. Create or Open must succeed before the
 * other operations work, and each returns 0 or an error status. CopyTo builds its target with a
 * second object of the same class, using the same Create, Write and Close.
 */
#include "RavY/RavYTccbFileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

RavYTccbFileIO::~RavYTccbFileIO() {
  if (m_fd >= 0) ::close(m_fd);
}

int16_t RavYTccbFileIO::Create(const char* path, int64_t size) {
  if (m_fd >= 0) return RAVZ_MV_ERR_OPEN_TWICE;
  if (path == nullptr) return RAVZ_MV_ERR_OPEN;
  struct stat st;
  if (::lstat(path, &st) == 0) return RAVZ_MV_ERR_EXISTS;
  // O_EXCL also refuses a file or link planted between the test and here.
  const int fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A file that appears after the lstat gives the same status as one found by it.
  if (fd < 0) return errno == EEXIST ? RAVZ_MV_ERR_EXISTS : RAVZ_MV_ERR_OPEN;
  m_fd = fd;
  // Close leaves the old size behind, and SetSize does nothing when the size is unchanged. Without
  // this reset, a new file of the same size as the last one would stay empty.
  m_size = 0;
  m_position = 0;
  m_filePath = path;
  return SetSize(size);
}

int16_t RavYTccbFileIO::Open(const char* path, int64_t size) {
  if (m_fd >= 0) return RAVZ_MV_ERR_OPEN_TWICE;
  if (path == nullptr) return RAVZ_MV_ERR_STAT;
  struct stat st;
  if (::stat(path, &st) != 0) return RAVZ_MV_ERR_STAT;
  // stat above follows links but this open refuses one as the last path component, so a link to an
  // existing file gives RAVZ_MV_ERR_OPEN, not RAVZ_MV_ERR_STAT.
  const int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return RAVZ_MV_ERR_OPEN;
  m_filePath = path;
  // The size is taken from the descriptor, so it belongs to the file actually opened even if the
  // path changed since the stat.
  struct stat fst;
  int16_t status = 0;
  if (::fstat(fd, &fst) != 0) {
    status = -1;
  } else if (size != kCurrent && static_cast<int64_t>(fst.st_size) != size) {
    status = RAVZ_MV_ERR_SIZE_MISMATCH;
  }
  if (status != 0) {
    ::close(fd);
    m_size = 0;
    return status;
  }
  // Stored only after every check, so a failed Open leaves the object closed and ready for another
  // try.
  m_fd = fd;
  m_size = fst.st_size;
  m_position = 0;
  return 0;
}

int16_t RavYTccbFileIO::Close() {
  if (m_fd < 0) return RAVZ_MV_ERR_NOT_OPEN_CLOSE;
  ::close(m_fd);
  m_fd = -1;
  return 0;
}

int16_t RavYTccbFileIO::Read(void* buffer, size_t n, int64_t offset) {
  if (m_fd < 0) return RAVZ_MV_ERR_NO_STREAM;
  int64_t pos = offset == kCurrent ? m_position : offset;
  if (pos < 0) return RAVZ_MV_ERR_SEEK;
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pread(m_fd, p + done, n - done, static_cast<off_t>(pos));
    if (r < 0 && errno == EINTR) continue;
    // The end of the file counts as failure: 20 bytes at 90 of a 100-byte file reads 10, then gets
    // 0 and fails. m_position then stays as it was.
    if (r <= 0) return RAVZ_MV_ERR_READ;
    done += static_cast<size_t>(r);
    pos += r;
  }
  m_position = pos;
  return 0;
}

int16_t RavYTccbFileIO::Write(const void* buffer, size_t n, int64_t offset) {
  if (m_fd < 0) return RAVZ_MV_ERR_NO_STREAM;
  int64_t pos = offset == kCurrent ? m_position : offset;
  if (pos < 0) return RAVZ_MV_ERR_SEEK;
  const auto* p = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(m_fd, p + done, n - done, static_cast<off_t>(pos));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return RAVZ_MV_ERR_WRITE;
    done += static_cast<size_t>(r);
    pos += r;
  }
  m_position = pos;
  return 0;
}

// Writes go straight to pwrite, so no buffer here needs emptying; nothing is forced to the disk.
int16_t RavYTccbFileIO::Flush() { return m_fd < 0 ? RAVZ_MV_ERR_NO_STREAM : 0; }

int16_t RavYTccbFileIO::SetSize(int64_t size) {
  m_lock.Lock(__LINE__, "RavYTccbFileIO");
  int16_t status = 0;
  if (m_fd < 0) {
    status = RAVZ_MV_ERR_NO_STREAM;
  } else if (size != m_size) {
    int r = 0;
    do {
      // A negative size never reaches ftruncate, and the size test in the loop condition stops an
      // old EINTR in errno from repeating it forever.
      r = size < 0 ? -1 : ::ftruncate(m_fd, static_cast<off_t>(size));
    } while (r != 0 && errno == EINTR && size >= 0);
    if (r != 0) {
      status = RAVZ_MV_ERR_SET_SIZE;
    } else {
      m_size = size;
    }
  }
  m_lock.Unlock();
  return status;
}

int16_t RavYTccbFileIO::Reopen() {
  m_lock.Lock(__LINE__, "RavYTccbFileIO");
  // Only reports whether a file is open; the descriptor is left alone.
  const int16_t status = m_fd < 0 ? RAVZ_MV_ERR_NOT_OPEN_CLOSE : 0;
  m_lock.Unlock();
  return status;
}

int16_t RavYTccbFileIO::CopyTo(const char* path) {
  if (m_fd < 0) return RAVZ_MV_ERR_NO_STREAM;
  // Allocated before the unlink, so running out of memory leaves an existing target in place.
  std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[kCopyPiece]);
  if (!buf) return RAVZ_MV_ERR_ALLOC;
  RavYTccbFileIO target;
  ::unlink(path);
  int16_t st = target.Create(path, m_size);
  if (st != 0) return st;
  for (int64_t pos = 0; pos < m_size;) {
    // The last piece is whatever remains: a file of two and a half pieces takes three passes.
    const size_t n = static_cast<size_t>(m_size - pos < static_cast<int64_t>(kCopyPiece) ? m_size - pos : kCopyPiece);
    st = Read(buf.get(), n, pos);
    if (st == 0) st = target.Write(buf.get(), n, pos);
    if (st != 0) {
      target.Close();
      ::unlink(path);
      return st;
    }
    pos += static_cast<int64_t>(n);
  }
  st = target.Close();
  if (st != 0) ::unlink(path);
  return st;
}
