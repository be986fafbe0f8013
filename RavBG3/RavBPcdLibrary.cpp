/*
 * Loads the PhotoCD entry points into two shared tables and wraps one open image in a handle that
 * calls through them. A load takes the lock, runs the installed loader or the stub, and publishes
 * the table only when it is complete. A handle must then be opened before its other calls reach
 * the library. During a block read the library calls back into static procedures, which find the
 * handle through the user pointer and record whether the caller asked to abort.
 */
#include "RavBG3/RavBPcdLibrary.h"

#include <mutex>

#include "RavBG3/RavBGCodecBase.h"
#include "RavZ/foundation/RavZStatus.h"

namespace {

// The lock covers loading and replacing the tables; the two accessors return references without
// taking it.
struct Bindings {
  std::mutex lock;
  RavBPcdLoader loader = nullptr;
  RavBPcdLibrary decoder;
  RavBPcdLibrary reader;
};

Bindings& PcdState() {
  // A function-local static is built on the first call, and the language makes that construction
  // thread-safe.
  static Bindings bindings;
  return bindings;
}

// Entry points that are never called are required too, so a table lacking one of them counts as
// incomplete.
bool Complete(const RavBPcdLibrary& t, bool readerNames) {
  return t.PCDopen != nullptr && t.PCDclose != nullptr && t.PCDgetRotation != nullptr &&
         t.PCDsetResolution != nullptr && t.PCDsetTransform != nullptr && t.PCDgetBytesPerRow != nullptr &&
         t.PCDgetBlock != nullptr && t.PCDloadImage != nullptr && t.PCDsetProgress != nullptr &&
         t.PCDsetAbort != nullptr && t.PCDreadImageInfo != nullptr && t.PCDgetSize != nullptr &&
         t.PCDsetFormat != nullptr && t.PCDgetCount != nullptr && (!readerNames || t.PCDreadInfoFile != nullptr);
}

// Loads one binding: -1 when the library is absent, 1012 when a name is
// missing (the binding is then cleared), 0 when bound.
int32_t Load(RavBPcdLibrary& table, bool readerNames) {
  // A bound table is kept, while a failed load leaves loaded false, so the next call tries the
  // loader again.
  if (table.loaded) return 0;
  RavBPcdLoader loader = PcdState().loader != nullptr ? PcdState().loader : RavBPcdLibrary_stub::Load;
  // The loader fills a local table, so a partial result never reaches the shared one.
  RavBPcdLibrary bound;
  if (!loader(bound, readerNames)) return -1;
  if (!Complete(bound, readerNames)) {
    table = RavBPcdLibrary{};
    return RavBGStatus::kLibraryFailed;
  }
  bound.loaded = true;
  table = bound;
  return 0;
}

}  // namespace

bool RavBPcdLibrary_stub::Load(RavBPcdLibrary& table, bool) {
  table = RavBPcdLibrary{};
  return false;
}

int32_t RavBPcdLoadDecoderBinding() {
  std::lock_guard<std::mutex> hold(PcdState().lock);
  return Load(PcdState().decoder, false);
}

void RavBPcdLoadReaderBinding() {
  std::lock_guard<std::mutex> hold(PcdState().lock);
  Load(PcdState().reader, true);
}

const RavBPcdLibrary& RavBPcdDecoderBinding() { return PcdState().decoder; }
const RavBPcdLibrary& RavBPcdReaderBinding() { return PcdState().reader; }

void RavBPcdSetLoaderForTest(RavBPcdLoader loader) {
  std::lock_guard<std::mutex> hold(PcdState().lock);
  PcdState().loader = loader;
  // Handles keep a reference to their table, not a copy, so clearing it here also affects handles
  // that already exist.
  PcdState().decoder = RavBPcdLibrary{};
  PcdState().reader = RavBPcdLibrary{};
}

// Handle record.

RavBPcdHandle::~RavBPcdHandle() { Close(); }

bool RavBPcdHandle::Open(const char* path) {
  if (m_image != 0 || !m_library.loaded || path == nullptr) return false;
  int32_t image = 0;
  // Zero stands for "no image" throughout the handle, so a library that reports success with image
  // 0 is still refused.
  if (m_library.PCDopen(path, &image) != 0 || image == 0) return false;
  m_image = image;
  return true;
}

bool RavBPcdHandle::Close() {
  if (m_image == 0 || !m_library.loaded) return false;
  m_library.PCDclose(m_image);
  m_image = 0;
  return true;
}

bool RavBPcdHandle::SetResolution(int32_t position) {
  return m_image != 0 && m_library.PCDsetResolution(m_image, position) == 0;
}

bool RavBPcdHandle::SetTransform(int32_t value) {
  return m_image != 0 && m_library.PCDsetTransform(m_image, value) == 0;
}

int32_t RavBPcdHandle::GetRotation() {
  int32_t rotation = 0;
  // The status is not checked; rotation stays 0 when no image is open or the library writes
  // nothing.
  if (m_image != 0) m_library.PCDgetRotation(m_image, &rotation);
  return rotation;
}

bool RavBPcdHandle::GetCount(uint32_t* mask, int16_t* count) {
  return m_image != 0 && m_library.PCDgetCount(m_image, mask, count) == 0;
}

void RavBPcdHandle::ReadImageInfo(uint8_t* buffer) {
  if (m_image != 0 && buffer != nullptr) m_library.PCDreadImageInfo(m_image, buffer);
}

int32_t RavBPcdHandle::GetBlock(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t* buffer,
                                int64_t capacity) {
  const int32_t failed = m_reader ? -1 : RAVZ_ST_POSITION;
  if (m_image == 0 || buffer == nullptr) return failed;
  int16_t rectangle[4];
  // The reader may give corners in any order: x 30 to 10 and y 20 to 0 become top 0, left 10,
  // bottom 20, right 30. The decoder's corners pass unchanged, so a bottom not below the top fails
  // the rows test.
  if (m_reader) {
    rectangle[0] = static_cast<int16_t>(y0 < y1 ? y0 : y1);
    rectangle[1] = static_cast<int16_t>(x0 < x1 ? x0 : x1);
    rectangle[2] = static_cast<int16_t>(y0 < y1 ? y1 : y0);
    rectangle[3] = static_cast<int16_t>(x0 < x1 ? x1 : x0);
  } else {
    rectangle[0] = static_cast<int16_t>(y0);
    rectangle[1] = static_cast<int16_t>(x0);
    rectangle[2] = static_cast<int16_t>(y1);
    rectangle[3] = static_cast<int16_t>(x1);
  }
  int32_t bytesPerRow = 0;
  m_library.PCDgetBytesPerRow(m_image, rectangle[3], &bytesPerRow);
  // The library writes rows at bytesPerRow apart: they must fit the buffer.
  const int64_t rows = int64_t{rectangle[2]} - rectangle[0];
  const int64_t width = int64_t{rectangle[3]} - rectangle[1];
  // Three bytes per pixel are assumed. A 20 by 20 rectangle needs rows of at least 60 bytes; if
  // the library reports 64, the buffer must hold 1280. The 64-bit product cannot overflow.
  if (bytesPerRow < 3 * width || rows < 1 || int64_t{bytesPerRow} * rows > capacity) return failed;
  // Cleared before the read because AbortProcedure sets it while PCDgetBlock runs; a flag from an
  // earlier read would fail this one.
  m_aborted = 0;
  const int16_t status = m_library.PCDgetBlock(m_image, rectangle, buffer, bytesPerRow);
  // An abort request counts as failure even if the library reports success.
  if (status == 0 && m_aborted == 0) return 0;
  if (!m_reader) return failed;
  return status == kRavBPcdAborted || m_aborted != 0 ? -4 : -1;
}

int16_t RavBPcdHandle::ProgressProcedure(int32_t done, int32_t total, void* record) {
  auto* self = static_cast<RavBPcdHandle*>(record);
  if (self != nullptr && self->m_progress != nullptr) return self->m_progress(done, total, self->m_progressUser);
  return 0;
}

int16_t RavBPcdHandle::AbortProcedure(void* record) {
  auto* self = static_cast<RavBPcdHandle*>(record);
  if (self == nullptr || self->m_abort == nullptr) {
    if (self != nullptr) self->m_aborted = 0;
    return 0;
  }
  const int16_t answer = self->m_abort(self->m_abortUser);
  // Each poll overwrites the flag, so it holds the latest answer.
  self->m_aborted = answer != 0 ? 1 : 0;
  return answer;
}

void RavBPcdHandle::SetProgress(Progress callback, void* user) {
  m_progress = callback;
  m_progressUser = user;
  // The library receives this handle's address, with the caller's callback reached through it.
  // Without an open image the callback is only stored, and Open does not register it, so call this
  // after Open.
  if (m_image != 0) m_library.PCDsetProgress(m_image, ProgressProcedure, this);
}

void RavBPcdHandle::SetAbort(Abort callback, void* user) {
  m_abort = callback;
  m_abortUser = user;
  if (m_image != 0) m_library.PCDsetAbort(m_image, AbortProcedure, this);
}
