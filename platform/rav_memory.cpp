// mmap implementation of the memory layer.
#include "platform/rav_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// Reservations made by VirtualAlloc: base -> length (page multiple).
std::mutex g_reservationsMutex;
// Ordered by base, which FindReservation relies on. The reservations do not overlap, as each is a
// live mapping of its own.
std::map<uintptr_t, size_t> g_reservations;

// Asked of the system once and then kept. The masks in PageRange depend on it being a power of
// two.
size_t PageSize() {
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// Protections outside these three, executable ones included, answer false and leave *prot alone.
bool ProtectionFor(DWORD protect, int* prot) {
  switch (protect) {
    case PAGE_NOACCESS: *prot = PROT_NONE; return true;
    case PAGE_READONLY: *prot = PROT_READ; return true;
    case PAGE_READWRITE: *prot = PROT_READ | PROT_WRITE; return true;
    default: return false;
  }
}

// Page-aligned [begin, end) covering [address, address + size); false on
// overflow.
bool PageRange(const void* address, size_t size, uintptr_t* begin, uintptr_t* end) {
  // With 4096-byte pages, address 0x1FFF and size 2 touch two pages: begin is 0x1000, last is
  // 0x2001, and end rounds up to 0x3000. A null address gives begin 0, so end is then simply the
  // rounded length.
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  uintptr_t last;
  if (__builtin_add_overflow(a, size, &last)) return false;
  size_t page = PageSize();
  *begin = a & ~(page - 1);
  if (__builtin_add_overflow(last, page - 1, &last)) return false;
  *end = last & ~(page - 1);
  return true;
}

// The reservation holding [begin, end); false when there is none.  The
// caller holds the mutex.
bool FindReservation(uintptr_t begin, uintptr_t end, uintptr_t* base, size_t* length) {
  // upper_bound finds the first base above begin, so the entry before it is the only one that can
  // hold the range. If there is none before it, begin lies below all reservations.
  auto it = g_reservations.upper_bound(begin);
  if (it == g_reservations.begin()) return false;
  --it;
  // The range must lie within a single reservation; two that happen to adjoin are not joined.
  if (begin < it->first || end > it->first + it->second) return false;
  *base = it->first;
  *length = it->second;
  return true;
}

// Lets the pointer-returning calls set the error and return null in one statement.
void* FailMemory(DWORD error) {
  SetLastError(error);
  return nullptr;
}

// Reads "Name:  value kB" lines of a /proc file; answers bytes or 0.
uint64_t ProcValue(const char* path, const char* name) {
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  char line[256];
  size_t nameLen = std::strlen(name);
  uint64_t value = 0;
  while (std::fgets(line, sizeof(line), f)) {
    // The colon must follow directly, so a longer field that merely starts with the name does not
    // match.
    if (std::strncmp(line, name, nameLen) == 0 && line[nameLen] == ':') {
      unsigned long long kb = 0;
      if (std::sscanf(line + nameLen + 1, "%llu", &kb) == 1) value = static_cast<uint64_t>(kb) * 1024u;
      break;
    }
  }
  std::fclose(f);
  return value;
}

// A number from a one-line file (cgroup limits); 0 when absent or "max".
uint64_t FileNumber(const char* path) {
  FILE* f = std::fopen(path, "r");
  if (!f) return 0;
  unsigned long long v = 0;
  // The text "max" is no number, so the scan converts nothing and the answer is 0, which callers
  // take as no limit.
  int got = std::fscanf(f, "%llu", &v);
  std::fclose(f);
  return got == 1 ? static_cast<uint64_t>(v) : 0;
}

}  // namespace

DWORD RavPlatformPageSize() { return static_cast<DWORD>(PageSize()); }
// Equal to the page size, because VirtualAlloc aligns addresses to pages and nothing coarser.
DWORD RavPlatformAllocationGranularity() { return static_cast<DWORD>(PageSize()); }

// Either maps a new reservation or opens pages within one made earlier. The result is the
// page-aligned start, which can lie below the address passed in.
void* VirtualAlloc(void* address, SIZE_T size, DWORD allocationType, DWORD protect) {
  int prot = 0;
  if (!ProtectionFor(protect, &prot)) return FailMemory(ERROR_INVALID_PARAMETER);
  DWORD kind = allocationType & (MEM_RESERVE | MEM_COMMIT);
  // MEM_TOP_DOWN is accepted but has no effect on placement; any other extra bit is refused.
  if (kind == 0 || (allocationType & ~(MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN)) != 0 || size == 0)
    return FailMemory(ERROR_INVALID_PARAMETER);
  uintptr_t begin = 0, end = 0;
  if (!PageRange(address, size, &begin, &end)) return FailMemory(ERROR_INVALID_PARAMETER);

  // A commit without an address also comes here, so it reserves and commits in one step.
  if (address == nullptr || (kind & MEM_RESERVE)) {
    // A new reservation, at the address when one is given.
    size_t length = end - begin;
    // MAP_NORESERVE keeps large reservations from being charged against swap before their pages
    // are used.
    int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;
    // Plain MAP_FIXED would silently replace whatever is mapped there; this flag makes mmap fail
    // instead.
    if (address) flags |= MAP_FIXED_NOREPLACE;
    // Pages that are only reserved cannot be touched until a later commit gives them their
    // protection.
    int initial = (kind & MEM_COMMIT) ? prot : PROT_NONE;
    void* p = ::mmap(address ? reinterpret_cast<void*>(begin) : nullptr, length, initial, flags, -1, 0);
    if (p == MAP_FAILED) return FailMemory(address ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    // A kernel that does not know the flag treats the address as a hint and may map elsewhere, so
    // such a mapping is undone.
    if (address && p != reinterpret_cast<void*>(begin)) {
      ::munmap(p, length);
      return FailMemory(ERROR_INVALID_ADDRESS);
    }
    std::lock_guard<std::mutex> lock(g_reservationsMutex);
    g_reservations[reinterpret_cast<uintptr_t>(p)] = length;
    return p;
  }

  // Commit inside an existing reservation.
  std::lock_guard<std::mutex> lock(g_reservationsMutex);
  // The lock stays held through mprotect, so VirtualFree cannot release the reservation between
  // the look-up and the change.
  uintptr_t base = 0;
  size_t length = 0;
  if (!FindReservation(begin, end, &base, &length)) return FailMemory(ERROR_INVALID_ADDRESS);
  // Only the protection changes: pages committed before keep their contents.
  if (::mprotect(reinterpret_cast<void*>(begin), end - begin, prot) != 0) {
    RavPlatformSetLastErrorFromErrno();
    return nullptr;
  }
  return reinterpret_cast<void*>(begin);
}

BOOL VirtualFree(void* address, SIZE_T size, DWORD freeType) {
  if (address == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_reservationsMutex);
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (freeType == MEM_RELEASE) {
    // A release must name the exact base with size 0, as reservations are given back only whole.
    // An unknown base takes precedence over a wrong size when the error is chosen.
    auto it = g_reservations.find(a);
    if (size != 0 || it == g_reservations.end()) {
      SetLastError(it == g_reservations.end() ? ERROR_INVALID_ADDRESS : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    ::munmap(address, it->second);
    // Unmapping and erasing happen under one lock. Another thread may be given the same addresses
    // at once, but it can record them only after this old entry is gone.
    g_reservations.erase(it);
    return TRUE;
  }
  if (freeType != MEM_DECOMMIT) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uintptr_t begin = 0, end = 0, base = 0;
  size_t length = 0;
  if (size == 0) {
    // The whole reservation from its base.
    auto it = g_reservations.find(a);
    if (it == g_reservations.end()) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    begin = a;
    end = a + it->second;
  } else if (!PageRange(address, size, &begin, &end) || !FindReservation(begin, end, &base, &length)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  // Drop the pages (they read as zero when committed again) and close them.
  void* p = reinterpret_cast<void*>(begin);
  // The map entry is kept, so the addresses stay reserved and can be committed again.
  if (::madvise(p, end - begin, MADV_DONTNEED) != 0 || ::mprotect(p, end - begin, PROT_NONE) != 0) {
    RavPlatformSetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// Fills the record from /proc, narrowed by the limits set on the process. dwLength is written, not
// checked.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  uint64_t page = PageSize();
  uint64_t total = ProcValue("/proc/meminfo", "MemTotal");
  // A 0 from ProcValue means the field could not be read, so sysconf's page counts stand in.
  if (total == 0) total = static_cast<uint64_t>(::sysconf(_SC_PHYS_PAGES)) * page;
  uint64_t avail = ProcValue("/proc/meminfo", "MemAvailable");
  if (avail == 0) avail = static_cast<uint64_t>(::sysconf(_SC_AVPHYS_PAGES)) * page;
  // A memory limit of the control group the process runs in narrows both.
  uint64_t limit = FileNumber("/sys/fs/cgroup/memory.max");
  // With 16 GiB of memory, a limit of 4 GiB and 1 GiB in use, total becomes 4 GiB and avail at
  // most 3 GiB.
  if (limit > 0 && limit < total) {
    uint64_t used = FileNumber("/sys/fs/cgroup/memory.current");
    total = limit;
    // Usage can stand above the limit, and the unsigned subtraction would then wrap.
    uint64_t left = used < limit ? limit - used : 0;
    if (left < avail) avail = left;
  }
  // Keeps total - avail from wrapping in the load figure below.
  if (avail > total) avail = total;
  uint64_t swapTotal = ProcValue("/proc/meminfo", "SwapTotal");
  uint64_t swapFree = ProcValue("/proc/meminfo", "SwapFree");

  // User address space: 47 bits, or the address-space limit when one is set.
  uint64_t virtualTotal = (1ull << 47) - (1ull << 16);
  rlimit rl{};
  if (::getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < virtualTotal)
    virtualTotal = rl.rlim_cur;
  uint64_t virtualUsed = ProcValue("/proc/self/status", "VmSize");
  uint64_t virtualAvail = virtualUsed < virtualTotal ? virtualTotal - virtualUsed : 0;

  status->dwLength = sizeof(MEMORYSTATUSEX);
  // A whole percentage, rounded down: 4 GiB available of 16 GiB gives 75.
  status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100u / total) : 0;
  status->ullTotalPhys = total;
  status->ullAvailPhys = avail;
  status->ullTotalPageFile = total + swapTotal;
  status->ullAvailPageFile = avail + swapFree;
  status->ullTotalVirtual = virtualTotal;
  status->ullAvailVirtual = virtualAvail;
  status->ullAvailExtendedVirtual = 0;
  return TRUE;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  // A void function, so a null record is ignored without setting an error.
  if (status == nullptr) return;
  MEMORYSTATUSEX ex{};
  GlobalMemoryStatusEx(&ex);
  status->dwLength = sizeof(MEMORYSTATUS);
  status->dwMemoryLoad = ex.dwMemoryLoad;
  status->dwTotalPhys = ex.ullTotalPhys;
  status->dwAvailPhys = ex.ullAvailPhys;
  status->dwTotalPageFile = ex.ullTotalPageFile;
  status->dwAvailPageFile = ex.ullAvailPageFile;
  status->dwTotalVirtual = ex.ullTotalVirtual;
  status->dwAvailVirtual = ex.ullAvailVirtual;
}

// Each extra glibc malloc arena reserves a large stretch of address space, which soon uses up an
// RLIMIT_AS limit. Holding malloc to one arena avoids that at the price of more contention between
// threads. Arenas that already exist are not removed, so the call belongs before threads start.
void RavPlatformFitHeapToAddressLimit() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  rlimit rl{};
  if (::getrlimit(RLIMIT_AS, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

// A constant pseudo handle, so there is nothing to close.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)); }

BOOL SetProcessWorkingSetSize(HANDLE, SIZE_T, SIZE_T) { return TRUE; }

BOOL GetProcessWorkingSetSize(HANDLE, SIZE_T* minimum, SIZE_T* maximum) {
  // The figures Windows gives a process by default.
  if (minimum) *minimum = 200u * 4096u;
  if (maximum) *maximum = 1380u * 4096u;
  return TRUE;
}

void* LocalAlloc(UINT flags, SIZE_T bytes) {
  // A request for 0 bytes asks for 1, so a null result always means that memory ran out.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

void RavPlatformPreferHugePages(void* block, SIZE_T bytes) {
#if defined(MADV_HUGEPAGE)
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(block);
  // Under 4 MiB the block may hold no whole aligned 2 MiB page worth asking for; the last test
  // keeps start + bytes from wrapping.
  if (block == nullptr || bytes < 2 * kHuge || start > UINTPTR_MAX - bytes) return;
  // Rounded inward so that memory outside the block is not affected: a 6 MiB block at 3 MiB ends
  // at 9 MiB, and the range from 4 to 8 MiB is advised.
  const uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t last = (start + bytes) & ~(kHuge - 1);
  // Only a hint: the result is ignored, since the memory works the same without huge pages.
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)block;
  (void)bytes;
#endif
}

void* LocalFree(void* block) {
  std::free(block);
  return nullptr;
}

// The block starts with the caller's bytes; the pointer that malloc answered
// is kept in the word-sized slot just below them.
void* RavPlatformAlignedOffsetMalloc(SIZE_T size, SIZE_T alignment, SIZE_T offset) {
  // The rounding mask below works only for powers of two.
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  // The offset must fall inside the block, except that an empty block may have offset 0.
  if (offset >= size && !(size == 0 && offset == 0)) return nullptr;
  size_t total;
  // Room for the pointer slot and for the largest shift that alignment can cause.
  if (__builtin_add_overflow(size, alignment - 1, &total) || __builtin_add_overflow(total, sizeof(void*), &total))
    return nullptr;
  char* raw = static_cast<char*>(std::malloc(total));
  if (!raw) return nullptr;
  // It is block + offset that gets aligned, not block. With raw 0x1010, alignment 64, offset 16
  // and 8-byte pointers, first is 0x1028, aligned is 0x1040 and block is 0x1030, leaving the slot
  // at 0x1028.
  uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + offset;
  uintptr_t aligned = (first + alignment - 1) & ~(static_cast<uintptr_t>(alignment) - 1);
  char* block = raw + (aligned - offset - reinterpret_cast<uintptr_t>(raw));
  // Copied with memcpy because an arbitrary offset can leave the slot misaligned for a pointer.
  std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
  return block;
}

void* RavPlatformAlignedMalloc(SIZE_T size, SIZE_T alignment) { return RavPlatformAlignedOffsetMalloc(size, alignment, 0); }

void RavPlatformAlignedFree(void* block) {
  if (!block) return;
  void* raw;
  // Valid only for blocks from the two aligned allocators. Any other pointer has no slot below it,
  // and a block from here must not go to plain free.
  std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  std::free(raw);
}
