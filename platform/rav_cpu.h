// Processor identification through the CPUID instruction.  Builds for other
// processors answer zeros and "no" everywhere.
#pragma once

#include "platform/rav_types.h"

// Registers of one CPUID query.
struct RavPlatformCpuidRegs {
  DWORD eax;
  DWORD ebx;
  DWORD ecx;
  DWORD edx;
};

// True on processors with the CPUID instruction (every x86-64 processor).
bool RavPlatformCpuidAvailable();

// Runs CPUID for leaf and sub-leaf.  A leaf above the highest one the
// processor reports (basic 0x0..., extended 0x8000000...) answers false with
// all registers 0.
bool RavPlatformCpuid(DWORD leaf, DWORD subleaf, RavPlatformCpuidRegs* regs);

// Feature tests (leaf 1, and leaf 7 for AVX2).  AVX and AVX2 also require
// the operating system to save the wide registers (OSXSAVE and XCR0).
bool RavPlatformCpuHasMMX();
bool RavPlatformCpuHasSSE();
bool RavPlatformCpuHasSSE2();
bool RavPlatformCpuHasSSE3();
bool RavPlatformCpuHasSSSE3();
bool RavPlatformCpuHasSSE41();
bool RavPlatformCpuHasSSE42();
bool RavPlatformCpuHasAVX();
bool RavPlatformCpuHasAVX2();
