/*
 * Builds one 32-bit word describing the processor by joining a vendor code, feature bits and a
 * class number. On x86 builds the CPUID answers are collected first and then decoded by functions
 * that work only on the register values passed in. The finished word is kept in a process-wide
 * cache, while the separate vendor, feature and signature queries bypass that cache and ask the
 * processor again.
 */
#include "RavZ/foundation/RavZCPU.h"

#include <atomic>
#include <cstring>
#include <initializer_list>

#include "platform/rav_cpu.h"

#if defined(__x86_64__) || defined(__i386__)
#define RAVZCPU_X86 1
#else
#define RAVZCPU_X86 0
#endif

namespace {

// The cache: racing first calls compute the same word, so relaxed order is
// enough; the atomics only keep the accesses well defined.
std::atomic<uint32_t> g_word{0};
std::atomic<int> g_computed{0};

// One CPUID query; false (registers 0) when the processor does not report
// that leaf or has no CPUID.
bool QueryCPUID(uint32_t leaf, uint32_t regs[4]) {
  RavPlatformCpuidRegs r;
  const bool ok = RavPlatformCpuid(leaf, 0, &r);
  regs[0] = r.eax;
  regs[1] = r.ebx;
  regs[2] = r.ecx;
  regs[3] = r.edx;
  return ok;
}

bool InList(uint32_t sig, std::initializer_list<uint32_t> list) {
  for (uint32_t v : list)
    if (v == sig) return true;
  return false;
}

}  // namespace

// The twelve vendor letters lie in EBX, EDX, ECX order, hence the indexes 1, 3, 2: for
// "GenuineIntel" they hold "Genu", "ineI" and "ntel". An unlisted name gives 0.
uint32_t RavZCPUVendorOf(const uint32_t leaf0[4]) {
  char name[13];
  std::memcpy(name, &leaf0[1], 4);
  std::memcpy(name + 4, &leaf0[3], 4);
  std::memcpy(name + 8, &leaf0[2], 4);
  name[12] = 0;
  static const struct {
    const char* text;
    uint32_t code;
  } kVendors[] = {{"GenuineIntel", RAVZCPU_VENDOR_INTEL},   {"AuthenticAMD", RAVZCPU_VENDOR_AMD},
                  {"CyrixInstead", RAVZCPU_VENDOR_CYRIX},   {"CentaurHauls", RAVZCPU_VENDOR_CENTAUR},
                  {"RiseRiseRise", RAVZCPU_VENDOR_RISE}};
  for (const auto& v : kVendors)
    if (std::memcmp(name, v.text, 12) == 0) return v.code;
  return 0;
}

uint32_t RavZCPUFeaturesOf(const uint32_t leaf1[4]) {
  const uint32_t ecx = leaf1[2], edx = leaf1[3];
  // Set without a test, because having leaf 1 answers already implies CPUID.
  uint32_t f = RAVZCPU_CPUID;
  if (edx & (1u << 0)) f |= RAVZCPU_FPU;
  if (edx & (1u << 15)) f |= RAVZCPU_CMOV;
  if (edx & (1u << 23)) f |= RAVZCPU_MMX;
  if (edx & (1u << 25)) f |= RAVZCPU_SSE;
  if (edx & (1u << 8)) f |= RAVZCPU_CX8;
  if (edx & (1u << 28)) f |= RAVZCPU_HTT;
  if (edx & (1u << 26)) f |= RAVZCPU_SSE2;
  if (edx & (1u << 27)) f |= RAVZCPU_SS;
  if (ecx & (1u << 0)) f |= RAVZCPU_SSE3;
  if (ecx & (1u << 9)) f |= RAVZCPU_SSSE3;
  if (ecx & (1u << 19)) f |= RAVZCPU_SSE41;
  if (ecx & (1u << 20)) f |= RAVZCPU_SSE42;
  return f;
}

uint32_t RavZCPUExtFeaturesOf(uint32_t vendor, uint32_t ext0Eax, const uint32_t ext1[4]) {
  // For other vendors the extended bits are ignored even when set.
  if (vendor != RAVZCPU_VENDOR_AMD && vendor != RAVZCPU_VENDOR_CENTAUR) return 0;
  if (ext0Eax == 0) return 0;
  uint32_t f = 0;
  if (ext1[3] & (1u << 31)) f |= RAVZCPU_3DNOW;
  if (ext1[2] & (1u << 6)) f |= RAVZCPU_SSE4A;
  return f;
}

uint32_t RavZCPUClassOf(uint32_t vendor, uint32_t signature) {
  // Drops the stepping in the low four bits and everything above the type field, extended family
  // and model included: 0x906EA becomes 0x6E0, which is family 6, type 0.
  const uint32_t sig = signature & 0x3FF0;
  const uint32_t family = (sig >> 8) & 0xF;
  const uint32_t type = (sig >> 12) & 0x3;
  switch (vendor) {
    case RAVZCPU_VENDOR_INTEL:
      if (InList(sig, {0x440, 0x470, 0x480, 0x1480})) return 2;
      if (InList(sig, {0x510, 0x520, 0x540, 0x1510, 0x1520, 0x1530, 0x1540})) return 3;
      if (InList(sig, {0x610, 0x630, 0x650, 0x670})) return 4;
      // Models not listed above fall back on their family, so 0x6E0 gives 4; families above 6 give
      // 15 and those below 4 give 0.
      if (family == 4) return 2;
      if (family == 5) return 3;
      if (family == 6) return 4;
      return family > 6 ? 15 : 0;
    case RAVZCPU_VENDOR_AMD:
      if (family == 4 && type == 0) return 0x40;
      if (InList(sig, {0x500, 0x510, 0x520, 0x530})) return 0x50;
      if (InList(sig, {0x560, 0x570, 0x580, 0x590})) return 0x60;
      if (InList(sig, {0x610, 0x620})) return 0xA0;
      // Unlisted family 5 models end here with 0, while an unlisted family 6 model such as 0x640
      // gives 15.
      return family > 5 ? 15 : 0;
    case RAVZCPU_VENDOR_CYRIX:
      if (sig == 0x440) return 0x10;
      if (sig == 0x520 || sig == 0x540) return 0x20;
      if (sig == 0x600) return 0x30;
      if (family == 4) return 0x10;
      if (family == 5) return 0x20;
      if (family == 6) return 0x30;
      return family > 6 ? 15 : 0;
    case RAVZCPU_VENDOR_CENTAUR:
      if (sig == 0x540 || sig == 0x580) return 0x70;
      return family > 5 ? 15 : 0;
    case RAVZCPU_VENDOR_RISE:
      if (sig == 0x500) return 0x90;
      return family > 5 ? 15 : 0;
    default:
      return 0;
  }
}

uint32_t RavZCPUWordOf(const RavZCPUAnswers& a) {
  // The two cases without CPUID must come first, since the leaves hold no answers then and the
  // class can only follow from the flags.
  if (a.is386) return RAVZCPU_VENDOR_INTEL | 1;
  if (!a.hasCPUID) return a.isCyrix ? (RAVZCPU_VENDOR_CYRIX | 0x10) : (RAVZCPU_VENDOR_INTEL | 2);
  const uint32_t vendor = RavZCPUVendorOf(a.leaf0);
  const uint32_t features = RavZCPUFeaturesOf(a.leaf1) | RavZCPUExtFeaturesOf(vendor, a.ext0Eax, a.ext1);
  return vendor | features | RavZCPUClassOf(vendor, a.leaf1[0]);
}

RavZCPUAnswers RavZCPUReadAnswers() {
  RavZCPUAnswers a;
  if (!RavPlatformCpuidAvailable()) return a;
  a.hasCPUID = true;
  QueryCPUID(0, a.leaf0);
  QueryCPUID(1, a.leaf1);
  uint32_t ext0[4];
  // Kept only when the query succeeds; RavZCPUExtFeaturesOf takes a zero here to mean that there
  // are no extended features to decode.
  if (QueryCPUID(0x80000000u, ext0)) a.ext0Eax = ext0[0];
  QueryCPUID(0x80000001u, a.ext1);
  return a;
}

uint32_t RavZCPUIdentify() {
  // Without x86 flags there is nothing to identify: the word is 0.
  uint32_t word = RAVZCPU_X86 ? RavZCPUWordOf(RavZCPUReadAnswers()) : 0;
  g_word.store(word, std::memory_order_relaxed);
  return word;
}

uint32_t RavZCPUGetInfo() {
  // A separate flag marks the cache as filled because 0 is a valid word, namely the one stored on
  // builds without x86 flags.
  if (!g_computed.load(std::memory_order_relaxed)) {
    uint32_t word = RavZCPUIdentify();
    g_computed.store(1, std::memory_order_relaxed);
    return word;
  }
  return g_word.load(std::memory_order_relaxed);
}

uint32_t RavZCPURefresh() {
  g_computed.store(1, std::memory_order_relaxed);
  return RavZCPUIdentify();
}

void RavZCPUHasSSE2(int32_t* out) {
  // A null pointer is ignored; otherwise the answer is exactly 0 or 1, from a fresh leaf 1 query.
  if (out) *out = (RavZCPUGetFeatures() & RAVZCPU_SSE2) ? 1 : 0;
}

uint32_t RavZCPUGetFeatures() {
  uint32_t leaf1[4];
  if (!RavZCPUHasCPUID() || !QueryCPUID(1, leaf1)) return 0;
  return RavZCPUFeaturesOf(leaf1);
}

uint32_t RavZCPUGetExtFeatures(uint32_t vendor) {
  if (!RavZCPUHasCPUID()) return 0;
  // Reads the whole set of answers again, but decodes it for the caller's vendor code, not the one
  // the processor reports.
  RavZCPUAnswers a = RavZCPUReadAnswers();
  return RavZCPUExtFeaturesOf(vendor, a.ext0Eax, a.ext1);
}

uint32_t RavZCPUGetVendor() {
  uint32_t leaf0[4];
  if (!RavZCPUHasCPUID() || !QueryCPUID(0, leaf0)) return 0;
  return RavZCPUVendorOf(leaf0);
}

uint32_t RavZCPUGetSignature() {
  uint32_t leaf1[4];
  // No separate CPUID check is needed, as QueryCPUID itself answers false without it.
  if (!QueryCPUID(1, leaf1)) return 0;
  return leaf1[0];
}

// Every 64-bit x86 processor has CPUID, and the flag tricks of the older
// processors do not apply; elsewhere there is no CPUID at all.
int32_t RavZCPUHasCPUID() { return RavPlatformCpuidAvailable() ? 1 : 0; }
int32_t RavZCPUIs386() { return 0; }
int32_t RavZCPUIsCyrix() { return 0; }
