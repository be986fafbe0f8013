/*
 * Connects libpng to the debug trace for its messages and to a codec file object for its bytes.
 */
#include "RavBG3/RavBGPngCommon.h"

#include "RavZ/foundation/RavZBGFio.h"
#include "RavZ/foundation/RavZDebug.h"

void RavBGPngError(png_structp png, png_const_charp message) {
  RavZDebugTrace("libpng error: %s", message != nullptr ? message : "");
  // libpng does not allow an error handler to return, so a setjmp of the caller must be in force
  // here.
  png_longjmp(png, 1);
}

void RavBGPngWarning(png_structp, png_const_charp message) {
  RavZDebugTrace("libpng warning: %s", message != nullptr ? message : "");
}

void RavBGPngRead(png_structp png, png_bytep data, size_t length) {
  auto* fio = static_cast<RavZBGFioBase*>(png_get_io_ptr(png));
  // The file object counts in 32 bits, so a longer request is an error instead of being cut.
  if (length > 0xFFFFFFFF || fio->Read(data, static_cast<uint32_t>(length), nullptr) != length) {
    png_error(png, "the file ends early");
  }
}

void RavBGPngWrite(png_structp png, png_bytep data, size_t length) {
  auto* fio = static_cast<RavZBGFioBase*>(png_get_io_ptr(png));
  if (length > 0xFFFFFFFF || fio->Write(data, static_cast<uint32_t>(length)) != length) {
    png_error(png, "the file could not be written");
  }
}

// Empty but needed: given a null flush callback, libpng may use its own, which takes the io
// pointer for a FILE.
void RavBGPngFlush(png_structp) {}
