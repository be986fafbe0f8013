// File storage over the C runtime.
//
// RavZFile4html is the file side (open with a mode, close, read, write, seek,
// tell, length, rename, delete; statuses -105xx).  RavZStorageFile is a
// RavZStorage over it and translates the file side's statuses.
//
// The two sides share operation names.  The file side's Seek takes a
// RavZFileOrigin and its GetPathName a pointer, so the storage slots of the
// same names never override them; both Flush operations exist, so callers
// name the side they mean.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "RavZ/foundation/RavZStorage.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/foundation/RavZStatus.h"

// Origins of the file side (not the storage origins 1, 2, 3).
enum RavZFileOrigin : int32_t { RAVZ_FILE_BEGIN = 0, RAVZ_FILE_END = 1, RAVZ_FILE_CURRENT = 2 };

// Status codes of the file side.
constexpr int16_t RAVZ_FILE_BAD_MODE = RAVZ_ST_BAD_MODE;
constexpr int16_t RAVZ_FILE_OPEN_FAILED = RAVZ_ST_OPEN_FAILED;
constexpr int16_t RAVZ_FILE_STAT_FAILED = RAVZ_ST_STAT;
constexpr int16_t RAVZ_FILE_SET_LENGTH_FAILED = RAVZ_ST_SET_SIZE;
constexpr int16_t RAVZ_FILE_EXISTS = RAVZ_ST_FILE_EXISTS;
constexpr int16_t RAVZ_FILE_ALREADY_OPEN = RAVZ_ST_FILE_ALREADY_OPEN;
constexpr int16_t RAVZ_FILE_NOT_OPEN = RAVZ_ST_FILE_NOT_OPEN;
constexpr int16_t RAVZ_FILE_MISSING = RAVZ_ST_FILE_MISSING;
constexpr int16_t RAVZ_FILE_SHORT_READ = RAVZ_ST_FILE_SHORT_READ;
constexpr int16_t RAVZ_FILE_REOPEN_FAILED = RAVZ_ST_FILE_REOPEN;
constexpr int16_t RAVZ_FILE_REMOVE_FAILED = RAVZ_ST_FILE_REMOVE;
constexpr int16_t RAVZ_FILE_SHORT_WRITE = RAVZ_ST_FILE_SHORT_WRITE;
constexpr int16_t RAVZ_FILE_SEEK_FAILED = RAVZ_ST_FILE_SEEK;
constexpr int16_t RAVZ_FILE_LENGTH_FAILED = RAVZ_ST_FILE_LENGTH;
constexpr int16_t RAVZ_FILE_RENAME_FAILED = RAVZ_ST_FILE_RENAME;

// The process-wide count of open files: value and its maximum, bookings and
// their maximum, under one lock.
class RavZOpenFileCounter {
 public:
  int32_t Increment();
  int32_t Decrement();
  int32_t GetValue();
  int32_t GetMaximum();

 private:
  std::mutex m_lock;
  int32_t m_value = 0;
  int32_t m_maximum = 0;
  int32_t m_count = 0;
  int32_t m_countMaximum = 0;
};

RavZOpenFileCounter& RavZOpenFileCount();

class RavZFile4html {
 public:
  explicit RavZFile4html(const char* path);
  // A null path gives the empty path.
  explicit RavZFile4html(const RavZString* path);
  virtual ~RavZFile4html();
  RavZFile4html(const RavZFile4html&) = delete;
  RavZFile4html& operator=(const RavZFile4html&) = delete;

  // Copies the path into the string and answers it.
  virtual RavZString& GetPathName(RavZString* out);
  virtual int32_t GetMode() { return m_mode; }
  virtual int16_t Open(int32_t mode);    // the file must not exist
  virtual int16_t Remove();
  virtual int16_t Reopen(int32_t mode);  // the file must exist
  virtual int16_t Close();
  virtual int16_t Flush();
  virtual int16_t OpenAlways(int32_t mode);
  virtual int16_t Write(const void* src, LONG count, LONG* written);
  virtual int16_t Read(void* dst, LONG count, LONG* got);
  virtual int16_t Seek(LONG offset, RavZFileOrigin origin);
  virtual int16_t Tell(LONG* position);
  virtual int16_t SetLength(LONG length);
  // The file's whole length, also past 2^31 - 1 (which the storage side
  // cannot reach).
  virtual int16_t GetLength(int64_t* length);
  virtual bool Exists();
  virtual int16_t Rename(RavZFile4html* other);
  virtual int16_t CloseAndReopen();
  virtual bool HasMode() { return m_mode != 0; }

  // The path as given (a marked UTF-16 path starts with 0x01).
  const std::string& GetPathText() const { return m_path; }
  // The path as the file system sees it: a marked path decoded to UTF-8.
  std::string GetSystemPath() const;

 protected:
  int16_t OpenStream(int32_t mode, const char* fopenMode);
  // Switching between reading and writing on one stream needs a seek between.
  void PrepareDirection(bool writing);
  // Flushes the stream: false when a write of it failed, now or before.
  bool FlushWhole();

  FILE* m_stream = nullptr;
  std::string m_path;
  int32_t m_mode = 0;
  int8_t m_lastDirection = 0;  // 0 none, 1 read, 2 write
};

class RavZStorageFile : public RavZStorage, public RavZFile4html {
 public:
  explicit RavZStorageFile(const char* path);
  explicit RavZStorageFile(const RavZString& path);

  // Makes a storage for a path; it does not open the file.  Null on failure.
  static RavZStorageFile* Create(const char* path);

  using RavZFile4html::GetPathName;
  using RavZFile4html::Read;
  using RavZFile4html::Seek;
  using RavZFile4html::Write;

  int16_t GetStorageType() override;
  int16_t Seek(LONG offset, LONG origin) override;
  LONG GetPosition() override;
  int16_t SetSize(LONG size) override;
  // The bytes the storage reaches: the file's length, at most 2^31 - 1 (a
  // longer file is read as its first 2^31 - 1 bytes, as the stream storage
  // reads it); 0 when the length cannot be read.
  LONG GetSize() override;
  int16_t Write(const void* src, LONG& count) override;
  int16_t Read(void* dst, LONG& count) override;
  int16_t GetPathName(RavZString& name) override;
  int16_t GetCacheManKey(RavZCacheManKey* key) override;

  // Status of the file side as the storage reports it.
  static int16_t TranslateStatus(int16_t fileStatus);

 private:
  void ReadBackPosition();
  void ComputeCacheKey();

  LONG m_filePosition = 0;
  uint32_t m_keyFirst = 0;
  uint32_t m_keySecond = 0;
};
