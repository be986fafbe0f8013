#include "RavZ/foundation/RavZMemVirtualFileIO.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "RavZ/foundation/RavZAllocationFailures.h"

RavZMemVirtualFileIO::~RavZMemVirtualFileIO() {
  if (m_stream != nullptr) {
    fclose(m_stream);
    m_stream = nullptr;
  }
}

int16_t RavZMemVirtualFileIO::Create(const char* path, int64_t size) {
  if (m_stream != nullptr) return RAVZ_MV_ERR_OPEN_TWICE;
  if (path == nullptr || size < 0 || size >= (int64_t{1} << 32)) return RAVZ_MV_ERR_OPEN;
  // Created exclusively and never through a link, so that an existing file
  // is never taken over, not even one that appears between a test and the
  // open; the swapped pixels are the user's alone.
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? RAVZ_MV_ERR_EXISTS : RAVZ_MV_ERR_OPEN;
  FILE* f = fdopen(fd, "wb+");
  if (f == nullptr) {
    if (errno == ENOMEM) RavZCountAllocationFailure();
    close(fd);
    unlink(path);
    return RAVZ_MV_ERR_OPEN;
  }
  m_stream = f;
  m_path = path;
  m_size = 0;
  m_lastOp = 0;
  return SetSize(size);
}

int16_t RavZMemVirtualFileIO::Open(const char* path, int64_t size) {
  if (m_stream != nullptr) return RAVZ_MV_ERR_OPEN_TWICE;
  struct stat st;
  if (path == nullptr || stat(path, &st) != 0) return RAVZ_MV_ERR_STAT;
  const int64_t fileSize = static_cast<int64_t>(st.st_size);
  if (size != kCurrent && size != fileSize) return RAVZ_MV_ERR_SIZE_MISMATCH;
  FILE* f = fopen(path, "rb+");
  if (f == nullptr) return RAVZ_MV_ERR_OPEN;
  m_stream = f;
  m_path = path;
  m_size = fileSize;
  m_lastOp = 0;
  return 0;
}

int16_t RavZMemVirtualFileIO::Remove(const char* path) {
  if (path == nullptr || remove(path) != 0) return RAVZ_MV_ERR_REMOVE;
  return 0;
}

int16_t RavZMemVirtualFileIO::Close() {
  if (m_stream == nullptr) return RAVZ_MV_ERR_NOT_OPEN_CLOSE;
  fclose(m_stream);
  m_stream = nullptr;
  m_lastOp = 0;
  return 0;
}

int16_t RavZMemVirtualFileIO::Position(int64_t offset, bool forWrite) {
  const int op = forWrite ? 2 : 1;
  if (offset != kCurrent) {
    if (offset < 0 || fseeko(m_stream, static_cast<off_t>(offset), SEEK_SET) != 0) return RAVZ_MV_ERR_SEEK;
  } else if (m_lastOp != 0 && m_lastOp != op) {
    if (fseeko(m_stream, 0, SEEK_CUR) != 0) return RAVZ_MV_ERR_SEEK;
  }
  m_lastOp = op;
  return 0;
}

int16_t RavZMemVirtualFileIO::Read(void* buffer, size_t n, int64_t offset) {
  if (m_stream == nullptr) return RAVZ_MV_ERR_NO_STREAM;
  int16_t st = Position(offset, false);
  if (st != 0) return st;
  if (n == 0) return 0;
  if (fread(buffer, n, 1, m_stream) != 1) return RAVZ_MV_ERR_READ;
  return 0;
}

int16_t RavZMemVirtualFileIO::Write(const void* buffer, size_t n, int64_t offset) {
  if (m_stream == nullptr) return RAVZ_MV_ERR_NO_STREAM;
  int16_t st = Position(offset, true);
  if (st != 0) return st;
  if (n == 0) return 0;
  if (fwrite(buffer, n, 1, m_stream) != 1) return RAVZ_MV_ERR_WRITE;
  return 0;
}

int16_t RavZMemVirtualFileIO::Flush() {
  if (m_stream == nullptr) return RAVZ_MV_ERR_NO_STREAM;
  fflush(m_stream);
  return 0;
}

int16_t RavZMemVirtualFileIO::SetSize(int64_t size) {
  if (size == m_size) return 0;
  if (size < m_size || m_stream == nullptr) return RAVZ_MV_ERR_SET_SIZE;
  // Growing writes one zero byte at the new end; the bytes before it read as
  // zeros (a sparse hole where the file system allows one).  Bytes already
  // written beyond the remembered size are kept: the zero byte goes out only
  // when the file really ends before the new size.
  static const unsigned char zero = 0;
  struct stat st;
  if (fflush(m_stream) != 0 || fstat(fileno(m_stream), &st) != 0) return RAVZ_MV_ERR_SET_SIZE;
  if (static_cast<int64_t>(st.st_size) >= size) {
    m_size = size;
    return 0;
  }
  if (fseeko(m_stream, static_cast<off_t>(size - 1), SEEK_SET) != 0) return RAVZ_MV_ERR_SET_SIZE;
  m_lastOp = 2;
  if (fwrite(&zero, 1, 1, m_stream) != 1) return RAVZ_MV_ERR_SET_SIZE;
  // Push the byte out now, so that a full disk shows here and not at a later
  // transfer.
  if (fflush(m_stream) != 0) return RAVZ_MV_ERR_SET_SIZE;
  m_size = size;
  return 0;
}

int16_t RavZMemVirtualFileIO::Reopen() {
  const std::string path = m_path;
  const int16_t closed = Close();
  const int16_t opened = Open(path.c_str(), kCurrent);
  return closed != 0 ? closed : opened;
}

int64_t RavZMemVirtualFileIO::GetSize() { return m_size; }

int16_t RavZMemVirtualFileIO::CopyTo(const char* path) {
  if (m_stream == nullptr) return RAVZ_MV_ERR_NO_STREAM;
  if (path == nullptr) return RAVZ_MV_ERR_OPEN;
  std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyPiece]);
  if (!buffer) return RAVZ_MV_ERR_ALLOC;
  remove(path);
  RavZMemVirtualFileIO target;
  const int64_t size = GetSize();
  int16_t st = target.Create(path, 0);
  if (st != 0) return st;
  for (int64_t offset = 0; offset < size && st == 0;) {
    const size_t piece = static_cast<size_t>(std::min<int64_t>(size - offset, static_cast<int64_t>(kCopyPiece)));
    st = Read(buffer.get(), piece, offset);
    if (st == 0) st = target.Write(buffer.get(), piece, offset);
    offset += static_cast<int64_t>(piece);
  }
  const int16_t closed = target.Close();
  if (st == 0) st = closed;
  if (st != 0) remove(path);
  return st;
}
