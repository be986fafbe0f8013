// Physical-memory figures of the system allocators.  They are host state: the
// tiled-buffer host installs its own provider (with its memory override);
// without one the platform's figures serve, each capped at 0x7D000000 bytes.
#pragma once

#include <cstdint>

// Largest figure answered by the default provider (2,000 MB).
inline constexpr uint64_t RAVY_PHYSICAL_MEMORY_CAP = 0x7D000000u;

class RavYPhysicalMemoryProvider {
 public:
  virtual ~RavYPhysicalMemoryProvider() = default;
  // Physical memory size in bytes.
  virtual uint64_t GetPhysicalMemorySize() = 0;
  // Available physical memory in bytes.
  virtual int64_t GetAvailableMemory() = 0;
};

// The platform's figures, capped.
class RavYPlatformPhysicalMemory : public RavYPhysicalMemoryProvider {
 public:
  uint64_t GetPhysicalMemorySize() override;
  int64_t GetAvailableMemory() override;
};

// Installs the process-wide provider (null restores the platform's); the
// provider must outlive its use.  Answers the one installed before.
RavYPhysicalMemoryProvider* RavYSetPhysicalMemoryProvider(RavYPhysicalMemoryProvider* provider);
// The provider in force (never null).
RavYPhysicalMemoryProvider* RavYGetPhysicalMemoryProvider();
