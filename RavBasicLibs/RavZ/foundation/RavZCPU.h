// Processor identification: one 32-bit processor word with the vendor, a
// processor class and feature flags, computed from the CPUID answers and
// cached process-wide.
//
// Word layout: bits 0..7 class, 0x100 CPUID present, 0x200 FPU, 0x400 CMOV,
// 0x800 MMX, 0x1000 SSE, 0x2000 3DNow!, 0x4000 CMPXCHG8B, 0x10000
// hyper-threading, 0x20000 SSE2, 0x40000 self-snoop, 0x80000 SSE3, 0x100000
// SSSE3, 0x200000 SSE4.1, 0x400000 SSE4A, 0x800000 SSE4.2, bits 24..27 vendor
// (1 Intel, 2 AMD, 3 Cyrix, 4 Centaur, 5 Rise, 0 other).
#pragma once

#include <cstdint>

constexpr uint32_t RAVZCPU_CPUID = 0x100;
constexpr uint32_t RAVZCPU_FPU = 0x200;
constexpr uint32_t RAVZCPU_CMOV = 0x400;
constexpr uint32_t RAVZCPU_MMX = 0x800;
constexpr uint32_t RAVZCPU_SSE = 0x1000;
constexpr uint32_t RAVZCPU_3DNOW = 0x2000;
constexpr uint32_t RAVZCPU_CX8 = 0x4000;
constexpr uint32_t RAVZCPU_HTT = 0x10000;
constexpr uint32_t RAVZCPU_SSE2 = 0x20000;
constexpr uint32_t RAVZCPU_SS = 0x40000;
constexpr uint32_t RAVZCPU_SSE3 = 0x80000;
constexpr uint32_t RAVZCPU_SSSE3 = 0x100000;
constexpr uint32_t RAVZCPU_SSE41 = 0x200000;
constexpr uint32_t RAVZCPU_SSE4A = 0x400000;
constexpr uint32_t RAVZCPU_SSE42 = 0x800000;
constexpr uint32_t RAVZCPU_VENDOR_MASK = 0xF000000;
constexpr uint32_t RAVZCPU_VENDOR_INTEL = 0x1000000;
constexpr uint32_t RAVZCPU_VENDOR_AMD = 0x2000000;
constexpr uint32_t RAVZCPU_VENDOR_CYRIX = 0x3000000;
constexpr uint32_t RAVZCPU_VENDOR_CENTAUR = 0x4000000;
constexpr uint32_t RAVZCPU_VENDOR_RISE = 0x5000000;

// Everything the identification looks at, so that the word can be computed
// from recorded or synthetic answers as well as from the live processor.
struct RavZCPUAnswers {
  bool is386 = false;       // alignment-check flag cannot be toggled
  bool hasCPUID = false;    // ID flag can be toggled (and not an 80386)
  bool isCyrix = false;     // flags survive an 8-bit division
  uint32_t leaf0[4] = {};   // EAX, EBX, ECX, EDX of leaf 0
  uint32_t leaf1[4] = {};   // EAX, EBX, ECX, EDX of leaf 1
  uint32_t ext0Eax = 0;     // EAX of leaf 0x80000000
  uint32_t ext1[4] = {};    // EAX, EBX, ECX, EDX of leaf 0x80000001
};

// Pure parts of the identification.
uint32_t RavZCPUVendorOf(const uint32_t leaf0[4]);
uint32_t RavZCPUFeaturesOf(const uint32_t leaf1[4]);
uint32_t RavZCPUExtFeaturesOf(uint32_t vendor, uint32_t ext0Eax, const uint32_t ext1[4]);
uint32_t RavZCPUClassOf(uint32_t vendor, uint32_t signature);
uint32_t RavZCPUWordOf(const RavZCPUAnswers& answers);

// The live processor's answers (all zero on a processor without CPUID).
RavZCPUAnswers RavZCPUReadAnswers();

uint32_t RavZCPUGetInfo();
uint32_t RavZCPURefresh();
uint32_t RavZCPUIdentify();
void RavZCPUHasSSE2(int32_t* out);
uint32_t RavZCPUGetFeatures();
uint32_t RavZCPUGetExtFeatures(uint32_t vendor);
uint32_t RavZCPUGetVendor();
uint32_t RavZCPUGetSignature();
int32_t RavZCPUHasCPUID();
int32_t RavZCPUIs386();
int32_t RavZCPUIsCyrix();
