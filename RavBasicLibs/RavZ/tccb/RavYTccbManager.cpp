#include "RavZ/tccb/RavYTccbManager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "RavY/RavYTccbFileIO.h"
#include "RavY/RavYTccbMemory.h"
#include "RavZ/tccb/RavYTccbSection.h"

namespace {

std::atomic<int64_t> g_memoryOverride{0};

// The folder made absolute without a trailing separator (root becomes
// empty, so that "/" + name names a file in it); the current folder when none
// is given or it cannot be made absolute.  False when neither is known.
bool SectionFolder(const char* folder, std::string* out) {
  std::error_code ec;
  std::filesystem::path p;
  if (folder != nullptr && folder[0] != '\0') p = std::filesystem::absolute(folder, ec);
  if (folder == nullptr || folder[0] == '\0' || ec) {
    ec.clear();
    p = std::filesystem::current_path(ec);
    if (ec) return false;
  }
  std::string s = p.lexically_normal().string();
  if (!s.empty() && s.back() == '/') s.pop_back();
  *out = s;
  return true;
}

}  // namespace

RavYTccbManager::RavYTccbManager() : m_figures(this) {}

RavYTccbManager::~RavYTccbManager() {
  // Every section and tile block goes before the allocator behind them.
  DeleteAllSections();
  RemoveFigures();
}

int64_t RavYTccbManager::PoolBytes(int64_t requested) {
  const int64_t available = RavYGetAvailablePhysicalMemory();
  int64_t r = requested;
  if (r < 0) {
    r = available + r;
  } else if (r > available) {
    r = std::min<int64_t>(r, (static_cast<int64_t>(RavYGetTotalPhysicalMemory()) - 0x1800000) / 2);
  }
  return std::max<int64_t>(r, 0x2000000);
}

int16_t RavYTccbManager::Init(int64_t requested, RavZMemAlloc* allocator, int32_t budget, int32_t blockSize) {
  InstallFigures();
  const int64_t r = PoolBytes(requested);
  if (allocator == nullptr) {
    allocator = &m_allocator;
    // The pool reserves one block more than it hands out, to align its
    // base to the block size: the range must hold the budget and that block.
    m_allocator.SetReserve(-1.0, budget > 0 ? static_cast<size_t>(budget) + static_cast<size_t>(std::max(blockSize, 0)) : 0);
  }
  return InitPool(r, allocator, budget, blockSize);
}

RavZTccbSection* RavYTccbManager::NewSection(RavZMemVirtual* vm) {
  return new (std::nothrow) RavYTccbSection(vm, &GetPool());
}

RavYTccbSection* RavYTccbManager::CreateSection(int64_t initialBytes, const char* name, const char* folder,
                                                RavZMemVirtualFileIO* fileIO, int64_t sizeLimit, int16_t* status) {
  int16_t ignored = 0;
  int16_t& st = status != nullptr ? *status : ignored;
  std::string dir;
  try {
    if (!SectionFolder(folder, &dir)) {
      st = RAVZ_ST_POSITION;
      return nullptr;
    }
  } catch (const std::bad_alloc&) {
    st = RAVZ_ST_ALLOC;
    return nullptr;
  }
  // Every section this manager makes is a RavYTccbSection (NewSection).
  if (fileIO != nullptr) {
    return static_cast<RavYTccbSection*>(
        RavZTccbManager::CreateSection(initialBytes, name, dir.c_str(), fileIO, sizeLimit, &st));
  }
  st = RAVZ_ST_ALLOC;
  RavYTccbFileIO* own = new (std::nothrow) RavYTccbFileIO();
  if (own == nullptr) return nullptr;
  auto* s = static_cast<RavYTccbSection*>(
      RavZTccbManager::CreateSection(initialBytes, name, dir.c_str(), own, sizeLimit, &st));
  if (s == nullptr) {
    delete own;
    return nullptr;
  }
  s->SetSwapFile(own);
  return s;
}

void RavYTccbManager::SetMemoryOverride(int64_t bytes) { g_memoryOverride.store(bytes); }

int64_t RavYTccbManager::GetMemoryOverride() { return g_memoryOverride.load(); }

uint64_t RavYTccbManager::GetPhysicalMemory() {
  const int64_t o = GetMemoryOverride();
  return o > 0 ? static_cast<uint64_t>(o) : RavYGetTotalPhysicalMemory64();
}

uint64_t RavYTccbManager::GetPhysicalMemorySize() {
  const int64_t o = GetMemoryOverride();
  return o > 0 ? static_cast<uint64_t>(o) : static_cast<uint64_t>(RavYGetTotalPhysicalMemory());
}

int64_t RavYTccbManager::GetAvailableMemory() {
  const int64_t o = GetMemoryOverride();
  if (o <= 0) return RavYGetAvailablePhysicalMemory();
  RavZMemVirtualPool& pool = GetPool();
  const int64_t held = static_cast<int64_t>(pool.GetUsedBlocks()) * pool.GetBlockSize();
  return std::max<int64_t>(0, o - held);
}

void RavYTccbManager::InstallFigures() {
  if (m_installed) return;
  m_previousFigures = RavYSetPhysicalMemoryProvider(&m_figures);
  m_installed = true;
}

void RavYTccbManager::RemoveFigures() {
  if (!m_installed) return;
  // Only put the old figures back while ours are still the ones in force.
  if (RavYGetPhysicalMemoryProvider() == &m_figures) RavYSetPhysicalMemoryProvider(m_previousFigures);
  m_installed = false;
}
