// Swap file of a tile section over a POSIX file descriptor.  The file is
// created only where nothing exists (O_EXCL, no symlink followed, mode 0600)
// and can be set to any size in one step.  Its contents are worthless after
// the process ends, so Flush only checks that the file is open.
#pragma once

#include <cstdint>
#include <string>

#include "RavZ/foundation/RavZMemVirtualFileIO.h"

class RavYTccbFileIO : public RavZMemVirtualFileIO {
 public:
  RavYTccbFileIO() = default;
  ~RavYTccbFileIO() override;

  int16_t Create(const char* path, int64_t size) override;
  // size kCurrent accepts any size; another size must match (-10319).
  int16_t Open(const char* path, int64_t size) override;
  int16_t CopyTo(const char* path) override;
  int16_t Close() override;
  // Full positioned transfers; offset kCurrent continues where the last
  // transfer ended.
  int16_t Read(void* buffer, size_t n, int64_t offset) override;
  int16_t Write(const void* buffer, size_t n, int64_t offset) override;
  int16_t Flush() override;
  // Sets the file to exactly this size (grow or shrink).
  int16_t SetSize(int64_t size) override;
  // The size is committed by SetSize already; the descriptor is kept.
  int16_t Reopen() override;
  int64_t GetSize() override { return m_size; }

  bool IsFileOpen() const { return m_fd >= 0; }
  const std::string& GetFilePath() const { return m_filePath; }

 private:
  int m_fd = -1;
  int64_t m_size = 0;
  // Position after the last transfer, for kCurrent.
  int64_t m_position = 0;
  std::string m_filePath;
};
