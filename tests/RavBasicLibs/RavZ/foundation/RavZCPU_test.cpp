/*
 * Feeds made-up CPUID answers to the function that packs vendor, class and feature bits into one
 * word, and compares that word with the expected bits. Because the decoding takes its answers as a
 * plain structure, processors of many kinds can be checked on one machine. The class sits in the
 * low byte, the vendor under its own mask, and the features in separate bits. The last test, built
 * on x86-64 only, asks the real processor and checks that the separate queries agree with the
 * word.
 */
#include "RavZ/foundation/RavZCPU.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "RavZ/foundation/RavZSemaphoreXSpin.h"

namespace {

// CPUID returns the vendor text in the order EBX, EDX, ECX, while the array is laid out EAX, EBX,
// ECX, EDX; hence the slots 1, 3, 2. Exactly 12 characters are copied, so the vendor string must
// have at least that many.
RavZCPUAnswers WithCPUID(const char* vendor, uint32_t signature, uint32_t edx = 0, uint32_t ecx = 0) {
  RavZCPUAnswers a;
  a.hasCPUID = true;
  a.leaf0[0] = 1;
  std::memcpy(&a.leaf0[1], vendor, 4);
  std::memcpy(&a.leaf0[3], vendor + 4, 4);
  std::memcpy(&a.leaf0[2], vendor + 8, 4);
  a.leaf1[0] = signature;
  a.leaf1[2] = ecx;
  a.leaf1[3] = edx;
  return a;
}

}  // namespace

// In a signature the lowest hex digit is the stepping, then come model, family and type: 0x1480 is
// type 1, family 4, model 8. A type that is not zero can change the class, as 0x400 and 0x1400
// show for AMD.
TEST(RavZCPU, ClassAndVendorFromSyntheticAnswers) {
  struct Case {
    const char* vendor;
    uint32_t signature;
    uint32_t vendorCode;
    uint32_t cls;
  } cases[] = {
      {"GenuineIntel", 0x6F0, RAVZCPU_VENDOR_INTEL, 4},    // family 6, model outside the table
      {"GenuineIntel", 0x670, RAVZCPU_VENDOR_INTEL, 4},
      {"GenuineIntel", 0x1480, RAVZCPU_VENDOR_INTEL, 2},
      {"GenuineIntel", 0x1530, RAVZCPU_VENDOR_INTEL, 3},
      {"GenuineIntel", 0xF29, RAVZCPU_VENDOR_INTEL, 15},   // family 15, stepping ignored
      {"GenuineIntel", 0x300, RAVZCPU_VENDOR_INTEL, 0},
      {"AuthenticAMD", 0x400, RAVZCPU_VENDOR_AMD, 0x40},
      {"AuthenticAMD", 0x4F0, RAVZCPU_VENDOR_AMD, 0x40},
      {"AuthenticAMD", 0x1400, RAVZCPU_VENDOR_AMD, 0},     // family 4 but type 1
      {"AuthenticAMD", 0x580, RAVZCPU_VENDOR_AMD, 0x60},
      {"AuthenticAMD", 0x620, RAVZCPU_VENDOR_AMD, 0xA0},
      {"AuthenticAMD", 0xF00, RAVZCPU_VENDOR_AMD, 15},
      {"AuthenticAMD", 0x5F0, RAVZCPU_VENDOR_AMD, 0},
      {"CyrixInstead", 0x600, RAVZCPU_VENDOR_CYRIX, 0x30},
      {"CyrixInstead", 0x5F0, RAVZCPU_VENDOR_CYRIX, 0x20},
      {"CentaurHauls", 0x580, RAVZCPU_VENDOR_CENTAUR, 0x70},
      {"CentaurHauls", 0x690, RAVZCPU_VENDOR_CENTAUR, 15},
      {"RiseRiseRise", 0x500, RAVZCPU_VENDOR_RISE, 0x90},
      {"GenuineIotel", 0x6F0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vendor << " " << std::hex << c.signature);
    uint32_t word = RavZCPUWordOf(WithCPUID(c.vendor, c.signature));
    // The vendor text must match in full: one wrong letter, as in the last row, gives neither
    // vendor nor class, yet the CPUID bit stays set.
    EXPECT_EQ(word & RAVZCPU_VENDOR_MASK, c.vendorCode);
    EXPECT_EQ(word & 0xFF, c.cls);
    EXPECT_TRUE(word & RAVZCPU_CPUID);
  }
}

TEST(RavZCPU, FeatureBits) {
  // SSE2 without SSE3; an unknown vendor still gets its feature bits.
  uint32_t edx = (1u << 0) | (1u << 8) | (1u << 15) | (1u << 23) | (1u << 25) | (1u << 26) | (1u << 28);
  // The whole word is compared, so this also proves that no vendor or class bits slip in for an
  // unknown vendor.
  uint32_t word = RavZCPUWordOf(WithCPUID("SomeOtherCPU", 0x6F0, edx, 0));
  EXPECT_EQ(word, RAVZCPU_CPUID | RAVZCPU_FPU | RAVZCPU_CX8 | RAVZCPU_CMOV | RAVZCPU_MMX | RAVZCPU_SSE |
                      RAVZCPU_SSE2 | RAVZCPU_HTT);
  EXPECT_FALSE(word & RAVZCPU_SSE3);

  // ECX bits 0, 9, 19 and 20 are SSE3, SSSE3, SSE4.1 and SSE4.2; EDX bit 27 in the call below is
  // SS.
  uint32_t ecx = (1u << 0) | (1u << 9) | (1u << 19) | (1u << 20);
  EXPECT_EQ(RavZCPUWordOf(WithCPUID("GenuineIntel", 0x6F0, 1u << 27, ecx)),
            RAVZCPU_VENDOR_INTEL | 4 | RAVZCPU_CPUID | RAVZCPU_SS | RAVZCPU_SSE3 | RAVZCPU_SSSE3 | RAVZCPU_SSE41 |
                RAVZCPU_SSE42);

  // Extended bits only for AMD and Centaur, and only with the extended range.
  RavZCPUAnswers amd = WithCPUID("AuthenticAMD", 0xF00);
  // The extended feature bits are present, but the highest extended leaf is not filled in yet, so
  // they must not count.
  amd.ext1[3] = 1u << 31;
  amd.ext1[2] = 1u << 6;
  EXPECT_EQ(RavZCPUWordOf(amd) & (RAVZCPU_3DNOW | RAVZCPU_SSE4A), 0u);
  // The extended features live in leaf 0x80000001, so a maximum of 0x80000008 makes them valid.
  amd.ext0Eax = 0x80000008u;
  EXPECT_EQ(RavZCPUWordOf(amd) & (RAVZCPU_3DNOW | RAVZCPU_SSE4A), RAVZCPU_3DNOW | RAVZCPU_SSE4A);
  // Only the vendor text changes from here on; the extended answers stay, so the vendor alone must
  // hide them.
  RavZCPUAnswers intel = amd;
  std::memcpy(&intel.leaf0[1], "Genu", 4);
  std::memcpy(&intel.leaf0[3], "ineI", 4);
  std::memcpy(&intel.leaf0[2], "ntel", 4);
  EXPECT_EQ(RavZCPUWordOf(intel) & (RAVZCPU_3DNOW | RAVZCPU_SSE4A), 0u);
}

// Here the two flags decide: a 386 is Intel class 1, a Cyrix is class 0x10, and with neither set
// the answer is Intel class 2. The exact comparison also shows that the CPUID bit is absent.
TEST(RavZCPU, ProcessorsWithoutCPUID) {
  RavZCPUAnswers a;
  a.is386 = true;
  EXPECT_EQ(RavZCPUWordOf(a), RAVZCPU_VENDOR_INTEL | 1);
  a.is386 = false;
  a.isCyrix = true;
  EXPECT_EQ(RavZCPUWordOf(a), RAVZCPU_VENDOR_CYRIX | 0x10);
  a.isCyrix = false;
  EXPECT_EQ(RavZCPUWordOf(a), RAVZCPU_VENDOR_INTEL | 2);
}

#if defined(__x86_64__)
// Every x86-64 processor has CPUID and SSE2, so these can be expected without knowing the machine.
// Asking again, or refreshing, must give the same word.
TEST(RavZCPU, LiveProcessor) {
  uint32_t word = RavZCPUGetInfo();
  EXPECT_TRUE(word & RAVZCPU_CPUID);
  EXPECT_TRUE(word & RAVZCPU_SSE2);
  EXPECT_EQ(RavZCPUGetInfo(), word);
  EXPECT_EQ(RavZCPURefresh(), word);
  EXPECT_EQ(RavZCPUHasCPUID(), 1);
  EXPECT_EQ(RavZCPUIs386(), 0);
  EXPECT_EQ(RavZCPUIsCyrix(), 0);
  EXPECT_EQ(RavZCPUGetVendor(), word & RAVZCPU_VENDOR_MASK);
  // Starts at a value that is neither yes nor no, so a call that writes nothing is noticed.
  int32_t sse2 = -1;
  RavZCPUHasSSE2(&sse2);
  EXPECT_EQ(sse2, 1);
  // RAV_SIMD=none (the CI replay with every SSE2 kernel off) turns the
  // SSE2 choice off on a processor that has it.
  const char* simd = std::getenv("RAV_SIMD");
  const bool forcedPlain = simd != nullptr && std::strcmp(simd, "none") == 0;
  EXPECT_EQ(RavZSemaphoreXUseSSE2(), !forcedPlain);
}
#endif
