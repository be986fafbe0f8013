// Block statistics for the light-source estimator.  The image is cut into a
// grid of blocks; each block keeps two colour sets, the mean of its brightest
// samples (set 1) and of the next-brightest (set 2), chosen through a
// 64-bin histogram of one brightness value per sample.  RavKCAWB_Scan fills a
// RavKAWBScanInfo from a scan image (16-bit, 12-bit packed or mapped 8-bit
// Bayer samples, or 48-bit RGB pixels) with fourteen kernels, one per layout
// and brightness channel; RavKCAWB_MarkAreas marks object areas (faces) whose
// colour the estimator compares with the reference skin.
//
// RAVKCAWB_DEBUG_INFO is the debug record the scan and the estimator leave
// their figures in: 356 bytes at fixed little-endian offsets, with a held
// copy of the scan information beside them in memory.
//
// Scan images come from callers; a scan checks the descriptor (format,
// phase, saturation 1..4096, stride at least one row, stride x height in 64
// bits) before it reads, and a sample whose 4x2 (or 1x2) footprint would
// cross the image's right or bottom edge is skipped.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "RavZ/foundation/RavBImageDesc.h"
#include "RavZ/foundation/RavZBuffer.h"
#include "RavZ/foundation/RavZObjContainer.h"
#include "RavZ/foundation/RavZObjContents.h"
#include "RavZ/foundation/RavZRect.h"
#include "RavZ/foundation/RavZString.h"
#include "RavZ/tiffexif/RavZTiffExifTELMORANRAW.h"

// Statuses of the white-balance core.
#include "RavZ/foundation/RavZStatus.h"

// One block.
struct RavKAWBScanInfoElement {
  uint32_t sumR1;
  uint32_t sumG1;
  uint32_t sumB1;
  uint32_t count1;
  uint32_t sumR2;
  uint32_t sumG2;
  uint32_t sumB2;
  uint32_t count2;
  uint8_t weight;
  uint8_t object;
  double accR;
  double accG;
  double accB;
};

struct _RAVKCAWB_SCAN_INFO {
  int32_t across = 0;
  int32_t down = 0;
  int32_t white = 0;
  RavKAWBScanInfoElement* elements = nullptr;
};

class RavKAWBScanInfo : public _RAVKCAWB_SCAN_INFO, public RavZObjContents {
 public:
  RavKAWBScanInfo() = default;
  RavKAWBScanInfo(const RavKAWBScanInfo& other);
  RavKAWBScanInfo& operator=(const RavKAWBScanInfo&) = delete;
  ~RavKAWBScanInfo() override = default;

  // A new copy; null when memory runs out.
  RavKAWBScanInfo* Clone() const;
  // across x down elements (contents not cleared); -1 when either is not
  // positive, the product is above 1 << 20 or memory runs out.
  int16_t Alloc(int32_t across, int32_t down, int32_t white, const char* name);
  // -1 unless all three numbers are above 0; copies across x down elements
  // from source when given.
  int16_t AllocCopy(int32_t across, int32_t down, int32_t white, const RavKAWBScanInfoElement* source,
                    const char* name);
  // Stores one element (accumulators untouched); -1 outside the grid.
  int16_t SetElement(int32_t column, int32_t row, const uint32_t set1[4], const uint32_t set2[4], uint8_t weight,
                     uint8_t flag);
  // Stores a block from two bands (R, G, B as doubles): each value becomes
  // floor(v x 256) (clamped to 0..UINT32_MAX), the count 256; band 1 is set
  // 1, band 2 set 2.
  int16_t SetElementFromBands(int32_t column, int32_t row, const double band1[3], const double band2[3],
                              uint8_t weight, uint8_t flag);
  // From the hard-scan grid of a development record (per block red, green
  // 1, green 2, blue, count): set 1 = (2R, G1 + G2, 2B, 2 count), set 2 = 0,
  // weight 255.  -1 without a grid or when it holds fewer than its
  // width x height blocks.
  int16_t SetFromBlocks(const RavZTiffExifTELMORANAWBLog* record, int32_t white, const char* name);

  // Elements the storage holds (the scan refuses a grid larger than this).
  int32_t GetCapacity() const { return m_storage.GetCount(); }
  const RavZString& GetName() const { return m_name; }

 private:
  RavZBuffer<RavKAWBScanInfoElement> m_storage;
  RavZString m_name;
};

// The image a scan reads (the raster descriptor of the foundation).
using RAVKCAWB_SCAN_IMAGE = RavBImageDesc;

// Scan image formats (bits per sample x 256).
inline constexpr int32_t kRavKCAWBFormat8 = 0x800;
inline constexpr int32_t kRavKCAWBFormat12 = 0xC00;
inline constexpr int32_t kRavKCAWBFormat16 = 0x1000;
inline constexpr int32_t kRavKCAWBFormatRGB = 0x3000;

// The as-shot values of the scene: Av, Tv, Sv, flash code, Bv (APEX; 100 =
// not available).
struct _RAVKCAWB_AS_SHOT_INFO {
  double av = 100.0;
  double tv = 100.0;
  double sv = 100.0;
  double flash = 100.0;
  double bv = 100.0;
};

// The fixed byte layout of the debug record.
#pragma pack(push, 4)
struct RAVKCAWB_DEBUG_RECORD {
  char signature[4];
  char title[20];
  uint8_t reserved24[40];
  int32_t value64;
  uint8_t bytes68[4];
  int32_t scanMarks[2];
  int32_t scanResult;
  int32_t blockDivNum;
  int32_t stepX;
  int32_t stepY;
  int32_t aPercent;
  int32_t pad100;
  double asShot[5];
  int32_t scanTicks;
  int32_t calcMarks[2];
  int32_t calcResult;
  double gains[2];
  double confidence;
  double preMultipliers[2];
  double referenceGains[2];
  int32_t across;
  int32_t down;
  int32_t candidates;
  int32_t accepted;
  double spread;
  int32_t calcTicks;
  int32_t pad244;
  double doubles248[4];
  double doubles280[9];
  int32_t value352;
};
#pragma pack(pop)
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, value64) == 64);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, bytes68) == 68);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, scanMarks) == 72);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, scanResult) == 80);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, aPercent) == 96);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, asShot) == 104);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, scanTicks) == 144);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, calcMarks) == 148);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, calcResult) == 156);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, gains) == 160);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, confidence) == 176);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, preMultipliers) == 184);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, referenceGains) == 200);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, across) == 216);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, accepted) == 228);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, spread) == 232);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, calcTicks) == 240);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, doubles248) == 248);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, doubles280) == 280);
static_assert(offsetof(RAVKCAWB_DEBUG_RECORD, value352) == 352);
static_assert(sizeof(RAVKCAWB_DEBUG_RECORD) == 356);
// The record's numbers are written in the machine's order, which the fixed
// layout takes as little-endian.
static_assert(std::endian::native == std::endian::little);

struct RAVKCAWB_DEBUG_INFO {
  RAVKCAWB_DEBUG_RECORD record{};
  // The copy of the scan information that went into the estimate.
  RavZObjContainer<RavKAWBScanInfo> scanInfo;

  // Replaces the held copy with a clone of info (nothing for null): 0, or
  // -1 when the clone cannot be made (nothing held then).
  int16_t SetScanInfo(const RavKAWBScanInfo* info);
};

// Writes the signature and the reset values of the record (the held copy is
// kept).
void RavKCAWB_InitDebug(RAVKCAWB_DEBUG_INFO* debug);

// The scan: 0, -9150 (no block with unclipped samples), -9004 (unusable
// input) or -9003 (channel not in 1..7).  info must hold BlockDivNum x
// BlockDivNum elements.
int32_t RavKCAWB_Scan(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, int32_t blockDivNum, int32_t stepX,
                      int32_t stepY, int32_t aPercent, int32_t histChannel, const _RAVKCAWB_AS_SHOT_INFO* asShot,
                      RAVKCAWB_DEBUG_INFO* debug);

// The kernels, one per layout and brightness channel (B, G, BG, R, BR, GR,
// BGR): the scan's signature without the channel.
#define RAVKCAWB_SCAN_KERNEL(NAME)                                                                              \
  int32_t NAME(RavKAWBScanInfo* info, const RAVKCAWB_SCAN_IMAGE* image, int32_t blockDivNum, int32_t stepX,    \
               int32_t stepY, int32_t aPercent, const _RAVKCAWB_AS_SHOT_INFO* asShot, RAVKCAWB_DEBUG_INFO* debug)
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerB);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerG);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerBG);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerBR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerGR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanBayerBGR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBB);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBG);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBBG);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBBR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBGR);
RAVKCAWB_SCAN_KERNEL(RavKCAWB_ScanRGBBGR);
#undef RAVKCAWB_SCAN_KERNEL

// The object areas handed to RavKCAWB_MarkAreas: the image rectangle and up
// to eight rectangles in its coordinates (a longer list is cut to eight).
struct RAVKCAWB_MARK_REQUEST {
  RavZRect image;
  int32_t count = 0;
  const _RAVZRECT* rects = nullptr;
};

// 0; -1 without scan record, elements or list, for a negative count, or an
// image rectangle whose right or bottom is not above 0.
int32_t RavKCAWB_MarkAreas(RavKAWBScanInfo* info, const RAVKCAWB_MARK_REQUEST* request);

// Microseconds of the performance counter since start, as a 32-bit tick
// count (saturated).
int32_t RavKCAWBElapsedTicks(int64_t start);
