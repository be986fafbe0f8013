// CPUID queries and the feature tests built on them.
#include "platform/rav_cpu.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define RAV_HAVE_CPUID 1
#else
#define RAV_HAVE_CPUID 0
#endif

namespace {

#if RAV_HAVE_CPUID
// Extended-register state enabled by the system (XCR0).
uint64_t ReadXcr0() {
  // xgetbv is an invalid instruction unless the system has enabled OSXSAVE, so
  // RavPlatformCpuHasAVX tests that bit before calling this.
  uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
}
#endif

// A leaf that cannot be queried comes back as zeros, so each feature test on it answers false.
RavPlatformCpuidRegs Leaf(DWORD leaf, DWORD subleaf = 0) {
  RavPlatformCpuidRegs r{};
  RavPlatformCpuid(leaf, subleaf, &r);
  return r;
}

bool Bit(DWORD value, int bit) { return ((value >> bit) & 1u) != 0; }

}  // namespace

bool RavPlatformCpuidAvailable() { return RAV_HAVE_CPUID != 0; }

bool RavPlatformCpuid(DWORD leaf, DWORD subleaf, RavPlatformCpuidRegs* regs) {
  std::memset(regs, 0, sizeof(*regs));
#if RAV_HAVE_CPUID
  // The top bit selects the range whose maximum is asked: leaf 7 is checked against the basic
  // range, 0x80000001 against the extended one. A maximum of 0 means there is no such range.
  unsigned int highest = __get_cpuid_max(leaf & 0x80000000u, nullptr);
  if (highest == 0 || leaf > highest) return false;
  unsigned int a = 0, b = 0, c = 0, d = 0;
  __cpuid_count(leaf, subleaf, a, b, c, d);
  regs->eax = a;
  regs->ebx = b;
  regs->ecx = c;
  regs->edx = d;
  return true;
#else
  (void)leaf;
  (void)subleaf;
  return false;
#endif
}

bool RavPlatformCpuHasMMX() { return Bit(Leaf(1).edx, 23); }
bool RavPlatformCpuHasSSE() { return Bit(Leaf(1).edx, 25); }
bool RavPlatformCpuHasSSE2() { return Bit(Leaf(1).edx, 26); }
bool RavPlatformCpuHasSSE3() { return Bit(Leaf(1).ecx, 0); }
bool RavPlatformCpuHasSSSE3() { return Bit(Leaf(1).ecx, 9); }
bool RavPlatformCpuHasSSE41() { return Bit(Leaf(1).ecx, 19); }
bool RavPlatformCpuHasSSE42() { return Bit(Leaf(1).ecx, 20); }

bool RavPlatformCpuHasAVX() {
#if RAV_HAVE_CPUID
  RavPlatformCpuidRegs r = Leaf(1);
  // AVX itself (bit 28) and OSXSAVE (bit 27), then XMM and YMM state saved.
  if (!Bit(r.ecx, 28) || !Bit(r.ecx, 27)) return false;
  // Both bits are needed: an XCR0 of 7 passes, while 3 has only the XMM state and fails.
  return (ReadXcr0() & 0x6) == 0x6;
#else
  return false;
#endif
}

// AVX2 works on the same YMM registers, so the system's support is tested first.
bool RavPlatformCpuHasAVX2() { return RavPlatformCpuHasAVX() && Bit(Leaf(7, 0).ebx, 5); }
