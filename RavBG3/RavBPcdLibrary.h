// Binding of the PhotoCD library, a run-time library outside the system
// through which PhotoCD images are opened and read in rectangular blocks.
// Two process-wide bindings exist, one for the decoder core (14 entry
// points) and one for the reader (15: also the info-file entry point); a
// binding is usable only when every one of its entry points is bound.
//
// No Debian package carries such a library and nothing specifies its
// decoding, so the only loader is RavBPcdLibrary_stub, which never loads:
// the decoder's Open answers 1003 and the reader's OpenFile error 8006.
// Tests install a loader that binds fake entry points.
#pragma once

#include <cstdint>

struct RavBPcdLibrary {
  using ProgressProc = int16_t (*)(int32_t done, int32_t total, void* user);
  using AbortProc = int16_t (*)(void* user);

  int32_t (*PCDopen)(const char* path, int32_t* image) = nullptr;
  int32_t (*PCDclose)(int32_t image) = nullptr;
  int32_t (*PCDgetRotation)(int32_t image, int32_t* rotation) = nullptr;
  int32_t (*PCDsetResolution)(int32_t image, int32_t position) = nullptr;
  int32_t (*PCDsetTransform)(int32_t image, int32_t transform) = nullptr;
  int32_t (*PCDgetBytesPerRow)(int32_t image, int32_t right, int32_t* bytes) = nullptr;
  // Rectangle top, left, bottom, right; row i of it lands at i × bytesPerRow.
  int16_t (*PCDgetBlock)(int32_t image, const int16_t rectangle[4], uint8_t* buffer, int32_t bytesPerRow) = nullptr;
  void* PCDloadImage = nullptr;  // bound, never called
  int32_t (*PCDsetProgress)(int32_t image, ProgressProc procedure, void* user) = nullptr;
  int32_t (*PCDsetAbort)(int32_t image, AbortProc procedure, void* user) = nullptr;
  int32_t (*PCDreadImageInfo)(int32_t image, uint8_t* info) = nullptr;
  void* PCDgetSize = nullptr;      // bound, never called
  void* PCDsetFormat = nullptr;    // bound, never called
  int32_t (*PCDgetCount)(int32_t image, uint32_t* mask, int16_t* count) = nullptr;
  void* PCDreadInfoFile = nullptr;  // reader's binding only; never called

  bool loaded = false;
};

// The library's answer that a block read was aborted.
constexpr int16_t kRavBPcdAborted = 3003;
// Bytes of the image-information block.
constexpr int32_t kRavBPcdInfoBytes = 360;

// A loader binds every entry point it was asked for (15 with the reader's
// info-file entry point, else 14) and answers true, or leaves the table
// unloaded and answers false.
using RavBPcdLoader = bool (*)(RavBPcdLibrary& table, bool readerNames);

class RavBPcdLibrary_stub {
 public:
  // The library is never present: nothing is bound.
  static bool Load(RavBPcdLibrary& table, bool readerNames);
};

// The process-wide bindings, loaded on first use while not loaded.  The
// decoder's binding answers 0, -1 (library absent) or 1012 (an entry point
// missing).
int32_t RavBPcdLoadDecoderBinding();
void RavBPcdLoadReaderBinding();
const RavBPcdLibrary& RavBPcdDecoderBinding();
const RavBPcdLibrary& RavBPcdReaderBinding();

// Tests: the loader the bindings use (null: the stub) and forgetting both
// bindings so that the next construction loads again.
void RavBPcdSetLoaderForTest(RavBPcdLoader loader);

// One open library image with its callbacks.
class RavBPcdHandle {
 public:
  using Progress = int16_t (*)(int32_t done, int32_t total, void* user);
  using Abort = int16_t (*)(void* user);

  // readerBinding: the reader's ordering of rectangle corners and statuses.
  RavBPcdHandle(const RavBPcdLibrary& library, bool readerBinding)
      : m_library(library), m_reader(readerBinding) {}
  ~RavBPcdHandle();
  RavBPcdHandle(const RavBPcdHandle&) = delete;
  RavBPcdHandle& operator=(const RavBPcdHandle&) = delete;

  bool Open(const char* path);
  bool Close();
  bool SetResolution(int32_t position);
  bool SetTransform(int32_t value);
  int32_t GetRotation();
  bool GetCount(uint32_t* mask, int16_t* count);
  void ReadImageInfo(uint8_t* buffer);
  // Reads the rectangle into buffer, which holds capacity bytes.  Reader's
  // binding: 0, -4 aborted, -1 any other failure; decoder's: 0 or -10001.
  // A row length from the library that does not fit the buffer fails.
  int32_t GetBlock(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t* buffer, int64_t capacity);
  void SetProgress(Progress callback, void* user);
  void SetAbort(Abort callback, void* user);

  bool IsOpen() const { return m_image != 0; }
  uint8_t GetAborted() const { return m_aborted; }

 private:
  static int16_t ProgressProcedure(int32_t done, int32_t total, void* record);
  static int16_t AbortProcedure(void* record);

  const RavBPcdLibrary& m_library;
  bool m_reader;
  int32_t m_image = 0;
  Progress m_progress = nullptr;
  void* m_progressUser = nullptr;
  Abort m_abort = nullptr;
  void* m_abortUser = nullptr;
  uint8_t m_aborted = 0;
};
