// Image colour management in the shape of the Windows interface the display
// colour management calls: profiles opened from memory or a file, logical
// colour spaces, colour transforms, bitmap and colour-list translation and
// the standard sRGB profile.  The colour engine underneath is the system's
// lcms2; no other file includes its header.
//
// Pixel layouts follow the engine's pixel order: BM_16b_RGB is blue, green,
// red as 16-bit words (the engine's 48-bit pixel); BM_xRGBQUADS is blue,
// green, red, x; BM_RGBTRIPLETS blue, green, red; BM_KYMCQUADS black,
// yellow, magenta, cyan.  16-bit words (BM_565RGB, BM_x555RGB) are unpacked
// by bit replication and repacked with rounding.
//
// Failures answer FALSE (or null) and set the last error (rav_error.h);
// nothing is printed.
#pragma once

#include <cstdint>

#include "platform/rav_file.h"
#include "platform/rav_types.h"

using HPROFILE = void*;
using HTRANSFORM = void*;

// Profile record.
constexpr DWORD PROFILE_FILENAME = 1;
constexpr DWORD PROFILE_MEMBUFFER = 2;
constexpr DWORD PROFILE_READ = 1;
constexpr DWORD PROFILE_READWRITE = 2;

struct PROFILE {
  DWORD dwType;        // PROFILE_FILENAME or PROFILE_MEMBUFFER
  void* pProfileData;  // the bytes, or the path text
  DWORD cbDataSize;    // byte count, or the path length without terminator
};

// Logical colour space record.
constexpr DWORD LCS_SIGNATURE = 0x50534F43;  // 'PSOC'
constexpr LONG LCS_CALIBRATED_RGB = 0;
constexpr LONG LCS_sRGB = 0x73524742;          // 'sRGB'
constexpr LONG LCS_WINDOWS_COLOR_SPACE = 0x57696E20;  // 'Win '
constexpr LONG LCS_GM_BUSINESS = 1;
constexpr LONG LCS_GM_GRAPHICS = 2;
constexpr LONG LCS_GM_IMAGES = 4;
constexpr LONG LCS_GM_ABS_COLORIMETRIC = 8;
constexpr int RAV_ICM_MAX_PATH = 260;

struct CIEXYZ {
  LONG ciexyzX;
  LONG ciexyzY;
  LONG ciexyzZ;
};
struct CIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
};
struct LOGCOLORSPACEA {
  DWORD lcsSignature;
  DWORD lcsVersion;
  DWORD lcsSize;
  LONG lcsCSType;
  LONG lcsIntent;
  CIEXYZTRIPLE lcsEndpoints;
  DWORD lcsGammaRed;
  DWORD lcsGammaGreen;
  DWORD lcsGammaBlue;
  char lcsFilename[RAV_ICM_MAX_PATH];
};
static_assert(sizeof(LOGCOLORSPACEA) == 328);

// Transform modes (flags of CreateColorTransformA).
constexpr DWORD PROOF_MODE = 1;
constexpr DWORD NORMAL_MODE = 2;
constexpr DWORD BEST_MODE = 3;

// Bitmap formats.
enum BMFORMAT : DWORD {
  BM_x555RGB = 0x0000,
  BM_565RGB = 0x0001,
  BM_RGBTRIPLETS = 0x0002,
  BM_xRGBQUADS = 0x0008,
  BM_16b_RGB = 0x000A,
  BM_KYMCQUADS = 0x0305,
};

// Colour lists.
enum COLORTYPE : DWORD {
  COLOR_GRAY = 1,
  COLOR_RGB = 2,
  COLOR_XYZ = 3,
  COLOR_Yxy = 4,
  COLOR_Lab = 5,
  COLOR_3_CHANNEL = 6,
  COLOR_CMYK = 7,
};
struct RGBCOLOR {
  WORD red;
  WORD green;
  WORD blue;
};
union COLOR {
  RGBCOLOR rgb;
  struct {
    DWORD reserved1;
    DWORD reserved2;
  } gen;
};
static_assert(sizeof(COLOR) == 8);

// Progress of TranslateBitmapBits, called before each row: (rows, row,
// data); 0 cancels the translation.
using PBMCALLBACKFN = BOOL (*)(ULONG maximum, ULONG current, uintptr_t data);

// A handle to the profile of the record, or null.  Only PROFILE_READ and
// OPEN_EXISTING are supported; the share mode is ignored.
HPROFILE OpenColorProfileA(const PROFILE* profile, DWORD access, DWORD share, DWORD creation);
BOOL CloseColorProfile(HPROFILE profile);
// *valid: the colour engine supports the header's rendering intent with the
// profile as input or as output.
BOOL IsColorProfileValid(HPROFILE profile, BOOL* valid);
// A transform from the colour space to the destination, proofed against the
// target when one is given; flags BEST_MODE, NORMAL_MODE or PROOF_MODE.
HTRANSFORM CreateColorTransformA(const LOGCOLORSPACEA* space, HPROFILE destination, HPROFILE target, DWORD flags);
BOOL DeleteColorTransform(HTRANSFORM transform);
// Rows of width pixels; a stride of 0 is the row rounded up to 4 bytes.
BOOL TranslateBitmapBits(HTRANSFORM transform, const void* source, BMFORMAT inputFormat, DWORD width, DWORD height,
                         DWORD inputStride, void* destination, BMFORMAT outputFormat, DWORD outputStride,
                         PBMCALLBACKFN callback, uintptr_t data);
// COLOR_RGB lists only.
BOOL TranslateColors(HTRANSFORM transform, const COLOR* input, DWORD count, COLORTYPE inputType, COLOR* output,
                     COLORTYPE outputType);
// The file name of the standard profile (the colour engine's sRGB, written
// once per process to a temporary file that is removed at exit).  *size is
// in bytes with the terminator; a null or short buffer sets the needed size
// and answers FALSE.
BOOL GetStandardColorSpaceProfileA(const char* machine, DWORD profileId, char* name, DWORD* size);
