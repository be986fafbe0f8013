#include "RavZ/foundation/RavZStorageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "RavZ/foundation/RavZWideTextBuffer.h"
#include "RavZ/foundation/RavZCacheManKey.h"
#include "platform/rav_codepage.h"

// ---------------------------------------------------------------------------
// Open-file counter

int32_t RavZOpenFileCounter::Increment() {
  std::lock_guard<std::mutex> guard(m_lock);
  ++m_value;
  ++m_count;
  if (m_value > m_maximum) m_maximum = m_value;
  if (m_count > m_countMaximum) m_countMaximum = m_count;
  return m_value;
}

int32_t RavZOpenFileCounter::Decrement() {
  std::lock_guard<std::mutex> guard(m_lock);
  --m_value;
  --m_count;
  return m_value;
}

int32_t RavZOpenFileCounter::GetValue() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_value;
}

int32_t RavZOpenFileCounter::GetMaximum() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_maximum;
}

RavZOpenFileCounter& RavZOpenFileCount() {
  static RavZOpenFileCounter counter;
  return counter;
}

// ---------------------------------------------------------------------------
// RavZFile4html

RavZFile4html::RavZFile4html(const char* path) : m_path(path != nullptr ? path : "") {}

RavZFile4html::RavZFile4html(const RavZString* path) {
  const char* text = path != nullptr ? static_cast<const char*>(*path) : nullptr;
  if (text != nullptr) m_path = text;
}

RavZString& RavZFile4html::GetPathName(RavZString* out) {
  *out = m_path.c_str();
  return *out;
}

RavZFile4html::~RavZFile4html() {
  if (m_stream != nullptr) {
    std::fclose(m_stream);
    m_stream = nullptr;
    RavZOpenFileCount().Decrement();
  }
}

std::string RavZFile4html::GetSystemPath() const {
  if (!RavZTextHasLeadMark(m_path.c_str())) return m_path;
  RavZWideTextBuffer wide;
  if (wide.RavZTextSkipLeadMark(m_path.c_str()) != 0) return std::string();
  std::string utf8;
  if (!RavZWideToBytes(utf8, wide.GetText(), true, static_cast<int>(CP_UTF8))) return std::string();
  return utf8;
}

bool RavZFile4html::Exists() {
  const std::string path = GetSystemPath();
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

int16_t RavZFile4html::OpenStream(int32_t mode, const char* fopenMode) {
  const std::string path = GetSystemPath();
  if (path.empty()) return -1;
  m_stream = std::fopen(path.c_str(), fopenMode);
  if (m_stream == nullptr) return -1;
  m_mode = mode;
  m_lastDirection = 0;
  RavZOpenFileCount().Increment();
  return 0;
}

int16_t RavZFile4html::Open(int32_t mode) {
  if (Exists()) return RAVZ_FILE_EXISTS;
  if (m_stream != nullptr) return RAVZ_FILE_ALREADY_OPEN;
  // Modes 2 and 3 create exclusively, so "must not exist" holds without a race.
  static const char* const kModes[] = {"rb", "wb+x", "wbx"};
  if (mode < 1 || mode > 3) return RAVZ_FILE_BAD_MODE;
  return OpenStream(mode, kModes[mode - 1]) == 0 ? 0 : RAVZ_FILE_OPEN_FAILED;
}

int16_t RavZFile4html::Reopen(int32_t mode) {
  if (!Exists()) return RAVZ_FILE_MISSING;
  if (m_stream != nullptr) return RAVZ_FILE_ALREADY_OPEN;
  static const char* const kModes[] = {"rb", "rb+", "wb"};
  if (mode < 1 || mode > 3) return RAVZ_FILE_BAD_MODE;
  return OpenStream(mode, kModes[mode - 1]) == 0 ? 0 : RAVZ_FILE_REOPEN_FAILED;
}

int16_t RavZFile4html::OpenAlways(int32_t mode) {
  const int16_t st = Open(mode);
  if (st == 0) return 0;
  return Reopen(mode);
}

int16_t RavZFile4html::Close() {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  // The stream is gone whatever fclose answers; a failure means buffered
  // bytes never reached the file, which the caller must learn.  A flush
  // that failed before drops its bytes and leaves only the stream's error
  // mark (fclose then answers success), so a written stream's mark counts.
  const bool lost = m_mode != 1 && std::ferror(m_stream) != 0;
  const int rc = std::fclose(m_stream);
  m_stream = nullptr;
  RavZOpenFileCount().Decrement();
  return rc == 0 && !lost ? 0 : RAVZ_FILE_SHORT_WRITE;
}

int16_t RavZFile4html::Flush() {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  return std::fflush(m_stream) == 0 ? 0 : RAVZ_FILE_SHORT_WRITE;
}

bool RavZFile4html::FlushWhole() {
  // A failed flush drops the bytes it could not write; the stream keeps
  // only its error mark, and the next flush succeeds with nothing to write.
  return std::fflush(m_stream) == 0 && std::ferror(m_stream) == 0;
}

void RavZFile4html::PrepareDirection(bool writing) {
  const int8_t want = writing ? 2 : 1;
  if (m_lastDirection != 0 && m_lastDirection != want) fseeko(m_stream, 0, SEEK_CUR);
  m_lastDirection = want;
}

int16_t RavZFile4html::Write(const void* src, LONG count, LONG* written) {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  if (count < 0) {  // a negative count would reach fwrite as a huge size
    if (written != nullptr) *written = 0;
    return -1;
  }
  PrepareDirection(true);
  const size_t n = count > 0 ? std::fwrite(src, 1, static_cast<size_t>(count), m_stream) : 0;
  if (written != nullptr) *written = static_cast<LONG>(n);
  return n == static_cast<size_t>(count) ? 0 : RAVZ_FILE_SHORT_WRITE;
}

int16_t RavZFile4html::Read(void* dst, LONG count, LONG* got) {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  if (count < 0) {
    if (got != nullptr) *got = 0;
    return -1;
  }
  PrepareDirection(false);
  const size_t n = count > 0 ? std::fread(dst, 1, static_cast<size_t>(count), m_stream) : 0;
  if (got != nullptr) *got = static_cast<LONG>(n);
  return n == static_cast<size_t>(count) ? 0 : RAVZ_FILE_SHORT_READ;
}

int16_t RavZFile4html::Seek(LONG offset, RavZFileOrigin origin) {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  int whence;
  switch (origin) {
    case RAVZ_FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case RAVZ_FILE_END:
      whence = SEEK_END;
      break;
    case RAVZ_FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    default:
      return RAVZ_FILE_SEEK_FAILED;
  }
  const off_t before = ftello(m_stream);
  if (fseeko(m_stream, offset, whence) != 0) return RAVZ_FILE_SEEK_FAILED;
  m_lastDirection = 0;
  // A position beyond 2^31 - 1 cannot be recorded: refuse the seek.
  const off_t after = ftello(m_stream);
  if (after < 0 || after > RAVZ_STG_MAX) {
    if (before >= 0) fseeko(m_stream, before, SEEK_SET);
    return RAVZ_FILE_SEEK_FAILED;
  }
  return 0;
}

int16_t RavZFile4html::Tell(LONG* position) {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  const off_t pos = ftello(m_stream);
  if (pos < 0 || pos > RAVZ_STG_MAX) return RAVZ_FILE_SEEK_FAILED;
  if (position != nullptr) *position = static_cast<LONG>(pos);
  return 0;
}

int16_t RavZFile4html::SetLength(LONG length) {
  if (m_stream == nullptr) return RAVZ_FILE_NOT_OPEN;
  if (length < 0) return RAVZ_FILE_SET_LENGTH_FAILED;
  // The length is taken from the file, so buffered bytes must be in it: a
  // flush that fails lost bytes the length would not show.
  if (!FlushWhole()) return RAVZ_FILE_SET_LENGTH_FAILED;
  struct stat st {};
  if (::fstat(fileno(m_stream), &st) != 0) return RAVZ_FILE_SET_LENGTH_FAILED;
  const int64_t current = st.st_size;
  if (current == length) return 0;
  if (current > length) return RAVZ_FILE_SET_LENGTH_FAILED;  // never shortened
  if (fseeko(m_stream, static_cast<off_t>(length) - 1, SEEK_SET) != 0) return RAVZ_FILE_SET_LENGTH_FAILED;
  m_lastDirection = 0;
  const BYTE zero = 0;
  PrepareDirection(true);
  // The byte that extends the file is flushed at once: a file that cannot
  // grow so far (a full disk) fails here rather than at some later write.
  if (std::fwrite(&zero, 1, 1, m_stream) != 1 || !FlushWhole()) return RAVZ_FILE_SET_LENGTH_FAILED;
  return 0;
}

int16_t RavZFile4html::GetLength(int64_t* length) {
  int64_t size;
  if (m_stream != nullptr) {
    // Buffered bytes count: a flush that fails leaves a file shorter than
    // what was written, which is no length to answer.
    if ((m_lastDirection == 2 || m_mode == 3) && !FlushWhole()) return RAVZ_FILE_LENGTH_FAILED;
    struct stat st {};
    if (::fstat(fileno(m_stream), &st) != 0 || st.st_size < 0) return RAVZ_FILE_LENGTH_FAILED;
    size = st.st_size;
  } else {
    const std::string path = GetSystemPath();
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || st.st_size < 0) return RAVZ_FILE_STAT_FAILED;
    size = st.st_size;
  }
  if (length != nullptr) *length = size;
  return 0;
}

int16_t RavZFile4html::Remove() {
  const std::string path = GetSystemPath();
  return !path.empty() && std::remove(path.c_str()) == 0 ? 0 : RAVZ_FILE_REMOVE_FAILED;
}

int16_t RavZFile4html::Rename(RavZFile4html* other) {
  if (other == nullptr) return RAVZ_FILE_RENAME_FAILED;
  const std::string from = GetSystemPath();
  const std::string to = other->GetSystemPath();
  if (from.empty() || to.empty()) return RAVZ_FILE_RENAME_FAILED;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : RAVZ_FILE_RENAME_FAILED;
}

int16_t RavZFile4html::CloseAndReopen() {
  if (m_mode == 0) return RAVZ_FILE_NOT_OPEN;
  const int32_t mode = m_mode;
  LONG pos = 0;
  int16_t st = Tell(&pos);
  if (st != 0) return st;
  st = Close();
  if (st != 0) return st;
  st = Reopen(mode);
  if (st != 0) return st;
  return Seek(pos, RAVZ_FILE_BEGIN);
}

// ---------------------------------------------------------------------------
// RavZStorageFile

RavZStorageFile::RavZStorageFile(const char* path) : RavZFile4html(path) { ComputeCacheKey(); }

RavZStorageFile::RavZStorageFile(const RavZString& path) : RavZFile4html(&path) { ComputeCacheKey(); }

// The key covers the path in upper case and, when the file can be stat'ed,
// the low 32 bits of its modification time and its size.  A marked path is
// stat'ed through its decoded form, so a rewritten file gets a new key.
void RavZStorageFile::ComputeCacheKey() {
  m_keyFirst = 0;
  m_keySecond = 0;
  if (m_path.empty()) return;
  RavZString upper(m_path.c_str());
  upper.MakeUpper();
  RavZCacheManKey key;
  key.AddString(upper);
  const std::string path = GetSystemPath();
  struct stat st {};
  if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
    key.AddInt32(static_cast<uint32_t>(static_cast<uint64_t>(st.st_mtime)));
    key.AddInt32(static_cast<uint32_t>(static_cast<uint64_t>(st.st_size)));
  }
  m_keyFirst = key.m_first.m_state;
  m_keySecond = key.m_second.m_state;
}

RavZStorageFile* RavZStorageFile::Create(const char* path) { return new (std::nothrow) RavZStorageFile(path); }

int16_t RavZStorageFile::GetStorageType() { return RAVZ_STG_KIND_FILE; }

int16_t RavZStorageFile::TranslateStatus(int16_t fileStatus) {
  switch (fileStatus) {
    case 0:
      return RAVZ_STG_OK;
    case RAVZ_FILE_SHORT_READ:
      return RAVZ_STG_END_OF_DATA;
    case RAVZ_FILE_SHORT_WRITE:
      return RAVZ_STG_SHORT_WRITE;
    case -10516:
      return RAVZ_STG_SHORT_READ;
    case RAVZ_FILE_SEEK_FAILED:
      return RAVZ_STG_NOT_OPEN;
    case -10521:
      return RAVZ_STG_SIZE_NOT_SET;
    default:
      return RAVZ_STG_POSITION;
  }
}

void RavZStorageFile::ReadBackPosition() {
  LONG pos = 0;
  m_filePosition = RavZFile4html::Tell(&pos) == 0 ? pos : -1;
}

int16_t RavZStorageFile::Seek(LONG offset, LONG origin) {
  if ((origin == RAVZ_SEEK_SET && offset == m_filePosition) || (origin == RAVZ_SEEK_CUR && offset == 0)) {
    return RAVZ_STG_OK;
  }
  RavZFileOrigin fileOrigin = RAVZ_FILE_BEGIN;
  // From the end the file adds the offset (docs/kept-behaviours.md).
  if (origin == RAVZ_SEEK_END) fileOrigin = RAVZ_FILE_END;
  if (origin == RAVZ_SEEK_CUR) fileOrigin = RAVZ_FILE_CURRENT;
  const int16_t st = RavZFile4html::Seek(offset, fileOrigin);
  if (st == 0 && origin == RAVZ_SEEK_SET) {
    m_filePosition = offset;
    return RAVZ_STG_OK;
  }
  if (st == 0 && origin == RAVZ_SEEK_CUR && m_filePosition >= 0 &&
      static_cast<int64_t>(m_filePosition) + offset <= RAVZ_STG_MAX) {
    m_filePosition += offset;
    return RAVZ_STG_OK;
  }
  ReadBackPosition();
  return TranslateStatus(st);
}

LONG RavZStorageFile::GetPosition() { return m_filePosition; }

int16_t RavZStorageFile::SetSize(LONG size) {
  const int16_t st = TranslateStatus(RavZFile4html::SetLength(size));
  LONG pos = 0;
  if (RavZFile4html::Tell(&pos) == 0) m_filePosition = pos;
  return st;
}

LONG RavZStorageFile::GetSize() {
  int64_t length = 0;
  if (RavZFile4html::GetLength(&length) != 0) return 0;
  return static_cast<LONG>(std::min<int64_t>(length, RAVZ_STG_MAX));
}

int16_t RavZStorageFile::Write(const void* src, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  if (m_filePosition >= 0 && static_cast<int64_t>(m_filePosition) + count > RAVZ_STG_MAX) {
    count = 0;  // a storage holds at most 2^31 - 1 bytes
    return RAVZ_STG_SHORT_WRITE;
  }
  LONG written = 0;
  const int16_t st = TranslateStatus(RavZFile4html::Write(src, count, &written));
  count = written;
  if (st == RAVZ_STG_OK) {
    m_filePosition += written;
  } else {
    ReadBackPosition();
  }
  return st;
}

int16_t RavZStorageFile::Read(void* dst, LONG& count) {
  if (count < 0) {
    count = 0;
    return RAVZ_STG_FAIL;
  }
  // Bytes past 2^31 - 1 cannot be positioned: the read is cut there.
  LONG want = count;
  if (m_filePosition >= 0 && static_cast<int64_t>(m_filePosition) + count > RAVZ_STG_MAX) {
    want = RAVZ_STG_MAX - m_filePosition;
  }
  LONG got = 0;
  int16_t st = TranslateStatus(RavZFile4html::Read(dst, want, &got));
  if (st == RAVZ_STG_OK && want < count) st = RAVZ_STG_END_OF_DATA;
  count = got;
  if ((st == RAVZ_STG_OK || st == RAVZ_STG_END_OF_DATA) && m_filePosition >= 0) {
    m_filePosition += got;
  } else {
    ReadBackPosition();
  }
  return st;
}

int16_t RavZStorageFile::GetPathName(RavZString& name) {
  name = m_path.c_str();
  return RAVZ_STG_OK;
}

int16_t RavZStorageFile::GetCacheManKey(RavZCacheManKey* key) {
  if (key == nullptr || (m_keyFirst == 0 && m_keySecond == 0)) return RAVZ_STG_FAIL;
  key->m_first.m_state = m_keyFirst;
  key->m_second.m_state = m_keySecond;
  return RAVZ_STG_OK;
}
