/*
 * Adapts a RavZBGFioBase to libtiff's client interface, so that TIFF data is read and written
 * through the codec's own file object. RavBGTiffClientOpen passes the object as the opaque handle,
 * and the procedures cast it back. Messages from libtiff go through TraceHandler to the debug
 * trace. The file object is borrowed: closing the TIFF handle leaves it open, and it must outlive
 * that handle.
 */
#include "RavBG3/RavBGTiffClient.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>

#include "RavZ/foundation/RavZDebug.h"

namespace {

RavZBGFioBase* Fio(thandle_t handle) { return static_cast<RavZBGFioBase*>(handle); }

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t count) {
  if (count < 0) return -1;
  // A request above 0xFFFFFFFF bytes is cut to that size, so libtiff sees a short count rather
  // than a wrapped one.
  const uint32_t n = count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
  return static_cast<tmsize_t>(Fio(handle)->Read(buffer, n, nullptr));
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t count) {
  if (count < 0) return -1;
  const uint32_t n = count > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
  return static_cast<tmsize_t>(Fio(handle)->Write(buffer, n));
}

tmsize_t NoWriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  constexpr toff_t kFailed = static_cast<toff_t>(-1);
  if (offset == kFailed) return kFailed;
  // The file object takes signed 32-bit offsets; libtiff hands relative
  // moves as two's-complement values.
  const int64_t signedOffset = static_cast<int64_t>(offset);
  // A move of -10 arrives as 2^64 - 10, and the cast above turns it back into -10. Values outside
  // 32 bits fail here instead of being cut to a wrong position.
  if (signedOffset > INT32_MAX || signedOffset < INT32_MIN) return kFailed;
  const int32_t origin = whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : 0;
  if (origin == 0 && signedOffset < 0) return kFailed;
  if (Fio(handle)->Seek(static_cast<int32_t>(signedOffset), origin) != 0) return kFailed;
  return Fio(handle)->Tell();
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return Fio(handle)->GetSize(); }

// Zero means no mapping, which sends libtiff to ReadProc.
int MapProc(thandle_t, void**, toff_t*) { return 0; }

void UnmapProc(thandle_t, void*, toff_t) {}

int TraceHandler(TIFF*, void* kind, const char* module, const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  RavZDebugTrace("libtiff %s %s: %s", static_cast<const char*>(kind), module != nullptr ? module : "", text);
  return 1;  // handled: nothing reaches libtiff's global handlers
}

// Handed over as the handlers' user data, a non-const pointer, and received back as kind.
char kError[] = "error";
char kWarning[] = "warning";

}  // namespace

tiff* RavBGTiffClientOpen(const char* name, const char* mode, RavZBGFioBase* fio) {
  if (fio == nullptr) return nullptr;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return nullptr;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kRavBGTiffMaxAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options, TraceHandler, kError);
  TIFFOpenOptionsSetWarningHandlerExtR(options, TraceHandler, kWarning);
  const bool writing = mode != nullptr && mode[0] == 'w';
  TIFF* handle = TIFFClientOpenExt(name != nullptr ? name : "", mode, fio, ReadProc, writing ? WriteProc : NoWriteProc,
                                   SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  return handle;
}
