/*
 * Holds the process-wide choice of toolkit and the fallback whose operations all fail. The choice
 * is one atomic pointer: while it is null, RavBFpxGetToolkit hands out a single shared stub
 * object. The stub's operations keep no state, so sharing it needs no locking.
 */
#include "RavBG3/RavBFpxToolkit_stub.h"

#include <atomic>

namespace {

RavBFpxToolkit_stub& Stub() {
  static RavBFpxToolkit_stub stub;
  return stub;
}

// A local static is built on first use, so a toolkit can be installed even during another file's
// static initialisation.
std::atomic<RavBFpxToolkit*>& Installed() {
  static std::atomic<RavBFpxToolkit*> installed{nullptr};
  return installed;
}

}  // namespace

RavBFpxToolkit& RavBFpxGetToolkit() {
  RavBFpxToolkit* toolkit = Installed().load();
  return toolkit != nullptr ? *toolkit : Stub();
}

RavBFpxToolkit* RavBFpxSetToolkit(RavBFpxToolkit* toolkit) {
  // The exchange is one step, so two threads installing at once each get a different predecessor
  // back. A null predecessor is answered as the stub's address, which can be passed in again.
  RavBFpxToolkit* previous = Installed().exchange(toolkit);
  return previous != nullptr ? previous : &Stub();
}

int32_t RavBFpxToolkit_stub::Initialise(int32_t) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::Terminate() { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::CreateImage(const char*, int32_t, int32_t, int32_t, RavBFpxHandle* image) {
  if (image != nullptr) *image = 0;
  return kRavBFpxToolkitFailed;
}

int32_t RavBFpxToolkit_stub::SetCompressionQuality(RavBFpxHandle, int32_t) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::WriteLine(RavBFpxHandle, const RavBFpxPixelsIn&) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::CloseImage(RavBFpxHandle) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::OpenImage(const char*, RavBFpxHandle* storage, RavBFpxHandle* image) {
  if (storage != nullptr) *storage = 0;
  if (image != nullptr) *image = 0;
  return kRavBFpxToolkitFailed;
}

// The outputs stay untouched, so a caller must test the status before reading them.
int32_t RavBFpxToolkit_stub::GetImageSize(RavBFpxHandle, int32_t*, int32_t*) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::GetResolutionInfo(RavBFpxHandle, int32_t*) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::ReadImage(RavBFpxHandle, int32_t, int32_t, uint8_t*, int32_t) {
  return kRavBFpxToolkitFailed;
}

int32_t RavBFpxToolkit_stub::ReadLine(RavBFpxHandle, int32_t, uint8_t*, int32_t) { return kRavBFpxToolkitFailed; }

int32_t RavBFpxToolkit_stub::ReadThumbnail(RavBFpxHandle, int32_t*, int32_t*, int32_t*, uint8_t*, int32_t) {
  return kRavBFpxToolkitFailed;
}

int32_t RavBFpxToolkit_stub::CloseStorage(RavBFpxHandle) { return kRavBFpxToolkitFailed; }
