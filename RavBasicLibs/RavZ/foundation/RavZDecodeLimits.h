// RavZDecodeLimits: how large an image a reader may decode, chosen by the
// caller.
//
// A file's header can claim any size; the readers check the claim against
// these limits before they allocate or decode anything, so a small hostile
// file cannot make the engine reserve gigabytes or loop over millions of
// scans.  Every reader (BMP, JPEG, lossless, LZW strips, TIFF) takes one
// record; a reader not given one uses the process-wide default, which the
// engine's front end sets once at start-up (RavZSetDefaultDecodeLimits) and
// fuzz targets set lower so a run explores structure rather than memory.
//
// A limit of 0 or below means "no limit of this kind" beyond the reader's
// own format limits.
#pragma once

#include <cstdint>

struct RavZDecodeLimits {
  // Pixels of one image (width x height).
  int64_t maxPixels = int64_t{1} << 28;
  // Bytes of one decoded image (rows x row bytes, or samples x sample size).
  int64_t maxBytes = (int64_t{1} << 31) - 1;
  // Scans of one JPEG image.
  int32_t maxScans = 1000;

  // The image fits: width and height at least 1, and neither the pixel count
  // nor width x height x bytesPerPixel above its limit.  Computed without
  // overflow for any 32-bit width and height.
  bool Allows(int64_t width, int64_t height, int64_t bytesPerPixel) const;
  // The same for an image whose decoded size in bytes is already known.
  bool AllowsBytes(int64_t bytes) const { return bytes >= 0 && (maxBytes <= 0 || bytes <= maxBytes); }
  bool AllowsScans(int64_t scans) const { return maxScans <= 0 || scans <= maxScans; }

  // The process-wide limits (the values above until someone sets others).
  static RavZDecodeLimits Default();
};

// Sets the process-wide limits that readers use when given none.  Readers
// take a copy when they are made or opened, so set it before decoding.
void RavZSetDefaultDecodeLimits(const RavZDecodeLimits& limits);
