// Access to the gain-map plug-in: a shared library outside this system that
// computes a spatially varying brightness weight for every pixel of an
// image.  The library is loaded at run time and its three C exports
// resolved:
//
//   int16_t RavEPIPEC_Init(int32_t* value, const void* data);
//   int16_t RavEPIPEC_CalcGainMap(int32_t width, int32_t height,
//       const uint16_t* image0, const uint16_t* image1,
//       uint16_t* gainMap, int32_t parameter,
//       uint8_t (*progress)(void* context, int32_t row), void* context);
//   int16_t RavEPIPEC_End();
//
// The images are width x height pixels of three 16-bit values (blue,
// green, red), row-major.  One library serves the whole process: every plug-in object that is
// loaded holds one count on it, the first load initialises it and the last
// unload ends and frees it.  Every load, unload and computation runs under
// one process-wide lock, and an exception thrown inside the plug-in is
// caught here and becomes a failure.
//
// The library is only ever loaded from an absolute path: the one set with
// RavEPIPECSetLibraryPath, else "libRavEPIPEC.so" in the folder of the
// running program.  Neither the loader's search path nor the current folder
// is consulted.
#pragma once

#include <cstdint>

#include "RavE/pipeline/RavEEngineServices.h"

// The file name looked for beside the running program.
inline constexpr const char* kRavEPIPECLibraryName = "libRavEPIPEC.so";

// The path the plug-in is loaded from (null: the default).  A relative
// path is refused (-1, the path unchanged).  Takes effect at the next first
// load.
int16_t RavEPIPECSetLibraryPath(const char* path);

class RavEPIPECPlugIn : public RavEPIPEC {
 public:
  RavEPIPECPlugIn() = default;
  ~RavEPIPECPlugIn() override;

  // Load with the plug-in's initialisation value 0.
  int16_t Load() override;
  // -1 when this object is already loaded; -1 when the library, an export
  // or the initialisation (an exception) fails; the initialisation's
  // non-zero answer; 0 when loaded.  A failed load gives back what it took.
  int16_t LoadWith(int32_t* value);
  // -1 when not loaded; the last unload ends and frees the library.
  int16_t Unload() override;
  int16_t CalcGainMap(int32_t width, int32_t height, const _RAVZPIXEL48* image0, const _RAVZPIXEL48* image1,
                      uint16_t* gainMap, int32_t parameter, RavZProgressDivide* progress) override;

  bool IsLoaded() const { return m_loaded; }
  // The callback the plug-in calls per row: 1 when the computation's
  // progress was cancelled, else 0 (the position is reported).
  static uint8_t ProgressCallback(void* context, int32_t position);

 private:
  bool m_loaded = false;
  RavZProgressDivide* m_progress = nullptr;
};

// The creator the engine start-up registers (RavESetPIPECCreator).
RavEPIPEC* RavENewPIPECPlugIn();
// Objects currently holding the library (tests and dumps).
int32_t RavEPIPECLoadCount();
