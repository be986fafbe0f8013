// What both PNG cores hand libpng: error and warning handlers that write into
// the debug trace (errors then jump back to the caller's setjmp, so no C++
// exception ever crosses libpng), and the read and write callbacks over a
// codec file object.
#pragma once

#include <png.h>

void RavBGPngError(png_structp png, png_const_charp message);
void RavBGPngWarning(png_structp png, png_const_charp message);
// The io pointer is a RavZBGFioBase; a short read or write is an error.
void RavBGPngRead(png_structp png, png_bytep data, size_t length);
void RavBGPngWrite(png_structp png, png_bytep data, size_t length);
void RavBGPngFlush(png_structp png);
