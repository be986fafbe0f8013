// libtiff over a codec file object: the client procedures the TIFF cores
// hand to libtiff (64-bit offsets checked down to the file object's 32-bit
// ones; no mapping), per-handle error and warning handlers that write into
// the debug trace, and a cap on libtiff's single allocations.
#pragma once

#include <cstdint>

#include "RavZ/foundation/RavZBGFio.h"

struct tiff;

// Largest single allocation libtiff may make for one handle.
constexpr int64_t kRavBGTiffMaxAlloc = int64_t{256} << 20;

// Opens libtiff on fio ("r" or "w..." modes); null when libtiff refuses.
tiff* RavBGTiffClientOpen(const char* name, const char* mode, RavZBGFioBase* fio);
