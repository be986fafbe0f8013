// The two vocabularies every line of a chain carries: the pixel-format code
// of its pixels (with their size in bytes) and the class id of the stage
// that made them (with the class name the registry gives it).
#pragma once

#include <cstdint>

// Pixel-format codes used by the framework itself.
inline constexpr int32_t RAVE_PIXEL_MONO16 = 16;
inline constexpr int32_t RAVE_PIXEL_BAYER = 17;
inline constexpr int32_t RAVE_PIXEL_RGB24 = 24;
inline constexpr int32_t RAVE_PIXEL_RGBA32 = 32;
inline constexpr int32_t RAVE_PIXEL_BAYER_SR = 47;
inline constexpr int32_t RAVE_PIXEL_RGB48 = 48;
inline constexpr int32_t RAVE_PIXEL_RGBA64 = 64;

// Class ids answered by the framework's own stages.
inline constexpr int32_t RAVE_CLASSID_DIB = 110;
inline constexpr int32_t RAVE_CLASSID_TCCB = 120;
inline constexpr int32_t RAVE_CLASSID_FRONTEND = 3010;
inline constexpr int32_t RAVE_CLASSID_BACKEND = 3020;
// Filters, development stages and scans (the range AsFilterOrScan accepts).
inline constexpr int32_t RAVE_CLASSID_FILTER_FIRST = 3000;
inline constexpr int32_t RAVE_CLASSID_SCAN_LAST = 5999;

// Bytes per pixel of a pixel-format code; 0 for a code without a size
// (callers treat it as unsupported).
int32_t RavEPixelFormatBytes(int32_t code);

// The registry text of a class id, or null for an id not in the registry.
const char* RavEClassIdToName(int32_t id);
// Number of ids in the registry.
int32_t RavEClassIdCount();
