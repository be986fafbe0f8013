// The section manager: the memory pool shared by all sections, and the
// sections themselves (newest first).
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZList.h"
#include "RavZ/foundation/RavZMemVirtualPool.h"

class RavZMemAlloc;
class RavZMemVirtual;
class RavZMemVirtualFileIO;
class RavZTccbSection;

class RavZTccbManager {
 public:
  RavZTccbManager() = default;
  virtual ~RavZTccbManager();
  RavZTccbManager(const RavZTccbManager&) = delete;
  RavZTccbManager& operator=(const RavZTccbManager&) = delete;

  virtual RavZTccbSection* NewSection(RavZMemVirtual* vm);

  int16_t InitPool(int64_t totalBytes, RavZMemAlloc* allocator, int64_t budget, int32_t blockSize);
  // A new section; null on failure, with the reason in *status when given
  // (RAVZ_ST_ALLOC when memory ran short, RAVZ_ST_MV_EXISTS when its swap
  // file exists already).
  RavZTccbSection* CreateSection(int64_t memoryBytes, const char* name, const char* folder,
                                 RavZMemVirtualFileIO* fileIO, int64_t swapBytes, int16_t* status = nullptr);
  int16_t DeleteSection(RavZTccbSection* section);
  int16_t DeleteAllSections();
  int32_t GetSectionCount() const noexcept { return m_sections.GetCount(); }
  RavZMemVirtualPool& GetPool() noexcept { return m_pool; }

 private:
  RavZMemVirtualPool m_pool;
  RavZListMT m_sections;
};
