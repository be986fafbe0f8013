// Size limits shared by the image-file readers that decode a whole image or
// page into memory before serving rows, and the helper that reads a byte
// reader's whole content.
#pragma once

#include <cstdint>
#include <vector>

class RavBMRead;

// Whole-image buffers (a decoded page, picture or block) hold at most this
// many pixels.
constexpr int64_t kRavBGMaxImagePixels = int64_t{1} << 28;

// True when an image of width x height pixels of bytesPerPixel bytes may be
// held: both sides at least 1, at most kRavBGMaxImagePixels pixels, and within
// the process-wide decode limits (which tests and fuzz targets can lower).
bool RavBGImageAllowed(int64_t width, int64_t height, int64_t bytesPerPixel);

// Reads everything from the start of the byte reader into out; false when
// the size is unknown or the read comes short.  The reader's position is
// left at the end.
bool RavBGReadAllBytes(RavBMRead* reader, std::vector<uint8_t>& out);
