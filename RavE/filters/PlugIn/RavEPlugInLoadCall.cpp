// The gain-map plug-in's library: loading, the count of its holders and the
// guarded calls.
#include "RavE/filters/PlugIn/RavEPlugInLoadCall.h"

#include <new>
#include <string>

#include "RavY/RavYPerformanceProfiler.h"
#include "RavZ/foundation/RavZDebug.h"
#include "RavZ/foundation/RavZProgress.h"
#include "RavZ/foundation/RavZSemaphoreXSpin.h"
#include "platform/rav_module.h"

namespace {

// Several plug-in objects share one loaded library through a process-wide record and its holder
// count. The first successful load resolves three exports and runs the init export; later loads
// only raise the count, and the unload that brings it to zero runs the end export and frees the
// module. Each object tracks its own hold in m_loaded, so it must load before it calculates.
// Exceptions caught from the exports become a failure status or, at the end export, are dropped.
constexpr const char* kRavEPlugInLoadCallSource = ".\\PlugIn\\RavEPlugInLoadCall";

using InitFn = int16_t (*)(int32_t*, const void*);
using ProgressFn = uint8_t (*)(void*, int32_t);
// The images cross the boundary as plain 16-bit values (three a pixel):
// the plug-in declares its export with C types only.
using CalcFn = int16_t (*)(int32_t, int32_t, const uint16_t*, const uint16_t*, uint16_t*, int32_t, ProgressFn, void*);
using EndFn = int16_t (*)();

// The process-wide library: built on first use and never destroyed, so
// that an unload during static destruction still finds it.
struct Library {
  RavZSemaphoreXSpin lock;
  HMODULE handle = nullptr;
  InitFn init = nullptr;
  CalcFn calc = nullptr;
  EndFn end = nullptr;
  int32_t count = 0;
  std::string path;
};

// The language runs a function-local static's initialiser once, even when first calls come from
// several threads.
Library& Lib() {
  static Library* library = new Library;
  return *library;
}

template <class F>
F Resolve(HMODULE module, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

// The default path: the library beside the running program.
std::string DefaultPath() {
  char exe[4096];
  const DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  // A result that fills the buffer may be a truncated path, so 4095 or more is refused and 4094 is
  // the longest length accepted.
  if (n == 0 || n >= sizeof exe - 1) return std::string();
  std::string path(exe, n);
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // Keeps the slash: "/opt/bin/run" has its last slash at index 8, so the first nine characters,
  // "/opt/bin/", precede the library name.
  return path.substr(0, slash + 1) + kRavEPIPECLibraryName;
}

// The caller holds the lock and settles the count itself. The pointers are cleared along with the
// handle because they point into the freed module.
void FreeLibraryOf(Library& lib) {
  if (lib.handle) FreeLibrary(lib.handle);
  lib.handle = nullptr;
  lib.init = nullptr;
  lib.calc = nullptr;
  lib.end = nullptr;
}

}  // namespace

int16_t RavEPIPECSetLibraryPath(const char* path) {
  Library& lib = Lib();
  RavZSemaphoreXSpinCountedLock guard(&lib.lock, __LINE__, kRavEPlugInLoadCallSource);
  // A refused path leaves the stored one as it was. A path accepted while the library is loaded
  // takes effect only at the next load from a count of zero.
  if (path && path[0] != '/') return -1;
  lib.path = path ? path : "";
  return 0;
}

int32_t RavEPIPECLoadCount() {
  Library& lib = Lib();
  RavZSemaphoreXSpinCountedLock guard(&lib.lock, __LINE__, kRavEPlugInLoadCallSource);
  return lib.count;
}

RavEPIPEC* RavENewPIPECPlugIn() { return new (std::nothrow) RavEPIPECPlugIn; }

RavEPIPECPlugIn::~RavEPIPECPlugIn() { Unload(); }

int16_t RavEPIPECPlugIn::Load() {
  int32_t value = 0;
  return LoadWith(&value);
}

int16_t RavEPIPECPlugIn::LoadWith(int32_t* value) {
  if (m_loaded) return -1;
  Library& lib = Lib();
  RavZSemaphoreXSpinCountedLock guard(&lib.lock, __LINE__, kRavEPlugInLoadCallSource);
  // Joining a loaded library skips init, so *value is left untouched here.
  if (lib.count > 0) {
    ++lib.count;
    m_loaded = true;
    return 0;
  }
  const std::string path = lib.path.empty() ? DefaultPath() : lib.path;
  if (path.empty() || path[0] != '/') return -1;
  lib.handle = LoadLibraryA(path.c_str());
  if (!lib.handle) return -1;
  ++lib.count;
  lib.init = Resolve<InitFn>(lib.handle, "RavEPIPEC_Init");
  lib.calc = Resolve<CalcFn>(lib.handle, "RavEPIPEC_CalcGainMap");
  lib.end = Resolve<EndFn>(lib.handle, "RavEPIPEC_End");
  int16_t status = -1;
  if (lib.init && lib.calc && lib.end) {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEPIPEC::Load() : RavEPIPEC_Init() の時間", 0);
    try {
      status = lib.init(value, nullptr);
    } catch (...) {
      status = -1;
    }
  }
  // Any non-zero status undoes the load, a missing export included, and the end export is not
  // called.
  if (status != 0) {
    --lib.count;
    FreeLibraryOf(lib);
    return status;
  }
  m_loaded = true;
  return 0;
}

int16_t RavEPIPECPlugIn::Unload() {
  if (!m_loaded) return -1;
  Library& lib = Lib();
  RavZSemaphoreXSpinCountedLock guard(&lib.lock, __LINE__, kRavEPlugInLoadCallSource);
  // With two holders the first unload goes from 2 to 1 and keeps the module; the second reaches 0.
  // The end export must run before the module holding its code is freed.
  if (--lib.count <= 0) {
    lib.count = 0;
    if (lib.end) {
      RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEPIPEC::Unload() : RavEPIPEC_End() の時間", 0);
      try {
        lib.end();
      } catch (...) {
      }
    }
    FreeLibraryOf(lib);
  }
  m_loaded = false;
  return 0;
}

int16_t RavEPIPECPlugIn::CalcGainMap(int32_t width, int32_t height, const _RAVZPIXEL48* image0,
                                     const _RAVZPIXEL48* image1, uint16_t* gainMap, int32_t parameter,
                                     RavZProgressDivide* progress) {
  if (!m_loaded) return -1;
  Library& lib = Lib();
  // Held through the whole calculation, so no other holder can free the module meanwhile, and
  // calculations from different objects run one at a time.
  RavZSemaphoreXSpinCountedLock guard(&lib.lock, __LINE__, kRavEPlugInLoadCallSource);
  if (!lib.calc) return -1;
  m_progress = progress;
  int16_t status = -1;
  {
    RAVY_PERFORMANCE_SCOPE_AMOUNT("RavEPIPEC::CalcGainMap() : RavEPIPEC_CalcGainMap() の時間", 0);
    try {
      status = lib.calc(width, height, reinterpret_cast<const uint16_t*>(image0),
                        reinterpret_cast<const uint16_t*>(image1), gainMap, parameter,
                        progress ? &ProgressCallback : nullptr, progress ? this : nullptr);
    } catch (...) {
      RavZDebugAssert(0, kRavEPlugInLoadCallSource, 219,
                      "RavEPIPEC::CalcGainMap() : DLL 側の RavEPIPEC_CalcGainMapPtr() で例外が発生しました。", 0);
      status = -1;
    }
  }
  // Reached after an exception too, so the caller's progress object is not kept beyond the call.
  m_progress = nullptr;
  return status;
}

uint8_t RavEPIPECPlugIn::ProgressCallback(void* context, int32_t position) {
  auto* self = static_cast<RavEPIPECPlugIn*>(context);
  if (!self || !self->m_progress) return 0;
  // Returning 1 reports the cancel to the plug-in, and the position is then not updated.
  if (self->m_progress->IsCanceled()) return 1;
  self->m_progress->SetPos(position, false);
  return 0;
}
