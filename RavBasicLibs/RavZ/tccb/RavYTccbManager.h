// System-layer tile manager: sizes the tile-memory pool from the machine's
// physical memory, backs it with the system allocator and gives every
// section its own swap file.
//
// While a manager has been initialised its memory figures are the ones the
// system allocators see: the physical size is the process-wide memory
// override when that is positive, and the available memory is then the
// override less what the pool holds.
#pragma once

#include <cstdint>

#include "RavY/RavYMemAlloc.h"
#include "RavY/RavYPhysicalMemory.h"
#include "RavZ/tccb/RavZTccbManager.h"

class RavYTccbSection;

class RavYTccbManager : public RavZTccbManager {
 public:
  RavYTccbManager();
  // Deletes every section, then puts back the memory figures it replaced.
  ~RavYTccbManager() override;

  // First pool size for a request r: a negative r is all available memory
  // less |r|; a request above the available memory is cut to half of the
  // physical memory above 24 MiB; at least 32 MiB.
  static int64_t PoolBytes(int64_t requested);
  // Creates the pool of PoolBytes(requested); without an allocator the
  // manager's own system allocator reserves up to the budget.  Installs the
  // manager's memory figures for the system allocators first.
  int16_t Init(int64_t requested, RavZMemAlloc* allocator, int32_t budget, int32_t blockSize);

  // New RavYTccbSection over vm (no swap-file object, default rates).
  RavZTccbSection* NewSection(RavZMemVirtual* vm) override;
  // A section whose files live at "<absolute folder>/<name>": the folder is
  // made absolute (the current folder when that fails or none is given) and
  // loses one trailing '/'.  Without a swap-file object a RavYTccbFileIO is
  // made and owned by the section; its exclusive create refuses a leftover
  // swap file.  Null on any failure, with nothing left behind and the reason
  // in *status when given (RAVZ_ST_ALLOC when memory ran short,
  // RAVZ_ST_MV_EXISTS when the swap file exists already).
  RavYTccbSection* CreateSection(int64_t initialBytes, const char* name, const char* folder,
                                 RavZMemVirtualFileIO* fileIO, int64_t sizeLimit, int16_t* status = nullptr);

  // Process-wide physical-memory override in bytes; 0 or less means none.
  static void SetMemoryOverride(int64_t bytes);
  static int64_t GetMemoryOverride();
  // Physical memory size: the positive override, else the machine's total
  // (not capped).
  static uint64_t GetPhysicalMemory();

  // The figures the system allocators see while this manager is installed.
  uint64_t GetPhysicalMemorySize();
  int64_t GetAvailableMemory();

 private:
  class Figures : public RavYPhysicalMemoryProvider {
   public:
    explicit Figures(RavYTccbManager* owner) : m_owner(owner) {}
    uint64_t GetPhysicalMemorySize() override { return m_owner->GetPhysicalMemorySize(); }
    int64_t GetAvailableMemory() override { return m_owner->GetAvailableMemory(); }

   private:
    RavYTccbManager* m_owner;
  };

  void InstallFigures();
  void RemoveFigures();

  RavYMemAllocReal m_allocator;
  Figures m_figures;
  RavYPhysicalMemoryProvider* m_previousFigures = nullptr;
  bool m_installed = false;
};
